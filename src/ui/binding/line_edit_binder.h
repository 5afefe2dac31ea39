// A text entry bound to a text value. Every edit is written at once (keystroke by keystroke); the
// entry's text is replaced only when it differs from the value, so the caret stays where it is.
#pragma once

#include <QLineEdit>

#include "ui/binding/binder.h"

namespace trevana {

class LineEditBinder : public Binder {
 public:
  LineEditBinder(QLineEdit* edit, Bindable<std::string> value);
  void refresh() override;

 private:
  QLineEdit* edit_;
  Bindable<std::string> value_;
};

LineEditBinder* bind_line_edit(QLineEdit* edit, Bindable<std::string> value);

}  // namespace trevana
