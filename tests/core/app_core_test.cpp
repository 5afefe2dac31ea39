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
  if (saved)
    ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

// A folder the package manager installed (its marker beside the programs) is read-only to the
// user and owned by the package: what the program writes for itself goes to the per-user
// configuration folder instead. A folder merely named like the marker does not count.
TEST(AppCore, PackageManagedInstallationKeepsItsOwnFilesInTheConfigurationFolder) {
  TempDir tmp;
  TempDir config;
  const auto saved = get_env("XDG_CONFIG_HOME");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  std::filesystem::create_symlink(test::ffprobe_path(), tmp / "ffprobe");
  test::RecordingHost host;
  std::filesystem::create_directory(tmp / "installed_by_package_manager");
  {
    AppCore core(host, {tmp.path()});
    EXPECT_EQ(core.installation, InstallationKind::self_contained);
    EXPECT_EQ(core.data_dir, tmp.path());
  }
  std::filesystem::remove(tmp / "installed_by_package_manager");
  test::write_file(tmp / "installed_by_package_manager", "Installed by the Debian package\n");
  {
    AppCore core(host, {tmp.path()});
    EXPECT_EQ(core.installation, InstallationKind::package_managed);
    EXPECT_EQ(core.data_dir, config / "qor_encoder");
    EXPECT_EQ(core.config_path, config / "qor_encoder" / "video_encoder_theme.cfg");
    EXPECT_EQ(core.ai_engine->ai_engine_root_dir(), config / "qor_encoder" / "ai_engines");
  }
  if (saved)
    ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

// The settings' start-up wires the web; the handlers that save the queue state file are only live
// in a core that restored the saved queue (one that did not must never replace it).
TEST(AppCore, SettingsStartUpSavesOnlyARestoredQueueAndAnnouncesTheClampedLimit) {
  TempDir config;
  const auto saved = get_env("XDG_CONFIG_HOME");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  test::RecordingHost host;
  {
    AppCore core(host, {test::install_dir()});
    core.start_settings(/*check_encoders=*/false);
    core.settings.at("dest_folder").set(std::string("/nowhere"));
    core.settings.at("concurrent_encodes").set(3LL);
    core.state_file->flush();
    EXPECT_FALSE(std::filesystem::exists(core.queue_state_path));
    EXPECT_EQ(core.settings.text("quality"), "21");  // the start-up sequence ran
  }
  {
    AppCore core(host, {test::install_dir()});
    core.restore_queue();
    core.start_settings(/*check_encoders=*/false);
    std::vector<long long> shown;  // a bound spin box
    core.settings.at("concurrent_encodes").subscribe([&](Setting& s) {
      shown.push_back(s.integer());
    });
    core.settings.at("concurrent_encodes").set(12LL);
    EXPECT_EQ(core.settings.integer("concurrent_encodes"), 8);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 8);
    EXPECT_EQ(core.flags.concurrent_encode_limit.load(), 8);
    core.settings.at("dest_folder").set(std::string("/out"));
    core.state_file->flush();
    const auto contents = QueueStateFile::read_queue_state(core.queue_state_path);
    EXPECT_EQ(contents.default_output.value_or(""), "/out");
    EXPECT_EQ(contents.concurrent_encodes.value_or(0), 8);
  }
  if (saved)
    ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace trevana
