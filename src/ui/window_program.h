// The window program from start to end: the application object, the first usage ping, the window
// built over the core, the event loop, and the orderly end of running encodes.
#pragma once

#include <functional>

namespace trevana {

class TrevanaWindow;

// Runs Trevana's window and returns the process exit status. `shown`, when given, is called on the
// UI thread once the window is shown, before the event loop starts.
int run_window_program(int argc, char** argv,
                       const std::function<void(TrevanaWindow&)>& shown = {});

}  // namespace trevana
