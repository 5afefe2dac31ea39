// A slider bound to a whole-number value; every movement writes it.
#pragma once

#include <QAbstractSlider>

#include "ui/binding/binder.h"

namespace trevana {

class SliderBinder : public Binder {
 public:
  // `on_move` runs after each movement by the user and the write.
  SliderBinder(QAbstractSlider* slider, Bindable<long long> value,
               std::function<void()> on_move = {});
  void refresh() override;

 private:
  QAbstractSlider* slider_;
  Bindable<long long> value_;
  std::function<void()> on_move_;
};

SliderBinder* bind_slider(QAbstractSlider* slider, Bindable<long long> value,
                          std::function<void()> on_move = {});

}  // namespace trevana
