// The mouse wheel inside a page that scrolls belongs to the page. A drop-down, spin box or slider
// under the pointer takes the wheel only once it has the focus (clicked or tabbed into); until then
// the wheel scrolls the page past it, so scrolling down the Video page never turns Encoder Speed
// from "fast" to "veryslow" on the way. UI thread only.
#pragma once

class QWidget;

namespace trevana {

// Applies the rule to every drop-down, spin box and slider inside `page` (built already). Their
// focus no longer follows the wheel, only clicks and the Tab key.
void keep_wheel_for_scrolling(QWidget* page);

}  // namespace trevana
