// The common part of the control binders: a binder is a child object of its control, keeps the
// control in line with the bound values while both exist and ends its subscriptions with the
// control. Updates from a value run under a QSignalBlocker, so showing a value never writes it
// back; a write from the control is followed by a refresh, so the control always ends showing what
// the value holds (a refused or corrected write included).
#pragma once

#include <QObject>
#include <functional>
#include <vector>

#include "ui/binding/bindable.h"

namespace trevana {

class Binder : public QObject {
 public:
  explicit Binder(QObject* control) : QObject(control) {}
  ~Binder() override;

  // Brings the control in line with the bound values.
  virtual void refresh() = 0;

 protected:
  template <class T>
  void watch(const Bindable<T>& value) {
    if (value.subscribe) unsubscribes_.push_back(value.subscribe([this] { refresh(); }));
  }

  // Runs a write that comes from the control, then the user-change callback, then a refresh. A
  // value the bound side refuses leaves it unchanged and the control shows it again.
  void write_from_control(const std::function<void()>& write, const std::function<void()>& after);

 private:
  std::vector<std::function<void()>> unsubscribes_;
};

}  // namespace trevana
