/*
 * Ends a binder's subscriptions with it and carries out the writes that come from its control.
 */
#include "ui/binding/binder.h"

#include <stdexcept>

namespace trevana {

Binder::~Binder() {
  for (auto& unsubscribe : unsubscribes_) unsubscribe();
}

void Binder::write_from_control(const std::function<void()>& write,
                                const std::function<void()>& after) {
  bool written = true;
  try {
    write();
  } catch (const std::invalid_argument&) {
    written = false;
  } catch (const std::out_of_range&) {
    written = false;
  }
  // The callback runs for an accepted write only, and before the refresh, so the control also
  // shows what the callback changed.
  if (written && after) after();
  refresh();
}

}  // namespace trevana
