// The manual of trevana-cli: its "--help" text, the usage lines of its commands' error messages and
// its manual page (built by src/manpages) all come from this one table.
#pragma once

#include <string>
#include <string_view>

#include "app/manual.h"

namespace trevana::cli {

const Manual& cli_manual();

// "usage: trevana-cli {the command's synopsis}" for a command of the manual's COMMANDS section.
// Throws std::logic_error for a command the manual does not describe (a programming error).
std::string command_usage(std::string_view command);

}  // namespace trevana::cli
