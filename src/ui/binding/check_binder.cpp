/*
 * Keeps a checkable button and a truth value in step: a click goes out through
 * write_from_control(), and a change of the value comes back through refresh().
 */
#include "ui/binding/check_binder.h"

#include <QSignalBlocker>

namespace trevana {

CheckBinder::CheckBinder(QAbstractButton* box, Bindable<bool> value,
                         std::function<void()> on_toggle)
    : Binder(box), box_(box), value_(std::move(value)), on_toggle_(std::move(on_toggle)) {
  box_->setCheckable(true);
  watch(value_);
  // `clicked` comes from the user (mouse, keyboard) only, never from setChecked.
  QObject::connect(box_, &QAbstractButton::clicked, this, [this](bool checked) {
    // Qt has already flipped the box when `clicked` arrives, so a value that cannot be written
    // needs refresh() to put the old state back.
    if (!value_.writable()) return refresh();
    write_from_control([&] { value_.set(checked); }, on_toggle_);
  });
  refresh();
}

void CheckBinder::refresh() {
  const QSignalBlocker blocker(box_);
  box_->setChecked(value_.get());
}

CheckBinder* bind_check(QAbstractButton* box, Bindable<bool> value,
                        std::function<void()> on_toggle) {
  return new CheckBinder(box, std::move(value), std::move(on_toggle));
}

}  // namespace trevana
