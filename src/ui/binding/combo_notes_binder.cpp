/*
 * Marks drop-down entries from a map of entry text to note, using item data roles, so the entries'
 * text and the selection stay untouched. The marks go on the entries present when refresh() runs;
 * entries added later get theirs at the next refresh, so fill the drop-down before binding.
 */
#include "ui/binding/combo_notes_binder.h"

#include <QPalette>

namespace trevana {

ComboNotesBinder::ComboNotesBinder(QComboBox* combo,
                                   Bindable<std::map<std::string, std::string>> notes)
    : Binder(combo), combo_(combo), notes_(std::move(notes)) {
  watch(notes_);
  refresh();
}

void ComboNotesBinder::refresh() {
  // A Bindable without a get function counts as an empty map, which clears the notes.
  const std::map<std::string, std::string> notes = notes_.get ? notes_.get()
                                                              : std::map<std::string, std::string>{};
  for (int i = 0; i < combo_->count(); ++i) {
    const auto note = notes.find(combo_->itemText(i).toStdString());
    if (note == notes.end()) {
      // An invalid QVariant removes the role, so an entry whose note is gone returns to the
      // default colour and has no tool tip.
      combo_->setItemData(i, QVariant(), Qt::ToolTipRole);
      combo_->setItemData(i, QVariant(), Qt::ForegroundRole);
    } else {
      combo_->setItemData(i, QString::fromStdString("Not available here: " + note->second),
                          Qt::ToolTipRole);
      combo_->setItemData(i, combo_->palette().color(QPalette::Disabled, QPalette::Text),
                          Qt::ForegroundRole);
    }
  }
}

ComboNotesBinder* bind_combo_notes(QComboBox* combo,
                                   Bindable<std::map<std::string, std::string>> notes) {
  return new ComboNotesBinder(combo, std::move(notes));
}

}  // namespace trevana
