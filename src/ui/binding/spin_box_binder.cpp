/*
 * Ties a spin box to a whole number in both directions; a value that cannot be written makes the
 * box read-only.
 */
#include "ui/binding/spin_box_binder.h"

#include <QSignalBlocker>

namespace trevana {

SpinBoxBinder::SpinBoxBinder(QSpinBox* spin, Bindable<long long> value)
    : Binder(spin), spin_(spin), value_(std::move(value)) {
  spin_->setReadOnly(!value_.writable());
  watch(value_);
  QObject::connect(spin_, &QSpinBox::valueChanged, this,
                   [this](int number) { write_from_control([&] { value_.set(number); }, {}); });
  refresh();
}

void SpinBoxBinder::refresh() {
  const QSignalBlocker blocker(spin_);
  // The box clamps to its range: 150 in a box that ends at 99 shows 99, while the value stays 150
  // because the signal is blocked.
  spin_->setValue(static_cast<int>(value_.get()));
}

SpinBoxBinder* bind_spin_box(QSpinBox* spin, Bindable<long long> value) {
  return new SpinBoxBinder(spin, std::move(value));
}

}  // namespace trevana
