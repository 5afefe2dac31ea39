// A spin box bound to a whole-number value; every step or typed number writes it.
#pragma once

#include <QSpinBox>

#include "ui/binding/binder.h"

namespace trevana {

class SpinBoxBinder : public Binder {
 public:
  SpinBoxBinder(QSpinBox* spin, Bindable<long long> value);
  void refresh() override;

 private:
  QSpinBox* spin_;
  Bindable<long long> value_;
};

SpinBoxBinder* bind_spin_box(QSpinBox* spin, Bindable<long long> value);

}  // namespace trevana
