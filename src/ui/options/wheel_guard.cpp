#include "ui/options/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace trevana {

namespace {

class WheelGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || control->hasFocus()) return false;
    // Kept from the control and left unaccepted: the application hands the wheel on to the
    // control's parents, up to the scroll area.
    event->ignore();
    return true;
  }
};

}  // namespace

void keep_wheel_for_scrolling(QWidget* page) {
  auto* guard = new WheelGuard(page);
  QList<QWidget*> controls;
  for (QWidget* w : page->findChildren<QComboBox*>()) controls.push_back(w);
  for (QWidget* w : page->findChildren<QAbstractSpinBox*>()) controls.push_back(w);
  for (QWidget* w : page->findChildren<QAbstractSlider*>()) {
    // A scroll bar is the page's own scrolling.
    if (w->inherits("QScrollBar")) continue;
    controls.push_back(w);
  }
  for (QWidget* control : controls) {
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(guard);
  }
}

}  // namespace trevana
