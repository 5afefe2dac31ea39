// Size and place of the main window at start, from the screen size (pixels).
#pragma once

namespace trevana {

struct WindowGeometry {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  int min_width = 0;
  int min_height = 0;
};

inline constexpr int DEFAULT_WINDOW_WIDTH = 1480;
inline constexpr int DEFAULT_WINDOW_HEIGHT = 940;
inline constexpr int DEFAULT_MIN_WIDTH = 1220;
inline constexpr int DEFAULT_MIN_HEIGHT = 780;

// A screen side reported as 0 (or less) counts as the default side. The window may exceed a small
// screen; its position is then clamped to 0.
WindowGeometry initial_window_geometry(int screen_width, int screen_height);

}  // namespace trevana
