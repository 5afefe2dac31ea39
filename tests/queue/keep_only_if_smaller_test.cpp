// "Keep only if smaller" on real encodes: a source that cannot shrink (a low-bitrate clip asked for
// a high bitrate) keeps its place, the output is removed and the item ends skipped with the reason;
// a long encode heading that way is stopped early; trims and the audio-only mode are never judged.
#include <gtest/gtest.h>

#include "engine/encode_job_internal.h"
#include "queue/queue_fixture.h"
#include "views/details_report.h"

namespace trevana::test {
namespace {

class KeepOnlyIfSmallerTest : public QueueFixture {
 protected:
  TempDir install{"trevana_smaller_install"};

  // The queue stand-in, which can make an encode run at the pace of its source.
  fs::path install_folder() override {
    fs::create_symlink(ffprobe_path(), install / "ffprobe");
    fs::copy_file(tools_dir() / "ffmpeg_queue_standin.sh", install / "ffmpeg");
    ::setenv("TREVANA_REAL_FFMPEG", ffmpeg_path().c_str(), 1);
    return install.path();
  }
  void TearDown() override {
    QueueFixture::TearDown();
    ::unsetenv("TREVANA_FFMPEG_REALTIME");
  }

  // A clip that cannot shrink: 160x120 H.264 at 20 kb/s and quiet audio.
  fs::path tiny_clip(const std::string& name, int seconds) {
    const fs::path path = work / "src" / "show" / name;
    fs::create_directories(path.parent_path());
    const std::string length = std::to_string(seconds);
    EXPECT_TRUE(run_ffmpeg(
        {"-f",   "lavfi",   "-i",        "testsrc2=size=160x120:rate=25:duration=" + length,
         "-f",   "lavfi",   "-i",        "anullsrc=duration=" + length,
         "-c:v", "libx264", "-preset",   "ultrafast",
         "-b:v", "20k",     "-c:a",      "aac",
         "-b:a", "16k",     "-shortest", path_to_utf8(path)}));
    return path;
  }

  // The settings that ask for far more bits than the clip has.
  void ask_for_a_larger_output() {
    Settings& s = core->settings;
    s.at("keep_only_if_smaller").set(true);
    s.at("quality_preset").set(std::string("Custom"));
    s.at("encoder").set(std::string("libx264"));
    s.at("preset").set(std::string("ultrafast"));
    s.at("video_rate_mode").set(std::string("Custom"));
    s.at("video_bitrate_kbps").set(std::string("3000"));
    s.at("video_maxrate_kbps").set(std::string("3000"));
    s.at("video_bufsize_kbps").set(std::string("6000"));
  }

  fs::path output_folder() const { return work / "src" / "show_converted"; }

  // The item ended skipped for its size: nothing of the output is left, the source is as it was.
  void expect_kept_original(const fs::path& src, const std::string& reason_start,
                            const std::string& reason_end) {
    const QueueItem item = items().at(0);
    EXPECT_EQ(item.status, ItemStatus::Skipped);
    ASSERT_TRUE(item.skip_reason);
    const std::string& reason = *item.skip_reason;
    EXPECT_EQ(reason.rfind(reason_start, 0), 0u) << reason;
    EXPECT_NE(reason.find(reason_end), std::string::npos) << reason;
    EXPECT_EQ(count_logged("⏭ " + path_to_utf8(src.filename()) + ": " + reason + "."), 1);
    EXPECT_NE(format_details_text(item, core->settings).find("  outcome    = " + reason + "\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(src));
    EXPECT_TRUE(fs::is_empty(output_folder()));
    EXPECT_EQ(core->statistics.skipped_files, 1);
  }
};

TEST_F(KeepOnlyIfSmallerTest, AnOutputThatDoesNotSaveEnoughIsRemoved) {
  ask_for_a_larger_output();
  const fs::path src = tiny_clip("a.mp4", 2);
  add({src});
  run_to_end();
  // A two-second encode is over before a projection could stop it: the final size decides.
  expect_kept_original(src, "Kept the original: the output was ", "% larger, 5 % asked");
}

TEST_F(KeepOnlyIfSmallerTest, AnEncodeHeadingPastTheLimitStopsEarly) {
  ask_for_a_larger_output();
  ::setenv("TREVANA_FFMPEG_REALTIME", "1", 1);  // eight seconds of source take eight seconds
  // ffmpeg counts what its muxer has handed to the file: MP4 in steps of 256 KiB, more than this
  // small output has; FLV packet by packet.
  core->settings.at("output_format").set(std::string("flv"));
  const fs::path src = tiny_clip("a.mp4", 8);
  add({src});
  run_to_end();
  expect_kept_original(src, "Kept the original: the output was heading for ",
                       "% larger, 5 % asked (stopped at ");
  const std::string reason = items().at(0).skip_reason.value_or("");
  const int stopped_at = std::stoi(reason.substr(reason.rfind("stopped at ") + 11));
  EXPECT_GE(stopped_at, 30);
  EXPECT_LT(stopped_at, 90);
}

TEST_F(KeepOnlyIfSmallerTest, TrimsAndTheAudioOnlyModeAreNeverJudged) {
  ask_for_a_larger_output();
  const fs::path src = tiny_clip("a.mp4", 2);
  for (const char* mode : {"trim", "audio_only"}) {
    SCOPED_TRACE(mode);
    core->queue.clear();
    fs::remove_all(output_folder());
    Settings& s = core->settings;
    s.at("clip_enabled").set(std::string(mode) == "trim");
    s.at("clip_start").set(0.5);
    s.at("clip_end").set(1.5);
    s.at("audio_only").set(std::string(mode) == "audio_only");
    add({src});
    run_to_end();
    const QueueItem item = items().at(0);
    EXPECT_EQ(item.status, ItemStatus::Done) << item.last_error.value_or("");
    EXPECT_FALSE(item.skip_reason);
  }
}

TEST(KeepOnlyIfSmallerPlan, AppliesToWholeVideoEncodesOnly) {
  using json = nlohmann::ordered_json;
  const json on = {{"keep_only_if_smaller", true}, {"min_saving_percent", 12}};
  auto with = [&](const json& more) {
    json plan = on;
    for (auto it = more.begin(); it != more.end(); ++it) plan[it.key()] = it.value();
    return plan;
  };
  auto saving_asked = [](const json& plan) {
    return keep_only_if_smaller(EncodePlan::from_json(plan));
  };
  EXPECT_EQ(saving_asked(on), 12.0);
  EXPECT_EQ(saving_asked(json{{"keep_only_if_smaller", true}}), 5.0);
  EXPECT_EQ(saving_asked(with({{"min_saving_percent", 500}})), 90.0);
  EXPECT_EQ(saving_asked(with({{"keep_only_if_smaller", false}})), std::nullopt);
  EXPECT_EQ(saving_asked(with({{"audio_only", true}})), std::nullopt);
  EXPECT_EQ(saving_asked(with({{"clip_enabled", true}, {"clip_start", 3.0}})), std::nullopt);
  // Trim on without a range encodes the whole video.
  EXPECT_EQ(saving_asked(with({{"clip_enabled", true}})), 12.0);
  EXPECT_EQ(saving_asked(with({{"_force_run_once", true}})), std::nullopt);
}

}  // namespace
}  // namespace trevana::test
