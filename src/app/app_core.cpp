#include "app/app_core.h"

#include <tuple>

#include "app/host.h"
#include "app/platform.h"
#include "app/runtime_layout.h"
#include "app/text_util.h"

namespace trevana {

AppCore::AppCore(Host& host_ref, Options options)
    : host(host_ref), ui(&host_ref), logs(ui, host_ref) {
  base_dir = options.base_dir.empty() ? get_app_dir() : options.base_dir;
  ensure_linux_runtime_permissions(base_dir);
  std::tie(ffmpeg_path, ffprobe_path) = get_ffmpeg_paths(base_dir);
  VERSION = load_version(base_dir);

  // ffmpeg is not checked here: a missing ffmpeg shows up as an encoder check or encode failure.
  if (!is_user_executable(ffprobe_path))
    throw StartupError("ffprobe not found or not executable: " + path_to_utf8(ffprobe_path));

  config_path = base_dir / "video_encoder_theme.cfg";
  try {
    queue_state_path = get_config_dir() / "qor_video_encoder_queue.json";
  } catch (const std::filesystem::filesystem_error& e) {
    // Without a configuration folder the queue cannot be kept between runs; everything else works.
    host.write_console(std::string("⚠️ Could not create the configuration folder: ") + e.what());
    queue_state_path = config_dir_for(CURRENT_OS, get_env, user_home_dir()) /
                       "qor_video_encoder_queue.json";
  }
}

}  // namespace trevana
