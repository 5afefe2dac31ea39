/*
 * Cuts the default size to what the screen leaves after a margin, then centres the window.
 */
#include "app/window_geometry.h"

#include <algorithm>

namespace trevana {

WindowGeometry initial_window_geometry(int screen_width, int screen_height) {
  const int sw = std::max(1, screen_width > 0 ? screen_width : DEFAULT_WINDOW_WIDTH);
  const int sh = std::max(1, screen_height > 0 ? screen_height : DEFAULT_WINDOW_HEIGHT);
  // A 1920 by 1080 screen leaves 1840 by 960, so the window keeps 1480 by 940 and sits at 220, 70.
  const int available_w = std::max(960, sw - 80);
  const int available_h = std::max(680, sh - 120);
  WindowGeometry g;
  g.width = std::min(DEFAULT_WINDOW_WIDTH, available_w);
  g.height = std::min(DEFAULT_WINDOW_HEIGHT, available_h);
  // Capped so that the minimum never exceeds the starting size.
  g.min_width = std::min(DEFAULT_MIN_WIDTH, g.width);
  g.min_height = std::min(DEFAULT_MIN_HEIGHT, g.height);
  // Floor division, then clamped: a window wider than the screen sits at the left/top edge.
  auto floor_half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
  g.x = std::max(0, floor_half(sw - g.width));
  g.y = std::max(0, floor_half(sh - g.height));
  return g;
}

}  // namespace trevana
