/*
 * Links a drop-down to a text value and to a list of entries. Both are watched, and a change of
 * either runs the same refresh(), which brings the entries up to date before it looks for the
 * value among them.
 */
#include "ui/binding/combo_binder.h"

#include <QSignalBlocker>

namespace trevana {

ComboBinder::ComboBinder(QComboBox* combo, Bindable<std::string> value,
                         Bindable<std::vector<std::string>> items, std::function<void()> on_pick)
    : Binder(combo),
      combo_(combo),
      value_(std::move(value)),
      items_(std::move(items)),
      on_pick_(std::move(on_pick)) {
  combo_->setEditable(false);
  watch(value_);
  watch(items_);
  QObject::connect(combo_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || !value_.writable()) return refresh();
    // The text is taken before the write: if the write changes the bound list, refresh() rebuilds
    // the entries and the index could name another one.
    const std::string picked = combo_->itemText(index).toStdString();
    write_from_control([&] { value_.set(picked); }, on_pick_);
  });
  refresh();
}

void ComboBinder::refresh() {
  const QSignalBlocker blocker(combo_);
  std::vector<std::string> items = items_.get();
  // Rebuilding only for a changed list spares the clear and refill when just the value moved.
  if (items != shown_items_) {
    combo_->clear();
    for (const auto& item : items) combo_->addItem(QString::fromStdString(item));
    shown_items_ = std::move(items);
  }
  const QString value = QString::fromStdString(value_.get());
  const int index = combo_->findText(value, Qt::MatchExactly);
  combo_->setCurrentIndex(index);
  // With the entries "a" and "b" and the value "c", findText() gives -1, nothing is selected and
  // "c" appears as the placeholder. A value that is found clears the placeholder.
  combo_->setPlaceholderText(index < 0 ? value : QString());
}

ComboBinder* bind_combo(QComboBox* combo, Bindable<std::string> value,
                        std::vector<std::string> items, std::function<void()> on_pick) {
  return new ComboBinder(combo, std::move(value), constant(std::move(items)), std::move(on_pick));
}

ComboBinder* bind_combo(QComboBox* combo, Bindable<std::string> value,
                        Bindable<std::vector<std::string>> items, std::function<void()> on_pick) {
  return new ComboBinder(combo, std::move(value), std::move(items), std::move(on_pick));
}

}  // namespace trevana
