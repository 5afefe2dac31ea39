/*
 * Starts the updater and turns each outcome into an exit code. The command line is parsed before
 * any Qt object exists, so its output needs no display and its own exit code is returned.
 * Otherwise the window runs until it returns, giving 0, or an exception gives 1.
 */
#include <QApplication>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "updater/build_settings.h"
#include "updater/command_line.h"
#include "updater/constants.h"
#include "updater/notices.h"
#include "updater/platform.h"
#include "updater/updater_window.h"

int main(int argc, char** argv) {
  using namespace updater;
  // Started from a terminal, the update must outlive it: a closed terminal or output ends nothing
  // half-way through replacing files.
  keep_running_without_terminal();
  const std::string app(APP_NAME);
  if constexpr (IS_MACOS) {
    show_info("Update", "Automatic updates are not configured for macOS in this build yet.");
    return 0;
  }

  std::vector<std::string> arguments(argv, argv + argc);
  const ParsedCommandLine parsed = parse_args(arguments);
  if (!parsed.options) {
    (parsed.exit_code == 0 ? std::cout : std::cerr) << parsed.output << std::flush;
    return parsed.exit_code;
  }

  try {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(std::string(UPDATER_BASENAME)));
    const UpdaterOptions& options = *parsed.options;
    UpdaterWindow window(options.app_dir, options.wait_pid, options.close_request_file,
                         UpdaterSettings::from_build_and_environment());
    window.run();
  } catch (const std::exception& e) {
    // The window and the QApplication are already destroyed here, so the message must come from
    // show_error, which does not depend on Qt.
    show_error("Update Error", "Failed to update " + app + ":\n" + e.what());
    return 1;
  }
  return 0;
}
