// trevana-cli settings [--set ...] [--preview FILE]: every setting, as the window would hold it
// after its start-up and the same changes, as one JSON object.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/cli_host.h"
#include "cli/cli_manual.h"
#include "cli/commands.h"
#include "cli/settings_args.h"
#include "core/app_core.h"
#include "engine/settings.h"

namespace trevana::cli {

namespace {

nlohmann::ordered_json setting_json(const Setting& setting) {
  return std::visit([](const auto& value) { return nlohmann::ordered_json(value); },
                    setting.value());
}

// Every setting in the order of the settings tables: the settings are created in that order,
// except the Default Output, which is created first and belongs with the naming settings (before
// the delay between files).
nlohmann::ordered_json settings_json(const Settings& settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  const Setting& dest_folder = settings.at(setting::dest_folder);
  for (const auto& setting : settings.all()) {
    if (setting.get() == &dest_folder) continue;
    if (setting->name() == "delay") out[dest_folder.name()] = setting_json(dest_folder);
    out[setting->name()] = setting_json(*setting);
  }
  if (!out.contains(dest_folder.name())) out[dest_folder.name()] = setting_json(dest_folder);
  return out;
}

}  // namespace

int cmd_settings(const std::vector<std::string>& args) {
  const std::string usage_text = command_usage("settings");
  const char* usage = usage_text.c_str();
  std::vector<std::string> rest = args;
  SettingsOptions options;
  if (auto error = take_settings_options(rest, options, /*accept_preview=*/true)) {
    std::fprintf(stderr, "trevana-cli settings: %s (%s)\n", error->c_str(), usage);
    return EXIT_USAGE;
  }
  bool verbose = false;
  for (const std::string& arg : rest) {
    if (arg == "--verbose") {
      verbose = true;
      continue;
    }
    std::fprintf(stderr, "trevana-cli settings: unexpected argument '%s' (%s)\n", arg.c_str(),
                 usage);
    return EXIT_USAGE;
  }
  CliHost host;
  host.verbose = verbose;
  try {
    AppCore core(host);
    if (auto problem = apply_settings_options(core, options)) {
      std::fprintf(stderr, "trevana-cli settings: %s\n", problem->message.c_str());
      return problem->usage ? EXIT_USAGE : EXIT_FAILED;
    }
    const std::string text =
        settings_json(core.settings)
            .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
        "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return EXIT_OK;
  } catch (const StartupError& e) {
    std::fprintf(stderr, "trevana-cli settings: %s\n", e.what());
    return EXIT_FAILED;
  }
}

}  // namespace trevana::cli
