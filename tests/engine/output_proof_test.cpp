// The proof an output must give before a delete option acts: the planned frame count as a rule,
// and real encodes of the sources people have (constant and variable frame rates, video starting
// after the audio) through the containers and choices that change how frames are handed on, each
// of which must prove itself whole.
#include "engine/output_proof.h"

#include <gtest/gtest.h>

#include "app/text_util.h"
#include "core/app_core.h"
#include "engine/media_probe.h"
#include "engine/output_checks.h"
#include "engine/plan.h"
#include "support/encode_harness.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Frames every 1/rate seconds from `from` for `count` frames.
std::vector<double> frames(double rate, int count, double from = 0.0) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) times.push_back(from + i / rate);
  return times;
}

TEST(PlannedFrameCount, FollowsHowTheEncodeHandsFramesOn) {
  std::vector<double> mixed = frames(25, 25);  // one second at 25, one at 10 fps
  for (double t : frames(10, 10, 1.0)) mixed.push_back(t);
  struct Case {
    const char* name;
    VideoPackets source;
    FramePlan plan;
    std::optional<long long> planned;
  };
  const Case cases[] = {
      {"copied: every packet, timed or not", {frames(25, 50), 3}, {FrameTiming::Copy}, 53},
      {"passed on", {mixed, 0}, {FrameTiming::Variable}, 35},
      {"passed on in a trim", {frames(25, 100), 0}, {FrameTiming::Variable, {}, {}, 0.5, 1.0}, 25},
      // Slots of a tenth of a second: 0, 0, 1, 1, 1, 2, ... 19, 20 for 60 frames at 30 fps.
      {"passed on at a forced lower rate", {frames(30, 60), 0}, {FrameTiming::Variable, 10.0}, 21},
      {"a forced higher rate repeats nothing", {mixed, 0}, {FrameTiming::Variable, 50.0}, 35},
      {"filled at the output's rate", {mixed, 0}, {FrameTiming::Constant, {}, 20.0}, 39},
      {"filled at a forced rate", {frames(25, 50), 0}, {FrameTiming::Constant, 10.0, 25.0}, 21},
      // Video that starts 0.5 s after the file's start is filled from the start.
      {"filled from the range's start",
       {frames(25, 25, 0.5), 0},
       {FrameTiming::Constant, {}, 20.0},
       30},
      // The trim lasts 1 s from the first frame inside the range, as ffmpeg's input trim does.
      {"trim ends a length after the first frame in it",
       {frames(25, 25, 0.5), 0},
       {FrameTiming::Variable, {}, {}, 0.2, 1.0},
       25},
      {"nothing inside the trim", {frames(25, 25), 0}, {FrameTiming::Variable, {}, {}, 5.0}, 0},
      {"untimed packets cannot be trimmed",
       {frames(25, 20), 1},
       {FrameTiming::Variable, {}, {}, 0.2},
       std::nullopt},
      {"no rate to fill at", {frames(25, 25), 0}, {FrameTiming::Constant}, std::nullopt},
      {"unplanned", {frames(25, 25), 0}, {FrameTiming::Unplanned}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlannedFrames planned = planned_frame_count(c.source, c.plan);
    EXPECT_EQ(planned.frames, c.planned);
    EXPECT_EQ(planned.unknown_because.empty(), c.planned.has_value());
  }
  EXPECT_EQ(frame_tolerance(2), 1);
  EXPECT_EQ(frame_tolerance(150), 2);
  EXPECT_EQ(frame_rate_value("30000/1001").value_or(0), 30000.0 / 1001);
  EXPECT_EQ(frame_rate_value("29.97"), 29.97);
  EXPECT_FALSE(frame_rate_value("0/0"));
  EXPECT_FALSE(frame_rate_value("Original"));
}

class OutputProofEncodes : public ::testing::Test {
 protected:
  test::TempDir config{"trevana_proof_cfg"};
  test::TempDir work{"trevana_proof_work"};
  test::RecordingHost host;
  std::unique_ptr<AppCore> core;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    core = std::make_unique<AppCore>(host, AppCore::Options{test::install_dir()});
  }
  void TearDown() override { core.reset(); }

  // A source of two seconds at 160x120 with audio, from a lavfi picture filter chain.
  fs::path source(const std::string& name, const std::string& video_filters,
                  const std::vector<std::string>& extra = {}) {
    const fs::path path = work / name;
    std::vector<std::string> args = {
        "-f",      "lavfi",       "-i",       "testsrc2=size=160x120:rate=25:duration=2",
        "-f",      "lavfi",       "-i",       "sine=duration=2.5",
        "-vf",     video_filters, "-c:v",     "libx264",
        "-preset", "ultrafast",   "-pix_fmt", "yuv420p",
        "-c:a",    "aac",         "-shortest"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path_to_utf8(path));
    EXPECT_TRUE(test::run_ffmpeg(args));
    return path;
  }

  OutputProof encode_and_prove(const fs::path& src, const json& changes) {
    json plan = snapshot_plan(core->settings);
    plan["quality_preset"] = "Custom";
    plan["encoder"] = "libx264";
    plan["preset"] = "ultrafast";
    for (auto it = changes.begin(); it != changes.end(); ++it) plan[it.key()] = it.value();
    test::EncodeJobRun job(*core, path_to_utf8(src), path_to_utf8(work / "out"), plan);
    const test::EncodeJobOutcome o = job.finish();
    EXPECT_TRUE(o.result.is_encoded()) << o.failure;
    if (!o.result.is_encoded()) return {};
    const EncodePlan typed = EncodePlan::from_json(plan);
    const FinishedOutputCheck check =
        check_finished_output(*core->prober, core->ffmpeg_path, src, o.result, typed);
    EXPECT_TRUE(check.valid) << check.rejection.value_or("");
    const OutputProof proof = prove_finished_output(core->logs, *core->prober, core->ffmpeg_path,
                                                    src, o.result, check, typed, {});
    fs::remove(*o.result.output_path);
    return proof;
  }
};

