/*
 * Drives a widget's enabled state one way from a truth value. Qt keeps a widget disabled while its
 * parent is disabled, even when the value is true.
 */
#include "ui/binding/enabled_binder.h"

namespace trevana {

EnabledBinder::EnabledBinder(QWidget* widget, Bindable<bool> value)
    : Binder(widget), widget_(widget), value_(std::move(value)) {
  watch(value_);
  refresh();
}

void EnabledBinder::refresh() { widget_->setEnabled(value_.get()); }

EnabledBinder* bind_enabled(QWidget* widget, Bindable<bool> value) {
  return new EnabledBinder(widget, std::move(value));
}

}  // namespace trevana
