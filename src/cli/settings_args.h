// "--set SETTING=VALUE" options shared by the commands that build a plan from settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trevana {
class Settings;
}

namespace trevana::cli {

// Removes every "--set SETTING=VALUE" (also written "--set=SETTING=VALUE") from `args`, in order,
// and applies each to `settings` by the setting's kind and the values its control offers. VALUE is
// what the setting holds, display labels included (audio_policy="Compress Audio"); it may itself
// contain "=". Other arguments stay in `args` in their order. Returns an explanation of the first
// bad option (unknown setting, value that does not fit, missing "="); the options after it are
// then left unapplied.
std::optional<std::string> apply_settings_args(std::vector<std::string>& args, Settings& settings);

}  // namespace trevana::cli
