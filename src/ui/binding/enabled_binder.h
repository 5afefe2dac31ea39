// A widget's enabled state following a truth value.
#pragma once

#include <QWidget>

#include "ui/binding/binder.h"

namespace trevana {

class EnabledBinder : public Binder {
 public:
  EnabledBinder(QWidget* widget, Bindable<bool> value);
  void refresh() override;

 private:
  QWidget* widget_;
  Bindable<bool> value_;
};

EnabledBinder* bind_enabled(QWidget* widget, Bindable<bool> value);

}  // namespace trevana
