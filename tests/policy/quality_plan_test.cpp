/*
 * These tests pin how an output video bitrate, in kbit/s, is derived from a probed source. A
 * matrix gives a base rate for the output size and preset, which frame rate and encoder speed turn
 * into the profile rate. The estimated source rate, scaled for codec and size, gives a ceiling,
 * and the lower of the two becomes the bitrate unless the ceiling is 0, which means unknown.
 * maxrate and bufsize then follow from that bitrate. compute_quality_plan returns this as a struct
 * and resolve_quality_plan as JSON, and the last test feeds the source estimate with real ffprobe
 * output.
 */
#include "policy/quality_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/process.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using nlohmann::ordered_json;

// stderr is kept apart because the caller parses the captured output as JSON, and the timeout ends
// a probe that hangs.
RunOptions probe_options() {
  RunOptions options;
  options.process.stderr_mode = StderrMode::Separate;
  options.timeout = std::chrono::seconds(30);
  return options;
}

// Builds a source whose shown size equals its coded size. The total bitrate stays 0, so the source
// estimate rests on video_bps alone, and a video_bps of 0 makes the source rate unknown.
ProbeRecord source(int width, int height, const std::string& codec, long long video_bps,
                   double fps) {
  return ProbeRecord::from_json({{"codec", codec},
                                 {"width", width},
                                 {"height", height},
                                 {"display_width", width},
                                 {"display_height", height},
                                 {"bitrate", 0},
                                 {"video_bitrate", video_bps},
                                 {"fps", fps}});
}

TEST(NvencMatrixBitrate, TiersInterpolationAndSmallFrames) {
  struct Case {
    int width, height;
    std::string_view preset;
    long long kbps;
    std::string_view label;
  };
  // A frame is rated by the larger of its height and width * 9 / 16: 3840x1600 counts as 2160,
  // while 1920x1200 counts as 1200. Sizes between two rows get a rate between theirs, so 562 lies
  // between 900 at 480 and 1800 at 720. Below 480 the rate shrinks with the height: for 180 the
  // factor would be 0.375^1.5 = 0.23, so the floor of 0.25 applies.
  const Case cases[] = {
      {1920, 1080, "Balanced", 4500, "1080p"},
      {2560, 1440, "High Quality", 10000, "1440p"},
      {640, 480, "Balanced", 900, "480p"},
      {854, 480, "Balanced", 900, "480p interpolated"},  // 854 * 9 / 16 = 480.375
      {3840, 1600, "Balanced", 15000, "2160p"},          // wider than 16:9: rated by its width
      {1280, 544, "Balanced", 1800, "720p"},
      {1000, 562, "Balanced", 1200, "562p interpolated"},  // 562.5 rounds to the even 562
      {1920, 1200, "Balanced", 5500, "1200p interpolated"},
      {640, 360, "Balanced", 600, "480p"},             // 900 * 0.75^1.5 = 584.6
      {320, 180, "Maximum Compression", 100, "480p"},  // factor floored at 0.25, rate at 100
      {7680, 4320, "Maximum Quality", 90000, "8K"},
      {15360, 8640, "Space Saver", 30000, "8K"},
      {0, 1080, "Balanced", 4500, "1080p"},   // unknown size rates as 1080
      {1920, 1080, "Custom", 4500, "1080p"},  // no column: Balanced
  };
  for (const Case& c : cases) {
    const MatrixRate rate = nvenc_matrix_bitrate(c.width, c.height, c.preset);
    EXPECT_EQ(rate.kbps, c.kbps) << c.width << "x" << c.height << " " << c.preset;
    EXPECT_EQ(rate.label, c.label) << c.width << "x" << c.height << " " << c.preset;
  }
}

