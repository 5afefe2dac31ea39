/*
 * Keeps a widget's role in a dynamic property; null widgets are ignored.
 */
#include "ui/theme/style_role.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace trevana {

void set_role(QWidget* widget, const QString& role) {
  if (!widget || widget->property("role").toString() == role) return;
  widget->setProperty("role", role);
  // Property selectors are not re-evaluated on a property change, hence unpolish, then polish.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

QString role_of(const QWidget* widget) {
  return widget ? widget->property("role").toString() : QString();
}

}  // namespace trevana
