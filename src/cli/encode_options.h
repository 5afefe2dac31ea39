// Options shared by the commands that encode or preview encodes: files, --set (and --preview where
// the command offers it), --output-dir, --verbose.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/settings_args.h"

namespace trevana::cli {

struct EncodeOptions {
  std::vector<std::string> files;
  std::string output_dir;  // empty: next to each source, as the settings say
  bool verbose = false;
  SettingsOptions settings;  // applied with apply_settings_options
};

// Parses `args`. Returns an explanation on a usage error.
std::optional<std::string> parse_encode_options(std::vector<std::string> args, EncodeOptions& out,
                                                bool accept_preview);

}  // namespace trevana::cli
