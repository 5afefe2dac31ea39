// The colour roles the window is styled from (background, foreground, panel, raised surface,
// accent, ...): the roles the theme logic derives from a palette (views/themes.h).
#pragma once

#include "views/themes.h"

namespace trevana {

using ThemeColours = ThemeRoles;

}  // namespace trevana
