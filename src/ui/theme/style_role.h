// Style roles on widgets: a role is the dynamic property "role" that the generated style sheet
// selects on ([role="Primary"]). Changing it re-polishes the widget so the new look shows at once.
#pragma once

#include <QString>

class QWidget;

namespace trevana {

void set_role(QWidget* widget, const QString& role);
QString role_of(const QWidget* widget);

}  // namespace trevana
