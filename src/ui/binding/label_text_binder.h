// A label showing a text value.
#pragma once

#include <QLabel>

#include "ui/binding/binder.h"

namespace trevana {

class LabelTextBinder : public Binder {
 public:
  LabelTextBinder(QLabel* label, Bindable<std::string> value);
  void refresh() override;

 private:
  QLabel* label_;
  Bindable<std::string> value_;
};

LabelTextBinder* bind_label_text(QLabel* label, Bindable<std::string> value);

}  // namespace trevana
