// A value a control can show and change: read, write and change notification behind plain
// functions, so one binder per control kind serves settings and the settings web's outputs alike.
//
// UI thread only. `subscribe` returns the function that ends the subscription; a binder calls it
// when its control is destroyed, so the value must outlive the controls bound to it (the window's
// widgets are destroyed before the core that owns the settings).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace trevana {

class Setting;

template <class T>
struct Bindable {
  using Unsubscribe = std::function<void()>;
  std::function<T()> get;
  std::function<void(const T&)> set;  // empty for a value the control only shows
  std::function<Unsubscribe(std::function<void()>)> subscribe;

  bool writable() const { return static_cast<bool>(set); }
};

// A setting read and written as its display text, truth value or whole number. Writing a text the
// setting cannot take throws std::invalid_argument (the binders catch it and show the held value).
Bindable<std::string> bind_text(Setting& setting);
Bindable<bool> bind_bool(Setting& setting);
Bindable<long long> bind_integer(Setting& setting);

// A bindable whose value never changes.
template <class T>
Bindable<T> constant(T value) {
  return {[value] { return value; }, {}, [](std::function<void()>) { return [] {}; }};
}

// Any observable with `value()`, `subscribe(fn) -> token` and `unsubscribe(token)`, read only.
template <class Observable>
auto bind_observable(Observable& source) -> Bindable<std::decay_t<decltype(source.value())>> {
  using T = std::decay_t<decltype(source.value())>;
  return {[&source] { return T(source.value()); },
          {},
          [&source](std::function<void()> changed) -> std::function<void()> {
            auto token = source.subscribe([changed](const auto&...) { changed(); });
            return [&source, token] { source.unsubscribe(token); };
          }};
}

}  // namespace trevana
