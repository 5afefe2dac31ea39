// The colour roles the window is styled from (background, foreground, panel, raised surface,
// accent, ...), as the theme logic derives them from a palette.
#pragma once

#include <string>

namespace trevana {

struct ThemeColours {
  std::string background, foreground, button, progress, active_tab, inactive_tab, active_tab_text,
      inactive_tab_text, input_field, helper_text, panel, raised_surface, border, accent,
      accent_hover, accent_pressed, accent_text, muted_text, log_background, log_text,
      alternate_row, button_hover, button_pressed, success, success_hover, success_running,
      success_pressed, stop_after, stop_after_hover, stop_after_active, stop_after_pressed, danger,
      danger_hover, danger_pressed;
};

}  // namespace trevana
