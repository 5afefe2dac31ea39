/*
 * Checks two decisions taken around an encode: whether a source can be left as it is, and whether
 * a finished output lasts as long as planned. The skip rules run on made-up probe records and on
 * plans laid over live settings, so no media is read. The duration rules run first against a table
 * of invented lengths, which reaches edge cases such as an unreadable source cheaply, and then
 * once through a real prober on real files. Both tables carry a case name that is printed when a
 * row fails.
 */
#include "engine/output_checks.h"

#include <gtest/gtest.h>

#include <map>

#include "app/activity_log.h"
#include "app/ui_tasks.h"
#include "engine/command_records.h"
#include "engine/encode_plan.h"
#include "engine/media_probe.h"
#include "engine/settings.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Stored and display size are set together, so a size rule gets the same answer from either. The
// bitrate is in bits per second, while plan rates are in kbps, and 0 stands for unknown.
ordered_json source(const std::string& codec, int width, int height, long long bitrate) {
  ordered_json probe = test::sdr_1080p_h264();
  probe["codec"] = codec;
  probe["width"] = probe["display_width"] = width;
  probe["height"] = probe["display_height"] = height;
  probe["bitrate"] = bitrate;
  return probe;
}

// All three switches are written even when false, because a key left out would be taken from the
// live settings once the plan is laid over them.
ordered_json skip_plan(bool hevc, bool low_bitrate, bool same_resolution) {
  ordered_json plan = test::custom_auto_plan();
  plan["skip_if_hevc"] = hevc;
  plan["skip_if_low_bitrate"] = low_bitrate;
  plan["skip_if_same_resolution"] = same_resolution;
  return plan;
}

