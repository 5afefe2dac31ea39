// A label showing a text value; with `hide_when_empty` the label takes no room while the text is
// empty (a note that only sometimes has something to say).
#pragma once

#include <QLabel>

#include "ui/binding/binder.h"

namespace trevana {

class LabelTextBinder : public Binder {
 public:
  LabelTextBinder(QLabel* label, Bindable<std::string> value, bool hide_when_empty = false);
  void refresh() override;

 private:
  QLabel* label_;
  Bindable<std::string> value_;
  bool hide_when_empty_;
};

LabelTextBinder* bind_label_text(QLabel* label, Bindable<std::string> value,
                                 bool hide_when_empty = false);

}  // namespace trevana
