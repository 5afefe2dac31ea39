/*
 * Handles --set and --preview in two steps. take_settings_options works on text alone: it collects
 * the options and leaves the other arguments for the command's own parser. apply_settings_options
 * then needs a built core: it chooses the preview source, starts the settings and applies the
 * changes one by one.
 */
#include "cli/settings_args.h"

#include <filesystem>

#include "app/text_util.h"
#include "core/app_core.h"
#include "engine/media_probe.h"

namespace trevana::cli {

std::optional<std::string> take_settings_options(std::vector<std::string>& args,
                                                 SettingsOptions& out, bool accept_preview) {
  std::vector<std::string> rest;
  rest.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The "--" itself is kept too, so that a later parser such as parse_encode_options still sees
    // where the options end.
    if (arg == "--") {  // the end of the options: everything after it is kept as it is
      rest.insert(rest.end(), args.begin() + static_cast<long>(i), args.end());
      break;
    }
    if (accept_preview && (arg == "--preview" || arg.rfind("--preview=", 0) == 0)) {
      std::string file;
      if (arg == "--preview") {
        if (i + 1 >= args.size()) return std::string("--preview needs a FILE");
        file = args[++i];
      } else {
        file = arg.substr(10);
      }
      // Catches "--preview=" and an empty argument after --preview. When the option is repeated,
      // the last file wins.
      if (file.empty()) return std::string("--preview needs a FILE");
      out.preview_file = file;
      continue;
    }
    std::string assignment;
    if (arg == "--set") {
      if (i + 1 >= args.size()) return std::string("--set needs SETTING=VALUE");
      // The next argument is taken whatever it looks like: "--set --verbose" fails below for want
      // of an equals sign.
      assignment = args[++i];
    } else if (arg.rfind("--set=", 0) == 0) {
      assignment = arg.substr(6);
    } else {
      rest.push_back(arg);
      continue;
    }
    const auto equals = assignment.find('=');
    // Position 0 means an empty setting name, as in "=5". An empty value, as in "name=", passes.
    if (equals == std::string::npos || equals == 0)
      return "--set takes SETTING=VALUE, not '" + assignment + "'";
    out.assignments.push_back(assignment);
  }
  // args is replaced only on success; after an error it still holds the full list, though out may
  // be partly filled.
  args = std::move(rest);
  return std::nullopt;
}

std::optional<SettingsProblem> apply_settings_options(AppCore& core,
                                                      const SettingsOptions& options) {
  if (options.preview_file) {
    const std::filesystem::path file = path_from_utf8(*options.preview_file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
      return SettingsProblem{"--preview: no such file: " + *options.preview_file, true};
    // A missing file is a usage error (true), while a file that exists but cannot be probed is
    // failed work (false).
    const ProbeRecord record = core.prober->ffprobe_info(file);
    if (!record.probed)
      return SettingsProblem{"--preview: ffprobe cannot read " + *options.preview_file, false};
    // What the queue would keep of it, as the window previews a queued file.
    core.preview_source->use_record(ProbeRecord::from_json(build_quick_record(record)));
  } else {
    core.preview_source->use_substitute();
  }
  // The encoder check only informs the window's user; here it would repeat the same warnings on
  // every command and start ffmpeg for nothing.
  core.start_settings(/*check_encoders=*/false);
  // Changes are applied in command-line order, and the first refused one ends the loop with the
  // earlier ones already in effect.
  for (const std::string& assignment : options.assignments) {
    // Splits at the first equals sign, so "a=b=c" sets a to "b=c". take_settings_options has
    // already made sure there is one.
    const auto equals = assignment.find('=');
    if (auto error = core.settings_web->apply_user_change(assignment.substr(0, equals),
                                                          assignment.substr(equals + 1)))
      return SettingsProblem{*error, true};
  }
  return std::nullopt;
}

}  // namespace trevana::cli
