// The toolkit-free half of the application object: the state every host (window or command line)
// needs, created in the program's start-up order. The Qt window (`MyApp`) and the command-line front
// end each own one AppCore and add their own views on top.
//
// Construct on the UI thread (the thread that then drains `ui`). Throws StartupError when the
// program cannot run (no usable ffprobe).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/activity_log.h"
#include "app/ui_tasks.h"

namespace trevana {

class Host;

class StartupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AppCore {
 public:
  struct Options {
    std::filesystem::path base_dir;  // empty: the folder of the running executable
  };

  AppCore(Host& host, Options options);
  explicit AppCore(Host& host) : AppCore(host, Options{}) {}

  Host& host;
  UiTaskQueue ui;
  ActivityLog logs;

  bool offline = false;
  std::string latest_version;
  std::filesystem::path base_dir;
  std::filesystem::path ffmpeg_path;
  std::filesystem::path ffprobe_path;
  std::string VERSION;
  std::filesystem::path config_path;       // saved theme name, in the installation folder
  std::filesystem::path queue_state_path;  // in the per-user configuration folder

  void log(std::string_view message) { logs.log(message); }
  void debug(std::string_view message) { logs.debug(message); }
};

}  // namespace trevana
