#include "core/app_core.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/platform.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using test::TempDir;

TEST(AppCore, RefusesToStartWithoutAnExecutableFfprobe) {
  TempDir tmp;
  test::RecordingHost host;
  try {
    AppCore core(host, {tmp.path()});
    FAIL() << "started without ffprobe";
  } catch (const StartupError& e) {
    EXPECT_EQ(std::string(e.what()),
              "ffprobe not found or not executable: " + (tmp / "ffprobe").string());
  }
  // A folder named ffprobe is not an executable either.
  std::filesystem::create_directory(tmp / "ffprobe");
  EXPECT_THROW(AppCore(host, {tmp.path()}), StartupError);
}

TEST(AppCore, RepairsTheExecuteBitBeforeCheckingFfprobe) {
  TempDir tmp;
  TempDir config;
  const auto saved = get_env("XDG_CONFIG_HOME");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  test::write_file(tmp / "ffprobe", "#!/bin/sh\nexit 0\n");
  ::chmod((tmp / "ffprobe").c_str(), 0644);
  test::write_file(tmp / "current_version.txt", "9.9.9\n");
  test::RecordingHost host;
  AppCore core(host, {tmp.path()});
  EXPECT_TRUE(is_user_executable(tmp / "ffprobe"));
  EXPECT_EQ(core.ffprobe_path, tmp / "ffprobe");
  EXPECT_EQ(core.ffmpeg_path, tmp / "ffmpeg");  // not checked at start
  EXPECT_EQ(core.VERSION, "9.9.9");
  EXPECT_EQ(core.config_path, tmp / "video_encoder_theme.cfg");
  EXPECT_EQ(core.queue_state_path, config / "qor_encoder" / "qor_video_encoder_queue.json");
  EXPECT_TRUE(std::filesystem::is_directory(config / "qor_encoder"));
  if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace trevana
