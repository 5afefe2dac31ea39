// The application style sheet, generated from a theme's colour roles: a look for every widget kind
// and for every named style role (the dynamic property "role"), all in the "Segoe UI" family.
#pragma once

#include <QString>

#include "ui/theme/arrow_images.h"
#include "views/themes.h"

namespace trevana {

// `arrows` draws the arrows of drop-downs and spin boxes in the roles' colours.
QString make_style_sheet(const ThemeRoles& roles, ArrowImages& arrows);

// The family every look uses. Where it is missing, Qt's substitution picks a close sans-serif
// (install_font_substitutes registers the candidates once).
inline constexpr const char* THEME_FONT_FAMILY = "Segoe UI";
void install_font_substitutes();

}  // namespace trevana
