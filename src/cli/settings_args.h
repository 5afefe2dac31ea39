// The options that set up the settings of the commands that build a plan from them:
// "--set SETTING=VALUE" (also "--set=SETTING=VALUE") and, where a command offers it,
// "--preview FILE" (also "--preview=FILE").
//
// The settings then behave as in the window: the start-up sequence of the settings runs first (the
// default quality preset fills in its rates, the default audio policy its audio choices), and each
// --set is applied in the order given as a change made in the window, so its handlers run (a named
// video preset sets the encoder, editing a rate flips the quality preset to "Custom", ...). The
// preview source the presets are evaluated against is FILE's quick probe record, or without
// --preview the substitute built from the `resolution` setting; the command line has no queue
// selection.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trevana {
class AppCore;
}

namespace trevana::cli {

struct SettingsOptions {
  std::vector<std::string> assignments;  // "SETTING=VALUE", in the order given
  std::optional<std::string> preview_file;
};

// Removes the options from `args`; other arguments stay in their order. "--preview" is only taken
// when `accept_preview` (otherwise it stays, for the caller to refuse as an unknown option).
// Returns an explanation of the first malformed option (missing "=", nothing after the option).
std::optional<std::string> take_settings_options(std::vector<std::string>& args,
                                                 SettingsOptions& out, bool accept_preview);

struct SettingsProblem {
  std::string message;
  bool usage = true;  // an unknown setting or a refused value; false: the preview file failed
};

// Sets up `core`'s settings as described above. VALUE is what the setting holds, display labels
// included (audio_policy="Compress Audio"); it may itself contain "=". Returns the first problem:
// an unknown setting, a value the setting refuses (the assignments after it are left unapplied),
// or a preview file that cannot be read as media.
std::optional<SettingsProblem> apply_settings_options(AppCore& core,
                                                      const SettingsOptions& options);

}  // namespace trevana::cli
