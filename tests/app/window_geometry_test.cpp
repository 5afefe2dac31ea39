/*
 * Checks the size, position and minimum size that initial_window_geometry gives for a range of
 * screens, one table row per screen.
 */
#include "app/window_geometry.h"

#include <gtest/gtest.h>

namespace trevana {
namespace {

TEST(InitialWindowGeometry, ScreenSizes) {
  struct Case {
    int sw, sh;
    WindowGeometry expected;
  };
  // Width and height come first, then x and y, which centre the window: at 1366x768, (1366 - 1286)
  // / 2 gives 40 and (768 - 680) / 2 gives 44.
  const Case cases[] = {
      {1920, 1080, {1480, 940, 220, 70, 1220, 780}},
      {1366, 768, {1286, 680, 40, 44, 1220, 680}},
      {1280, 720, {1200, 680, 40, 20, 1200, 680}},
      {800, 600, {960, 680, 0, 0, 960, 680}},  // larger than the screen, clamped to 0
      {0, 0, {1400, 820, 40, 60, 1220, 780}},  // no answer: the default size counts as the screen
      {3840, 2160, {1480, 940, 1180, 610, 1220, 780}},
  };
  for (const auto& c : cases) {
    const WindowGeometry g = initial_window_geometry(c.sw, c.sh);
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
    EXPECT_EQ(g.width, c.expected.width);
    EXPECT_EQ(g.height, c.expected.height);
    EXPECT_EQ(g.x, c.expected.x);
    EXPECT_EQ(g.y, c.expected.y);
    EXPECT_EQ(g.min_width, c.expected.min_width);
    EXPECT_EQ(g.min_height, c.expected.min_height);
  }
}

}  // namespace
}  // namespace trevana
