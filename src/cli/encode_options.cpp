/*
 * Sorts the arguments of an encoding command in two passes: take_settings_options removes its own
 * options, then the loop reads the rest, where "--" makes every later argument a file name.
 */
#include "cli/encode_options.h"

namespace trevana::cli {

std::optional<std::string> parse_encode_options(std::vector<std::string> args, EncodeOptions& out,
                                                bool accept_preview) {
  if (auto error = take_settings_options(args, out.settings, accept_preview)) return error;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--verbose") {
      out.verbose = true;
    } else if (!options_done && arg == "--output-dir") {
      if (i + 1 >= args.size()) return std::string("--output-dir needs a folder");
      out.output_dir = args[++i];
    } else if (!options_done && arg.rfind("--output-dir=", 0) == 0) {
      // 13 is the length of "--output-dir=".
      out.output_dir = arg.substr(13);
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" has size 1 and so counts as a file, not as an unknown option.
      return "unknown option '" + arg + "'";
    } else {
      out.files.push_back(arg);
    }
  }
  if (out.files.empty()) return std::string("no source file given");
  return std::nullopt;
}

}  // namespace trevana::cli
