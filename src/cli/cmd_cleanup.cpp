// trevana-cli cleanup FOLDER [--set ...]: the suffix cleanup with FOLDER as the chosen folder; its
// status lines are the output.
#include <cstdio>
#include <filesystem>

#include "app/text_util.h"
#include "cli/cli_host.h"
#include "cli/cli_manual.h"
#include "cli/commands.h"
#include "cli/settings_args.h"
#include "core/app_core.h"
#include "views/cleanup.h"

namespace trevana::cli {

namespace {

// The cleanup's status lines are the command's result: they go to standard output. The folder
// chooser answers with the folder from the command line.
class CleanupHost : public CliHost {
 public:
  // The name is kept as the UTF-8 text of the command line, not as a path, because choose_folder
  // must hand back a string.
  explicit CleanupHost(std::string folder) : folder_(std::move(folder)) {}
  // Writing by length keeps a line whole even if it holds a NUL byte; the flush after each batch
  // lets a reading pipe see it at once.
  void append_status_lines(const std::vector<std::string>& lines) override {
    for (const std::string& line : lines) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
    }
    std::fflush(stdout);
  }
  // There is no cancelled answer: the folder is returned whatever the prompt says, so the cleanup
  // goes ahead without asking.
  std::optional<std::string> choose_folder(std::string_view) override { return folder_; }

 private:
  std::string folder_;
};

}  // namespace

int cmd_cleanup(const std::vector<std::string>& args) {
  const std::string usage_text = command_usage("cleanup");
  // Points into usage_text, which must stay alive and unchanged while the messages below use it.
  const char* usage = usage_text.c_str();
  std::vector<std::string> rest = args;
  SettingsOptions options;
  // Works on a copy because args is const; what it leaves in rest is read below as --verbose, a
  // folder or an unknown option.
  if (auto error = take_settings_options(rest, options, /*accept_preview=*/false)) {
    std::fprintf(stderr, "trevana-cli cleanup: %s (%s)\n", error->c_str(), usage);
    return EXIT_USAGE;
  }
  bool verbose = false;
  std::vector<std::string> folders;
  for (const std::string& arg : rest) {
    if (arg == "--verbose") {
      verbose = true;
    } else if (!arg.empty() && arg.front() == '-' && arg != "-") {
      std::fprintf(stderr, "trevana-cli cleanup: unknown option '%s' (%s)\n", arg.c_str(), usage);
      return EXIT_USAGE;
    } else {
      // A lone "-" and an empty argument also land here as folder names. "--" does not end the
      // options but is refused as unknown, so a folder called "-old" has to be given as "./-old".
      folders.push_back(arg);
    }
  }
  if (folders.size() != 1) {
    std::fprintf(stderr, "trevana-cli cleanup: give exactly one folder (%s)\n", usage);
    return EXIT_USAGE;
  }
  std::error_code ec;
  // With the error_code, a path that is missing or cannot be examined gives false instead of an
  // exception, and the command ends before any core is built.
  if (!std::filesystem::is_directory(path_from_utf8(folders.front()), ec)) {
    std::fprintf(stderr, "trevana-cli cleanup: not a folder: %s\n", folders.front().c_str());
    return EXIT_USAGE;
  }

  CleanupHost host(folders.front());
  host.verbose = verbose;
  try {
    AppCore core(host);
    if (auto problem = apply_settings_options(core, options)) {
      std::fprintf(stderr, "trevana-cli cleanup: %s\n", problem->message.c_str());
      return problem->usage ? EXIT_USAGE : EXIT_FAILED;
    }
    run_manual_cleanup(core.settings, host, core.logs);
    // No event loop runs in this command, so tasks still waiting in the UI queue are run here,
    // before core goes out of scope.
    core.ui.process_ui_tasks();
    return EXIT_OK;
  } catch (const StartupError& e) {
    std::fprintf(stderr, "trevana-cli cleanup: %s\n", e.what());
    return EXIT_FAILED;
  }
}

}  // namespace trevana::cli