TEST(EstimatedSourceVideoBitrate, FromVideoRateOrTotalLessAudio) {
  struct Case {
    const char* name;
    ordered_json record;
    long long kbps;
  };
  // One rate is text and the other a number, and both must count: 192000 + 640000 = 832000, which
  // leaves 4168000 of a 5000000 total.
  const ordered_json two_audio = ordered_json::array(
      {ordered_json{{"bit_rate", "192000"}}, ordered_json{{"bit_rate", 640000}}});
  // A video rate wins over the total. Without one, the known audio rates are subtracted; if none
  // is readable, 94% of the total is taken, so 5000000 gives 4700. A negative remainder becomes 0,
  // the same value as for an unknown rate.
  const Case cases[] = {
      {"video rate", {{"video_bitrate", 8000000}}, 8000},
      {"video rate rounds down", {{"video_bitrate", 8000999}}, 8000},
      {"total less audio", {{"bitrate", 5000000}, {"audio_streams", two_audio}}, 4168},
      {"94% without audio rates",
       {{"bitrate", 5000000}, {"audio_streams", ordered_json::array()}},
       4700},
      {"unreadable and negative audio rates",
       {{"bitrate", 5000000},
        {"audio_streams", ordered_json::array({ordered_json{{"bit_rate", "N/A"}},
                                               ordered_json{{"bit_rate", -5}}, 7})}},
       4700},
      {"quick record bitrate_k", {{"bitrate", 0}, {"bitrate_k", 5000}}, 4700},
      {"quick record without rate", {{"bitrate", 0}, {"bitrate_k", "?"}}, 0},
      {"numeric text", {{"video_bitrate", "abc"}, {"bitrate", "5000000"}}, 4700},
      {"audio above total", {{"bitrate", 100000}, {"audio_streams", two_audio}}, 0},
      {"empty record", ordered_json::object(), 0},
      {"not a record", ordered_json(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimated_source_video_bitrate_kbps(ProbeRecord::from_json(c.record)), c.kbps)
        << c.name;
  }
}

TEST(QualityPlan, DerivesRatesFromMatrixFrameRateSpeedAndSourceCap) {
  struct Case {
    const char* name;
    ProbeRecord record;
    std::string_view quality, resolution, encoder, speed;
    long long matrix, profile, ceiling, bitrate, maxrate, bufsize;
    std::string_view resolution_class, effective_speed;
  };
  // Worked for the 60 fps downscale: the profile is 5850 * sqrt(60 / 30) * 0.93 for p7 = 7694,
  // rounded to 7700. The ceiling is 40000 * 0.5^1.5 for half the height = 14142, cut to 14100, so
  // the profile wins. An H.264 source counts at 0.8 of its rate, so 3000 caps at 2400, while HEVC
  // counts in full. bufsize is twice maxrate in each case.
  const Case cases[] = {
      {"1080p H.264 at 30 fps", source(1920, 1080, "h264", 8000000, 30), "Balanced", "Original",
       "hevc_nvenc", "Auto", 4500, 4500, 6400, 4500, 7750, 15500, "1080p", "p5"},
      {"23.976 fps, capped by a thin source", source(1920, 1080, "h264", 3000000, 23.976),
       "Balanced", "Original", "hevc_nvenc", "Auto", 4500, 4000, 2400, 2400, 4150, 8300, "1080p",
       "p5"},
      {"4K HEVC downscaled at 60 fps", source(3840, 2160, "hevc", 40000000, 60), "High Quality",
       "1920x1080", "hevc_nvenc", "p7", 5850, 7700, 14100, 7700, 12900, 25800, "1080p", "p7"},
      // 1500 * 1.75 = 2625 is exactly 52.5 fifties, which rounds to 52.
      {"maxrate tie rounds to even", source(1920, 1080, "hevc", 1500000, 30), "Maximum Compression",
       "Original", "hevc_nvenc", "Auto", 2000, 1900, 1500, 1500, 2600, 5200, "1080p", "p6"},
      {"unknown source rate: no cap", source(1920, 1080, "h264", 0, 30), "Balanced", "Original",
       "libx265", "slow", 4500, 4300, 0, 4300, 7400, 14800, "1080p", "slow"},
      // 1500 * 0.65 / 50 = 19.5 fifties: truncated to 950, where rounding would give 1000.
      {"MPEG-2 source: codec factor and truncated cap", source(720, 576, "mpeg2video", 1500000, 25),
       "Balanced", "Original", "hevc_nvenc", "Auto", 1250, 1150, 950, 950, 1650, 3300,
       "576p interpolated", "p5"},
  };
  for (const Case& c : cases) {
    const auto plan =
        compute_quality_plan(c.record, c.quality, c.resolution, true, c.encoder, c.speed);
    // The plan is optional, so it must be known to exist before it is dereferenced.
    ASSERT_TRUE(plan.has_value()) << c.name;
    EXPECT_EQ(plan->matrix_bitrate, c.matrix) << c.name;
    EXPECT_EQ(plan->profile_bitrate, c.profile) << c.name;
    EXPECT_EQ(plan->source_ceiling, c.ceiling) << c.name;
    EXPECT_EQ(plan->bitrate, c.bitrate) << c.name;
    EXPECT_EQ(plan->maxrate, c.maxrate) << c.name;
    EXPECT_EQ(plan->bufsize, c.bufsize) << c.name;
    EXPECT_EQ(plan->resolution_class, c.resolution_class) << c.name;
    EXPECT_EQ(plan->effective_speed, c.effective_speed) << c.name;
  }
}

TEST(QualityPlan, MappingCarriesPresetFieldsThenDerivedKeys) {
  // Same input as the 4K downscale case above, so the derived rates must agree with the struct
  // form.
  const ordered_json plan =
      resolve_quality_plan(source(3840, 2160, "hevc", 40000000, 60), "High Quality", "1920x1080",
                           true, "hevc_nvenc", "p7");
  // The keys are gathered in insertion order, so the comparison fails on a moved key as well as on
  // a missing or extra one.
  std::vector<std::string> keys;
  for (const auto& item : plan.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"x265_crf", "nvenc", "multipass", "lookahead", "aq",
                                      "maxrate_factor", "bitrate", "maxrate", "bufsize",
                                      "matrix_bitrate", "profile_bitrate", "source_ceiling",
                                      "resolution_class", "effective_speed", "speed_multiplier"}));
  EXPECT_EQ(plan["x265_crf"], 18);
  // The preset's own column stays p6 although p7 was selected; the selection acts through
  // speed_multiplier, 0.93 for p7.
  EXPECT_EQ(plan["nvenc"], "p6");
  EXPECT_EQ(plan["multipass"], "qres");
  EXPECT_EQ(plan["lookahead"], 24);
  EXPECT_EQ(plan["aq"], true);
  // The library compares integers and floats by value, so 7700.0 would pass the next check; the
  // type needs its own.
  EXPECT_TRUE(plan["bitrate"].is_number_integer());
  EXPECT_EQ(plan["bitrate"], 7700);
  EXPECT_DOUBLE_EQ(plan["speed_multiplier"].get<double>(), 0.93);

  // A name without a preset gives an empty object, with no derived keys either.
  EXPECT_EQ(resolve_quality_plan(source(1920, 1080, "h264", 8000000, 30), "Custom"),
            ordered_json::object());
}

