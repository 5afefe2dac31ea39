#include "cli/settings_args.h"

#include "engine/settings.h"

namespace trevana::cli {

std::optional<std::string> apply_settings_args(std::vector<std::string>& args, Settings& settings) {
  std::vector<std::string> rest;
  rest.reserve(args.size());
  std::optional<std::string> error;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string assignment;
    if (args[i] == "--set") {
      if (i + 1 >= args.size()) {
        error = "--set needs SETTING=VALUE";
        break;
      }
      assignment = args[++i];
    } else if (args[i].rfind("--set=", 0) == 0) {
      assignment = args[i].substr(6);
    } else {
      rest.push_back(args[i]);
      continue;
    }
    const auto equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
      error = "--set takes SETTING=VALUE, not '" + assignment + "'";
      break;
    }
    if (auto problem =
            settings.set_from_text(assignment.substr(0, equals), assignment.substr(equals + 1))) {
      error = *problem;
      break;
    }
  }
  if (error) return error;
  args = std::move(rest);
  return std::nullopt;
}

}  // namespace trevana::cli