TEST_F(OutputProofEncodes, OutputsOfEveryKindProveThemselvesWhole) {
  // Constant 25 fps; variable (25 fps for a second, then 10); video starting half a second after
  // the audio in MPEG-TS, as camcorders write it.
  const fs::path constant = source("constant.mp4", "null");
  const fs::path variable =
      source("variable.mkv", "select='lt(t,1)+gte(t,1)*lt(mod(n,5),2)'", {"-fps_mode", "vfr"});
  const fs::path delayed = source("delayed.ts", "setpts=PTS+0.5/TB", {"-f", "mpegts"});
  struct Case {
    const char* name;
    fs::path src;
    json changes;
  };
  const json trim = {{"clip_enabled", true}, {"clip_start", 0.5}, {"clip_end", 1.5}};
  auto with = [](json base, const json& more) {
    for (auto it = more.begin(); it != more.end(); ++it) base[it.key()] = it.value();
    return base;
  };
  const Case cases[] = {
      {"constant into mp4", constant, {{"output_format", "mp4"}}},
      {"constant into mkv at 24 fps", constant, {{"output_format", "mkv"}, {"framerate", "24"}}},
      {"constant trimmed into mov", constant, with(trim, {{"output_format", "mov"}})},
      {"variable into mp4", variable, {{"output_format", "mp4"}}},
      {"variable into mkv", variable, {{"output_format", "mkv"}}},
      {"variable trimmed into mkv", variable, with(trim, {{"output_format", "mkv"}})},
      {"variable into mp4 at 30 fps", variable, {{"output_format", "mp4"}, {"framerate", "30"}}},
      {"delayed video into mp4", delayed, {{"output_format", "mp4"}}},
      {"delayed video trimmed into mkv", delayed, with(trim, {{"output_format", "mkv"}})},
      {"audio-only copy", variable, {{"output_format", "mkv"}, {"audio_only", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputProof proof = encode_and_prove(c.src, c.changes);
    EXPECT_TRUE(proof.proven) << proof.text();
    EXPECT_EQ(proof.facts.size(), 3u) << ::testing::PrintToString(proof.facts);
  }
}

}  // namespace
}  // namespace trevana
