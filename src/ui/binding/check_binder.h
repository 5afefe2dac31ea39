// A check box bound to a truth value.
#pragma once

#include <QAbstractButton>

#include "ui/binding/binder.h"

namespace trevana {

class CheckBinder : public Binder {
 public:
  // `on_toggle` runs after the user toggled the box and the value was written.
  CheckBinder(QAbstractButton* box, Bindable<bool> value, std::function<void()> on_toggle = {});
  void refresh() override;

 private:
  QAbstractButton* box_;
  Bindable<bool> value_;
  std::function<void()> on_toggle_;
};

CheckBinder* bind_check(QAbstractButton* box, Bindable<bool> value,
                        std::function<void()> on_toggle = {});

}  // namespace trevana
