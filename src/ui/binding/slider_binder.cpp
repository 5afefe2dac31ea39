/*
 * Ties a slider's position to a whole number in both directions. Set the slider's range before
 * binding: a later range change that clamps the position emits valueChanged, and the clamped
 * number is written to the value.
 */
#include "ui/binding/slider_binder.h"

#include <QSignalBlocker>

namespace trevana {

SliderBinder::SliderBinder(QAbstractSlider* slider, Bindable<long long> value,
                           std::function<void()> on_move)
    : Binder(slider), slider_(slider), value_(std::move(value)), on_move_(std::move(on_move)) {
  watch(value_);
  // Unlike `clicked`, this signal also fires for setValue() calls from code; the blocker in
  // refresh() is what keeps shown values from being written back.
  QObject::connect(slider_, &QAbstractSlider::valueChanged, this, [this](int position) {
    if (!value_.writable()) return refresh();
    write_from_control([&] { value_.set(position); }, on_move_);
  });
  refresh();
}

void SliderBinder::refresh() {
  const QSignalBlocker blocker(slider_);
  slider_->setValue(static_cast<int>(value_.get()));
}

SliderBinder* bind_slider(QAbstractSlider* slider, Bindable<long long> value,
                          std::function<void()> on_move) {
  return new SliderBinder(slider, std::move(value), std::move(on_move));
}

}  // namespace trevana