TEST(QualityPlan, QuickRecordWithMissingValuesFallsBackToDefaults) {
  // A quick record of an older version: no display size, no fps, bitrate_k "?".
  const ordered_json quick = {{"codec", "h264"}, {"width", 1280},    {"height", 720},
                              {"bitrate", 0},    {"bitrate_k", "?"}, {"fps", 0}};
  const auto plan = compute_quality_plan(ProbeRecord::from_json(quick), "Balanced");
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->resolution_class, "720p");  // coded size used as the output size
  EXPECT_EQ(plan->profile_bitrate, 1800);     // fps 0 counts as 30
  // Neither bitrate nor bitrate_k is usable. The resulting 0 must not enter the minimum, or the
  // bitrate below would be 0 instead of 1800.
  EXPECT_EQ(plan->source_ceiling, 0);
  EXPECT_EQ(plan->bitrate, 1800);

  // Even a record with nothing in it gets a plan, since size and frame rate both have defaults.
  const auto empty = compute_quality_plan(ProbeRecord{}, "Space Saver");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->matrix_bitrate, 3000);  // unknown size rates as 1080
  EXPECT_EQ(empty->bitrate, 3000);
}

// ffprobe prints stream bit rates as text; the estimate must count them.
TEST(EstimatedSourceVideoBitrate, CountsAudioRatesAsFfprobePrintsThem) {
  const auto clip = test::media::sdr_h264_aac();
  const ProcessResult probe =
      run_process({test::ffprobe_path().string(), "-v", "quiet", "-print_format", "json",
                   "-show_format", "-show_streams", clip.string()},
                  probe_options());
  ASSERT_TRUE(probe.ok()) << probe.start_error;
  const ordered_json raw = ordered_json::parse(probe.output);

  // video_bitrate is left out so that the estimate has to work from the total less the audio.
  ordered_json record = {{"bitrate", std::stoll(raw["format"]["bit_rate"].get<std::string>())},
                         {"audio_streams", ordered_json::array()}};
  long long audio_bps = 0;
  for (const auto& stream : raw["streams"]) {
    if (stream["codec_type"] == "audio") {
      // Guards the premise of the test: with numeric rates the text path would go unchecked.
      ASSERT_TRUE(stream["bit_rate"].is_string());
      audio_bps += std::stoll(stream["bit_rate"].get<std::string>());
      // The stream goes in unchanged, so the estimate meets the rate exactly as ffprobe printed
      // it.
      record["audio_streams"].push_back(stream);
    }
  }
  // With no audio rate the estimate would switch to 94% of the total, and the subtraction below
  // would not apply.
  ASSERT_GT(audio_bps, 0);
  // Subtract first and divide last: rounding each rate down to kbit/s beforehand could shift the
  // result by one.
  EXPECT_EQ(estimated_source_video_bitrate_kbps(ProbeRecord::from_json(record)),
            (record["bitrate"].get<long long>() - audio_bps) / 1000);
}

}  // namespace
}  // namespace trevana
