// The remembered settings: what the window was left with comes back at the next start, and a
// damaged or edited file costs nothing but the values it spoiled.
#include "views/settings_file.h"

#include <gtest/gtest.h>

#include "app/text_util.h"
#include "core/app_core.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  test::TempDir config{"trevana_settings_cfg"};

  void SetUp() override { ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }

  // A window's core as TrevanaWindow starts it: restore, remembered settings, the settings'
  // start-up.
  struct Start {
    test::RecordingHost host;
    std::unique_ptr<AppCore> core;
    Start() {
      core = std::make_unique<AppCore>(host, AppCore::Options{test::install_dir()});
      core->restore_queue();
      core->remember_settings();
      core->start_settings(/*check_encoders=*/false);
      core->ui.process_ui_tasks();
    }
    Settings& settings() { return core->settings; }
    std::vector<std::string> warnings() {
      core->ui.process_ui_tasks();
      std::vector<std::string> found;
      for (const auto& line : host.status_lines)
        if (starts_with(line, "⚠️")) found.push_back(line);
      return found;
    }
  };

  fs::path file() const { return config / "qor_encoder" / std::string(SETTINGS_FILE_NAME); }

  // The CRF a start without a settings file ends with (the default quality preset works it out).
  long long quality_of_a_fresh_start() {
    long long quality = 0;
    {
      Start fresh;
      quality = fresh.settings().integer("quality");
    }
    fs::remove(file());
    return quality;
  }
};

TEST_F(SettingsFileTest, TheOptionsComeBackAsTheyWereLeft) {
  {
    Start first;
    Settings& s = first.settings();
    s.at("video_preset").set(std::string("CPU 720p"));  // writes encoder, resolution, ...
    s.at("quality_preset").set(std::string("Custom"));
    s.at("quality").set(27LL);
    s.at("audio_policy").set(std::string("Compress Audio"));
    s.at("append_filename").set(true);
    s.at("filename_suffix").set(std::string("_small"));
    s.at("audio_volume").set(1.5);
    s.at("max_retries").set(4LL);
    // Kept elsewhere, or not at all.
    s.at("dest_folder").set(std::string("/media/out"));
    s.at("clip_enabled").set(true);
    s.at("clip_start").set(12.0);
    s.at("queue_filter").set(std::string("Failed"));
    first.core->ui.process_ui_tasks();  // the burst of changes becomes one write
    ASSERT_TRUE(fs::exists(file()));
    const std::string text = test::read_file(file());
    EXPECT_NE(text.find("\"quality\": 27"), std::string::npos) << text;
    for (const char* absent : {"dest_folder", "clip_enabled", "clip_start", "queue_filter"})
      EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  Start second;
  Settings& s = second.settings();
  EXPECT_EQ(s.text("video_preset"), "CPU 720p");
  EXPECT_EQ(s.text("resolution"), "1280x720");
  EXPECT_EQ(s.text("quality_preset"), "Custom");  // not flipped by the restored values
  EXPECT_EQ(s.integer("quality"), 27);
  // Compress Audio, then a volume of its own: the window made the policy Custom.
  EXPECT_EQ(s.text("audio_policy"), "Custom");
  EXPECT_EQ(s.text("audio_codec"), "aac");
  EXPECT_TRUE(s.boolean("append_filename"));
  EXPECT_EQ(s.text("filename_suffix"), "_small");
  EXPECT_EQ(s.real("audio_volume"), 1.5);
  EXPECT_EQ(s.integer("max_retries"), 4);
  EXPECT_FALSE(s.boolean("clip_enabled"));  // a trim range is for the files queued with it
  EXPECT_EQ(s.real("clip_start"), 0.0);
  EXPECT_EQ(s.text("queue_filter"), "All");
  EXPECT_TRUE(second.warnings().empty());
}

TEST_F(SettingsFileTest, UnknownNamesAndInvalidValuesAreReportedAndTheDefaultsKept) {
  const long long fresh_quality = quality_of_a_fresh_start();
  test::write_file(file(), R"({"version": 1, "settings": {
    "quality": 99, "preset": "warp9", "output_format": "mkv",
    "audio_volume": "loud", "delete_input_file": [true], "no_such_setting": 1,
    "dest_folder": "/elsewhere", "video_preset": "Bogus 9K"}})");
  Start start;
  Settings& s = start.settings();
  EXPECT_EQ(s.text("output_format"), "mkv");  // the good value is taken
  EXPECT_EQ(s.integer("quality"), fresh_quality);  // the bad ones keep their defaults
  EXPECT_EQ(s.text("preset"), "fast");
  EXPECT_EQ(s.real("audio_volume"), 1.0);
  EXPECT_FALSE(s.boolean("delete_input_file"));
  EXPECT_EQ(s.text("dest_folder"), "");
  EXPECT_EQ(s.text("video_preset"), "Custom");
  EXPECT_EQ(start.warnings(),
            (std::vector<std::string>{
                "⚠️ Settings file: quality must lie between 16 and 32: '99' does not; the "
                "default 22 is used.",
                "⚠️ Settings file: 'warp9' is not a speed of libx265; the default fast is used.",
                "⚠️ Settings file: audio_volume takes a number: 'loud' is not one; the default "
                "1.0 is used.",
                "⚠️ Settings file: delete_input_file cannot be [true]; the default false is "
                "used.",
                "⚠️ Settings file: \"no_such_setting\" is not a setting it keeps; left out.",
                "⚠️ Settings file: \"dest_folder\" is not a setting it keeps; left out.",
                "⚠️ Settings file: 'Bogus 9K' is not a value of video_preset; the default Custom "
                "is used."}));
}

TEST_F(SettingsFileTest, ADamagedFileIsKeptAsideAndTheDefaultsStand) {
  const long long fresh_quality = quality_of_a_fresh_start();
  const std::string damaged = "{\"version\": 1, \"settings\": {\"quality\": 30,";
  test::write_file(file(), damaged);
  {
  Start start;
  EXPECT_EQ(start.settings().integer("quality"), fresh_quality);
  const std::vector<std::string> warnings = start.warnings();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].rfind("⚠️ The settings file " + path_to_utf8(file()) +
                                  " could not be read (",
                              0),
            0u)
      << warnings[0];
  // The damaged file is kept for the person to look at, never overwritten.
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(file().parent_path()))
    if (path_to_utf8(entry.path().filename()).find(".unreadable-") != std::string::npos)
      kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(test::read_file(kept[0]), damaged);
  EXPECT_EQ(warnings[1], "⚠️ It was kept as " + path_to_utf8(kept[0]) + ".");
  // The next change writes a good file again.
  start.settings().at("quality_preset").set(std::string("Custom"));
  start.settings().at("auto_crf").set(false);
  start.settings().at("quality").set(30LL);
  start.core->ui.process_ui_tasks();
  }
  Start again;
  EXPECT_EQ(again.settings().integer("quality"), 30);
  EXPECT_TRUE(again.warnings().empty());
}

}  // namespace
}  // namespace trevana
