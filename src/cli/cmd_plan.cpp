// trevana-cli plan [--set ...] [--preview FILE]: the encode plan the window would queue for the
// same choices, as JSON.
#include <cstdio>

#include "cli/cli_host.h"
#include "cli/cli_manual.h"
#include "cli/commands.h"
#include "cli/settings_args.h"
#include "core/app_core.h"
#include "engine/plan.h"

namespace trevana::cli {

int cmd_plan(const std::vector<std::string>& args) {
  const std::string usage_text = command_usage("plan");
  const char* usage = usage_text.c_str();
  // args is const, so the options are taken out of a copy; whatever remains afterwards counts as
  // an error.
  std::vector<std::string> rest = args;
  SettingsOptions options;
  if (auto error = take_settings_options(rest, options, /*accept_preview=*/true)) {
    std::fprintf(stderr, "trevana-cli plan: %s (%s)\n", error->c_str(), usage);
    return EXIT_USAGE;
  }
  // No argument is accepted beyond the settings options, so even --verbose ends here if it is
  // still in rest.
  if (!rest.empty()) {
    std::fprintf(stderr, "trevana-cli plan: unexpected argument '%s' (%s)\n", rest.front().c_str(),
                 usage);
    return EXIT_USAGE;
  }
  CliHost host;
  try {
    AppCore core(host);
    // Must come before the snapshot, which reads core.settings: options applied later would be
    // absent from the printed plan.
    if (auto problem = apply_settings_options(core, options)) {
      std::fprintf(stderr, "trevana-cli plan: %s\n", problem->message.c_str());
      return problem->usage ? EXIT_USAGE : EXIT_FAILED;
    }
    // The replace handler turns bytes that are not UTF-8 into U+FFFD; the default handler would
    // throw, and the catch below takes only StartupError. The text is complete before anything is
    // written, so a failure leaves standard output empty.
    const std::string text =
        snapshot_plan(core.settings)
            .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
        "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return EXIT_OK;
  } catch (const StartupError& e) {
    std::fprintf(stderr, "trevana-cli plan: %s\n", e.what());
    return EXIT_FAILED;
  }
}

}  // namespace trevana::cli
