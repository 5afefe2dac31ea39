// trevana-cli ai-setup [--verbose]: installs the AI upscaling engine into "ai_engines" beside the
// program (in the per-user configuration folder when the package manager installed it), as the
// window's "AI Setup" button does: the same download, checks and messages, with the download
// progress on standard error. Exit status 0 only when the engine is usable afterwards.
#include <cstdio>
#include <string>

#include "app/activity_log.h"
#include "app/installation_kind.h"
#include "app/runtime_layout.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "cli/cli_host.h"
#include "cli/cli_manual.h"
#include "cli/commands.h"
#include "engine/settings.h"
#include "upscale/ai_engine_install.h"

namespace trevana::cli {

namespace {

bool stderr_is_terminal() { return is_terminal(stderr); }

// The progress dialog on standard error: one line redrawn in place on a terminal; into a file or
// pipe, a line for every tenth of the download and for every new step.
class AiSetupHost : public CliHost {
 public:
  void begin_task_progress(std::string_view title, std::string_view text) override {
    last_bucket_ = -1;
    last_text_.clear();
    update_task_progress(text, std::nullopt);
  }

  void update_task_progress(std::string_view text, std::optional<double> percent) override {
    std::string line(text);
    if (percent) line += " (" + std::to_string(static_cast<int>(*percent)) + "%)";
    if (terminal_) {
      std::fprintf(stderr, "\r\033[K%s", line.c_str());
      std::fflush(stderr);
      line_open_ = true;
      return;
    }
    const int bucket = percent ? static_cast<int>(*percent) / 10 : -1;
    const bool new_step = !percent && text != last_text_;
    if (!new_step && (bucket < 0 || bucket == last_bucket_)) return;
    last_bucket_ = bucket;
    last_text_ = std::string(text);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }

  void end_task_progress() override {
    if (line_open_) std::fputc('\n', stderr);
    line_open_ = false;
  }

 private:
  const bool terminal_ = stderr_is_terminal();
  bool line_open_ = false;
  int last_bucket_ = -1;
  std::string last_text_;
};

}  // namespace

int cmd_ai_setup(const std::vector<std::string>& args) {
  bool verbose = false;
  for (const std::string& arg : args) {
    if (arg == "--verbose") {
      verbose = true;
    } else {
      std::fprintf(stderr, "trevana-cli ai-setup: unexpected argument '%s' (%s)\n", arg.c_str(),
                   command_usage("ai-setup").c_str());
      return EXIT_USAGE;
    }
  }

  AiSetupHost host;
  host.verbose = verbose;
  UiTaskQueue ui(&host);
  ActivityLog logs(ui, host);
  Settings settings;
  std::filesystem::path data_dir;
  try {
    data_dir = writable_data_dir(get_app_dir());
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(stderr, "trevana-cli ai-setup: %s\n", e.what());
    return EXIT_FAILED;
  }
  AiEngineInstaller installer(ui, host, logs, settings, data_dir / "ai_engines");
  if (!installer.download_ai_engine()) return EXIT_FAILED;

  // The button reports success once the archive is unpacked; a script needs to know that the
  // engine can actually run.
  const std::string engine = settings.get(setting::upscale_ai_engine);
  if (!installer.ai_engine_installed(engine)) {
    const auto binary = installer.ai_engine_binary_path(engine);
    std::fprintf(
        stderr, "trevana-cli ai-setup: the engine is not usable: %s is missing or not executable\n",
        binary ? path_to_utf8(*binary).c_str() : engine.c_str());
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

}  // namespace trevana::cli
