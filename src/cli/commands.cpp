#include "cli/commands.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <map>

#include "app/constants.h"
#include "app/manual.h"
#include "cli/cli_manual.h"

namespace trevana::cli {

namespace {

struct Command {
  std::function<int(const std::vector<std::string>&)> run;
};

const std::map<std::string, Command>& command_table() {
  static const std::map<std::string, Command> table = {
      {"probe", {cmd_probe}},
      {"settings", {cmd_settings}},
      {"plan", {cmd_plan}},
      {"command", {cmd_command}},
      {"encode", {cmd_encode}},
      {"ai-setup", {cmd_ai_setup}},
      {"add", {cmd_add}},
      {"list", {cmd_list}},
      {"details", {cmd_details}},
      {"run", {cmd_run}},
      {"retry-failed", {cmd_retry_failed}},
      {"force-run", {cmd_force_run}},
      {"remove", {cmd_remove}},
      {"clear", {cmd_clear}},
      {"cleanup", {cmd_cleanup}},
  };
  return table;
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fputs(render_help(cli_manual()).c_str(), stderr);
    return EXIT_USAGE;
  }
  const std::string& first = args.front();
  if (first == "-h" || first == "--help" || first == "help") {
    std::fputs(render_help(cli_manual()).c_str(), stdout);
    return EXIT_OK;
  }
  if (first == "--version") {
    std::printf("%s %s\n", std::string(APP_NAME).c_str(), std::string(APP_VERSION).c_str());
    return EXIT_OK;
  }
  auto it = command_table().find(first);
  if (it == command_table().end()) {
    std::fprintf(stderr, "trevana-cli: unknown command '%s' (see trevana-cli --help)\n",
                 first.c_str());
    return EXIT_USAGE;
  }
  // Commands report their own failures; anything that still escapes (a broken record, text that
  // is not UTF-8 where JSON needs it) ends the command with its message, never with an abort.
  try {
    return it->second.run(std::vector<std::string>(args.begin() + 1, args.end()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trevana-cli %s: %s\n", first.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "trevana-cli %s: unexpected error\n", first.c_str());
  }
  return EXIT_FAILED;
}

}  // namespace trevana::cli
