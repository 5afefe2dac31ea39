// Style roles under the names the queue pages use; one implementation (ui/theme/style_role.h).
#pragma once

#include "ui/theme/style_role.h"

namespace trevana {

inline void set_style_role(QWidget* widget, const QString& role) { set_role(widget, role); }
inline void set_style_role(QWidget* widget, const char* role) {
  set_role(widget, QString::fromLatin1(role));
}
inline QString style_role(const QWidget* widget) { return role_of(widget); }

}  // namespace trevana
