// Style roles: a widget's named look ("Primary", "Danger", "Panel.Muted", ...) is the dynamic
// property "role", which the theme's style sheet selects on. Changing it re-polishes the widget so
// the new look shows at once.
#pragma once

#include <QStyle>
#include <QWidget>

namespace trevana {

inline void set_style_role(QWidget* widget, const QString& role) {
  if (widget->property("role").toString() == role) return;
  widget->setProperty("role", role);
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

inline void set_style_role(QWidget* widget, const char* role) {
  set_style_role(widget, QString::fromLatin1(role));
}

inline QString style_role(const QWidget* widget) { return widget->property("role").toString(); }

}  // namespace trevana
