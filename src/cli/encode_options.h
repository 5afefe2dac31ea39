// Options shared by the commands that encode or preview encodes: files, --set, --output-dir,
// --verbose.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trevana {
class Settings;
}

namespace trevana::cli {

struct EncodeOptions {
  std::vector<std::string> files;
  std::string output_dir;  // empty: next to each source, as the settings say
  bool verbose = false;
};

// Parses `args` (the --set options are applied to `settings`). Returns an explanation on a usage
// error.
std::optional<std::string> parse_encode_options(std::vector<std::string> args, Settings& settings,
                                                EncodeOptions& out);

}  // namespace trevana::cli
