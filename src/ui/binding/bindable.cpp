/*
 * Wraps a Setting as the get, set and subscribe functions the control binders work with. The
 * lambdas hold the Setting by reference, so it has to outlive the Bindable and its copies. The
 * variants differ in the accessor they read through and the type they hand to set().
 */
#include "ui/binding/bindable.h"

#include "engine/settings.h"

namespace trevana {

namespace {

// Drops the Setting argument, as a listener reads the value again through get. The returned
// function carries the token and must run while the setting still exists.
Bindable<std::string>::Unsubscribe watch(Setting& setting, std::function<void()> changed) {
  const int token = setting.subscribe([changed = std::move(changed)](Setting&) { changed(); });
  return [&setting, token] { setting.unsubscribe(token); };
}

}  // namespace

Bindable<std::string> bind_text(Setting& setting) {
  return {[&setting] { return setting.text(); },
          [&setting](const std::string& value) { setting.set(value); },
          [&setting](std::function<void()> changed) { return watch(setting, std::move(changed)); }};
}

Bindable<bool> bind_bool(Setting& setting) {
  return {[&setting] { return setting.boolean(); },
          [&setting](const bool& value) { setting.set(value); },
          [&setting](std::function<void()> changed) { return watch(setting, std::move(changed)); }};
}

Bindable<long long> bind_integer(Setting& setting) {
  return {[&setting] { return setting.integer(); },
          [&setting](const long long& value) { setting.set(value); },
          [&setting](std::function<void()> changed) { return watch(setting, std::move(changed)); }};
}

}  // namespace trevana