TEST(SkipRulesTest, EveryConditionThatIsSwitchedOnMustHold) {
  Settings live;
  // A stored plan as the job reads it: laid over the live settings.
  const auto over_live = [&](const ordered_json& plan) {
    // The snapshot is taken at each call from the captured reference, so a later change to the
    // live settings reaches the plans built after it.
    return EncodePlan::from_json(plan, EncodePlan::snapshot(live));
  };
  struct Case {
    const char* name;
    ordered_json probe;
    std::string resolution;
    ordered_json plan;
    bool skip;
  };
  // The bitrate limit is inclusive: 800 kbps is 800000 bits per second, so 800000 skips and 800001
  // does not. An unknown bitrate of 0 must not pass as a low one. "Original" compares the source
  // with its own size, so 640x480 matches, but 0x0 must not.
  const Case cases[] = {
      {"no switch on", source("hevc", 1920, 1080, 1000), "Original", skip_plan(false, false, false),
       false},
      {"hevc", source("hevc", 1920, 1080, 8000000), "Original", skip_plan(true, false, false),
       true},
      {"h265 name", source("h265", 1920, 1080, 8000000), "Original", skip_plan(true, false, false),
       true},
      {"h264 is encoded", source("h264", 1920, 1080, 8000000), "Original",
       skip_plan(true, false, false), false},
      {"one of two conditions fails", source("hevc", 1280, 720, 8000000), "1920x1080",
       skip_plan(true, false, true), false},
      {"both hold", source("hevc", 1280, 720, 8000000), "1280x720", skip_plan(true, false, true),
       true},
      {"same resolution with Original", source("h264", 640, 480, 8000000), "Original",
       skip_plan(false, false, true), true},
      {"no size never matches", source("h264", 0, 0, 8000000), "Original",
       skip_plan(false, false, true), false},
      // Custom/Auto, libx265 at 1280x720: threshold 800 kbps.
      {"low bitrate", source("h264", 1280, 720, 700000), "Original", skip_plan(false, true, false),
       true},
      {"at the threshold", source("h264", 1280, 720, 800000), "Original",
       skip_plan(false, true, false), true},
      {"above the threshold", source("h264", 1280, 720, 800001), "Original",
       skip_plan(false, true, false), false},
      {"unknown bitrate", source("h264", 1280, 720, 0), "Original", skip_plan(false, true, false),
       false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        should_skip_encoding(over_live(c.plan), ProbeRecord::from_json(c.probe), c.resolution),
        c.skip)
        << c.name;

  // With a quality preset the plan carries its rates, and the threshold is its target.
  ordered_json preset = skip_plan(false, true, false);
  preset["video_rate_mode"] = "Custom";
  // The rate is stored as text in kbps: "2400" gives a limit of 2400000 bits per second, which the
  // first source meets exactly and the second exceeds by 100000.
  preset["video_bitrate_kbps"] = "2400";
  EXPECT_TRUE(should_skip_encoding(
      over_live(preset), ProbeRecord::from_json(source("h264", 1920, 1080, 2400000)), "Original"));
  EXPECT_FALSE(should_skip_encoding(
      over_live(preset), ProbeRecord::from_json(source("h264", 1920, 1080, 2500000)), "Original"));

  // The plan's switch decides, whatever the live setting says; a key the plan lacks is the live
  // setting's.
  live.at("skip_if_hevc").set(true);
  EXPECT_FALSE(should_skip_encoding(over_live(skip_plan(false, false, false)),
                                    ProbeRecord::from_json(source("hevc", 1920, 1080, 1)),
                                    "Original"));
  ordered_json bare = skip_plan(false, false, false);
  // Only this key is removed, so the live value of true shows through while the other two switches
  // stay off and add no condition.
  bare.erase("skip_if_hevc");
  EXPECT_TRUE(should_skip_encoding(
      over_live(bare), ProbeRecord::from_json(source("hevc", 1920, 1080, 1)), "Original"));
}

TEST(DurationCheckTest, ExpectedDurationToleranceAndTexts) {
  // An empty duration means the file could not be read. The expected pair holds the verdict and,
  // on failure, the message.
  struct Case {
    const char* name;
    std::optional<double> source, output;
    ordered_json plan;
    std::pair<bool, std::optional<std::string>> expected;
  };
  // Times are in seconds, and an end of 0 means no end.
  const auto trim = [](double start, double end, bool audio_only = false) {
    return ordered_json{{"clip_enabled", true},
                        {"clip_start", start},
                        {"clip_end", end},
                        {"audio_only", audio_only}};
  };
  const std::optional<std::string> valid;
  // The 60-90 trim plans 30 s, so 38 s passes at 8 s over and 41 s fails at 11 s over. For 7200 s
  // the 5% tolerance is 360 s: 6900 is 300 s short and passes, 6800 is 400 s short and fails. A
  // start of 100 without a usable end leaves 600 - 100 = 500 s, and a start of 600 leaves nothing
  // to encode.
  const Case cases[] = {
      {"trim 60-90, 41 s is too long",
       600,
       41,
       trim(60, 90),
       {false, "Output duration validation failed: expected about 00:30, got 00:41"}},
      {"trim 60-90, 38 s is fine", 600, 38, trim(60, 90), {true, valid}},
      {"long source, 5% tolerance", 7200, 6900, ordered_json::object(), {true, valid}},
      {"long source, beyond 5%",
       7200,
       6800,
       ordered_json::object(),
       {false, "Output duration validation failed: expected about 2:00:00, got 1:53:20"}},
      {"no end: to the end of the source", 600, 500, trim(100, 0), {true, valid}},
      {"end before start counts as no end", 600, 500, trim(100, 50), {true, valid}},
      {"negative start counts as 0", 600, 30, trim(-20, 30), {true, valid}},
      {"audio-only ignores the trim", 600, 600, trim(60, 90, true), {true, valid}},
      {"trim switch off",
       600,
       600,
       ordered_json{{"clip_start", 60}, {"clip_end", 90}},
       {true, valid}},
      {"unreadable source",
       std::nullopt,
       30,
       ordered_json::object(),
       {false, "Could not verify the completed output duration"}},
      {"zero output",
       30,
       0.0,
       ordered_json::object(),
       {false, "Could not verify the completed output duration"}},
      {"start at the end of the source",
       600,
       5,
       trim(600, 0),
       {false, "The planned output duration is invalid"}},
  };
  for (const Case& c : cases) {
    const std::map<fs::path, std::optional<double>> durations = {{"src.mkv", c.source},
                                                                 {"out.mp4", c.output}};
    // A path other than the two in the map makes at() throw, so reading an unexpected file fails
    // the test.
    const DurationReader reader = [&](const fs::path& p) { return durations.at(p); };
    EXPECT_EQ(
        validate_encoded_duration(reader, "src.mkv", "out.mp4", EncodePlan::from_json(c.plan)),
        c.expected)
        << c.name;
  }
}

TEST(DurationCheckTest, RealFilesThroughTheProber) {
  test::RecordingHost host;
  // Declaration order matters: the log is built on the queue and host, and the prober on the log,
  // so each must outlive what follows it.
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  MediaProber prober(logs, test::ffprobe_path());
  const fs::path clip = test::media::sdr_h264_aac();
  // The clip serves as both source and output, so the lengths agree whatever they are, and the
  // default plan sets no trim.
  EXPECT_EQ(validate_encoded_duration(prober, clip, clip, EncodePlan()),
            (std::pair<bool, std::optional<std::string>>{true, std::nullopt}));
  EXPECT_EQ(validate_encoded_duration(prober, clip, test::media::not_media(), EncodePlan()).second,
            "Could not verify the completed output duration");
}

}  // namespace
}  // namespace trevana
