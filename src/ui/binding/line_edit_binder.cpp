/*
 * Writes each user edit to a text value and shows what the value then holds. If the value holds
 * "12" and refuses "12x", the refresh after the write puts "12" back.
 */
#include "ui/binding/line_edit_binder.h"

#include <QSignalBlocker>

namespace trevana {

LineEditBinder::LineEditBinder(QLineEdit* edit, Bindable<std::string> value)
    : Binder(edit), edit_(edit), value_(std::move(value)) {
  edit_->setReadOnly(!value_.writable());
  watch(value_);
  // `textEdited` comes from the user only, never from setText.
  QObject::connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    write_from_control([&] { value_.set(text.toStdString()); }, {});
  });
  refresh();
}

void LineEditBinder::refresh() {
  const QString value = QString::fromStdString(value_.get());
  // setText() moves the caret to the end and clears the undo history, so it must not run after an
  // ordinary keystroke that was accepted as typed.
  if (edit_->text() == value) return;
  const QSignalBlocker blocker(edit_);
  edit_->setText(value);
}

LineEditBinder* bind_line_edit(QLineEdit* edit, Bindable<std::string> value) {
  return new LineEditBinder(edit, std::move(value));
}

}  // namespace trevana
