// trevana-cli command SRC [--set ...] [--preview FILE] [--output-dir DIR]: every decision of the
// encode job for SRC, and the ffmpeg argument list it would run, as a JSON array on standard output
// (the status lines of those decisions go to standard error). Nothing is run or written.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/text_util.h"
#include "cli/cli_host.h"
#include "cli/cli_manual.h"
#include "cli/commands.h"
#include "cli/encode_options.h"
#include "core/app_core.h"

namespace trevana::cli {

int cmd_command(const std::vector<std::string>& args) {
  const std::string usage_text = command_usage("command");
  const char* usage = usage_text.c_str();
  EncodeOptions options;
  if (auto error = parse_encode_options(args, options, /*accept_preview=*/true)) {
    std::fprintf(stderr, "trevana-cli command: %s (%s)\n", error->c_str(), usage);
    return EXIT_USAGE;
  }
  if (options.files.size() != 1) {
    std::fprintf(stderr, "trevana-cli command: one SRC only (%s)\n", usage);
    return EXIT_USAGE;
  }
  CliHost host;
  host.verbose = options.verbose;
  try {
    AppCore core(host);
    if (auto problem = apply_settings_options(core, options.settings)) {
      std::fprintf(stderr, "trevana-cli command: %s\n", problem->message.c_str());
      return problem->usage ? EXIT_USAGE : EXIT_FAILED;
    }
    const PlannedEncode planned =
        core.engine->preview_command(options.files[0], options.output_dir);
    if (planned.finished) {
      if (planned.finished->is_skipped()) {
        std::fprintf(stderr, "trevana-cli command: %s would be skipped\n",
                     options.files[0].c_str());
        std::fputs("[]\n", stdout);
        return EXIT_OK;
      }
      std::fprintf(stderr, "trevana-cli command: %s cannot be encoded%s\n",
                   options.files[0].c_str(),
                   planned.ai_path ? " here (the AI path runs its own commands)" : "");
      return EXIT_FAILED;
    }
    // What the Status Log would say of these decisions (a size made even, the dates and place
    // kept, ...), ahead of the command.
    for (const std::string& line : planned.log_lines)
      std::fprintf(stderr, "%s\n", utf8_with_replacement(line).c_str());
    // JSON cannot hold a name that is not UTF-8: such bytes are shown as U+FFFD, and said so.
    const nlohmann::ordered_json command(planned.command);
    const std::string text =
        command.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    for (const std::string& argument : planned.command) {
      if (!is_well_formed_utf8(argument)) {
        std::fprintf(stderr,
                     "trevana-cli command: bytes of names that are not valid UTF-8 are shown as "
                     "U+FFFD\n");
        break;
      }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return EXIT_OK;
  } catch (const StartupError& e) {
    std::fprintf(stderr, "trevana-cli command: %s\n", e.what());
    return EXIT_FAILED;
  }
}

}  // namespace trevana::cli
