// trevana-cli probe FILE [--quick]: the probe record (or the quick record a queue item keeps) of
// FILE as JSON on standard output, keys in record order. Diagnostics go to standard error.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_core.h"
#include "app/text_util.h"
#include "cli/cli_manual.h"
#include "cli/cli_host.h"
#include "cli/commands.h"
#include "engine/media_probe.h"

namespace trevana::cli {

namespace {

// Joins prefix, message and newline first, so the whole line goes out in a single write.
void print_error(const std::string& message) {
  const std::string line = "trevana-cli probe: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

int cmd_probe(const std::vector<std::string>& args) {
  bool quick = false;
  bool verbose = false;
  // Once "--" has been seen, each later argument is a file name: "-- -clip.mkv" probes
  // "-clip.mkv", and a second "--" would itself be taken as the file.
  bool options_done = false;
  std::optional<std::string> file;
  for (const std::string& arg : args) {
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--quick") {
      quick = true;
    } else if (!options_done && arg == "--verbose") {
      verbose = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      // Only arguments longer than one character get here, so a lone "-" is treated as a file
      // name.
      print_error("unknown option '" + arg + "' (" + command_usage("probe") + ")");
      return EXIT_USAGE;
    } else if (file) {
      print_error("one FILE only (" + command_usage("probe") + ")");
      return EXIT_USAGE;
    } else {
      file = arg;
    }
  }
  // An empty argument does set file, so both cases need testing: no argument at all, and "".
  if (!file || file->empty()) {
    print_error("no FILE given (" + command_usage("probe") + ")");
    return EXIT_USAGE;
  }

  const std::filesystem::path path = path_from_utf8(*file);
  std::error_code ec;
  // The error_code form does not throw; a missing path simply yields a status that exists()
  // rejects. The one result serves both tests, and since links are followed, a link to a folder is
  // refused as a folder.
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    print_error("cannot probe '" + *file + "': no such file");
    return EXIT_FAILED;
  }
  if (std::filesystem::is_directory(status)) {
    print_error("cannot probe '" + *file + "': it is a folder");
    return EXIT_FAILED;
  }

  // Created only after the path checks, so a mistyped name is reported without starting the core;
  // declared before core, it also outlives it.
  CliHost host;
  host.verbose = verbose;
  try {
    AppCore core(host);
    const ProbeRecord record = core.prober->ffprobe_info(path);
    // A failed probe is signalled in the record, not by an exception, so this must be tested
    // before the record is shown.
    if (!record.probed) {
      print_error("cannot probe '" + *file + "': ffprobe found no media in it");
      return EXIT_FAILED;
    }
    // --quick changes only what is printed: the quick record is built from the same full probe.
    const nlohmann::ordered_json shown = quick ? build_quick_record(record) : record.to_json();
    // Tags may carry bytes that are not UTF-8: they are replaced rather than failing the output.
    const std::string text =
        shown.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return EXIT_OK;
  } catch (const StartupError& e) {
    print_error(e.what());
    return EXIT_FAILED;
  } catch (const std::exception& e) {
    // Catches what the probe or the JSON building may still throw, so the command ends with a
    // message and EXIT_FAILED.
    print_error(std::string("unexpected error: ") + e.what());
    return EXIT_FAILED;
  }
}

}  // namespace trevana::cli
