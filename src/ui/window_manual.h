// The manual of the window program: its "--help" text and its manual page (built by src/manpages)
// come from this one table. Toolkit-free, so that the page can be built without a display.
#pragma once

#include <optional>

#include "app/manual.h"

namespace trevana {

const Manual& window_manual();

// "-h"/"--help" (the help text) or "--version" ("Trevana {version}") among the arguments: printed
// on standard output before any window exists, and the exit status to end with; nothing
// otherwise.
std::optional<int> print_help_or_version(int argc, const char* const* argv);

}  // namespace trevana
