#include <cstdio>

#include "cli/commands.h"
#include "cli/settings_args.h"
#include "engine/plan.h"
#include "engine/settings.h"

namespace trevana::cli {

int cmd_plan(const std::vector<std::string>& args) {
  std::vector<std::string> rest = args;
  Settings settings;
  if (auto error = apply_settings_args(rest, settings)) {
    std::fprintf(stderr, "trevana-cli plan: %s\n", error->c_str());
    return EXIT_USAGE;
  }
  if (!rest.empty()) {
    std::fprintf(
        stderr,
        "trevana-cli plan: unexpected argument '%s' (usage: plan [--set SETTING=VALUE ...])\n",
        rest.front().c_str());
    return EXIT_USAGE;
  }
  const std::string text = _snapshot_plan(settings).dump(
                               2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                           "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return EXIT_OK;
}

}  // namespace trevana::cli
