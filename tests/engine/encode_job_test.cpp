// The encode job end to end with the real ffmpeg and ffprobe on generated clips.
#include "engine/encode_job.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "app/encode_thread_context.h"
#include "app/text_util.h"
#include "core/app_core.h"
#include "engine/output_checks.h"
#include "engine/plan.h"
#include "support/encode_harness.h"
#include "support/https_test_server.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
namespace media = test::media;

using Outcome = test::EncodeJobOutcome;
using test::proc_state;

// Runs encode jobs against a fresh core and then judges them by the finished file, the status
// lines and what is left on disk. A test lays its changes over a settings snapshot, starts a job
// with that plan and an output folder, and collects the outcome through finish(). Tests that
// pause, stop or shut down act on the core from the test thread while the job is still running, so
// they first wait for the ffmpeg child. The core and the recording host live for one whole test,
// so counters and status lines add up over its encodes. A derived fixture swaps the installation
// folder to make CUDA runs fail.
class EncodeJobTest : public ::testing::Test {
 protected:
  // SetUp exports this path as XDG_CONFIG_HOME before it builds the core. Keep that order, or the
  // core would be constructed under the previous value.
  test::TempDir config{"trevana_cfg"};
  test::TempDir work{"trevana_work"};
  test::RecordingHost host;
  std::unique_ptr<AppCore> core;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // install_folder() is virtual and is called here rather than in a constructor, where the
    // override of a derived fixture would not be reached yet. It runs once per test, so an
    // override may also create files.
    core = std::make_unique<AppCore>(host, AppCore::Options{install_folder()});
  }
  // The core goes here, not in the destructor: members of a derived fixture, such as its
  // installation folder, are destroyed before the members of this class and would vanish under a
  // live core.
  void TearDown() override { core.reset(); }

  virtual fs::path install_folder() { return test::install_dir(); }

  // The plan of the current settings with some keys changed.
  json plan_with(const json& changes = json::object()) {
    // Each call takes a new snapshot, so a test's changes stay in its own plan and do not reach
    // core->settings or a later plan.
    json plan = snapshot_plan(core->settings);
    // Replaces whole top-level values and adds keys the snapshot lacks; a nested object in
    // `changes` is not merged with the old one.
    for (auto it = changes.begin(); it != changes.end(); ++it) plan[it.key()] = it.value();
    return plan;
  }

  // Starts the job on a worker thread, as the queue does; the test thread serves the UI queue.
  test::EncodeJobRun start(const fs::path& src, const std::string& dest, json plan) {
    return test::EncodeJobRun(*core, path_to_utf8(src), dest, std::move(plan));
  }

  // `done` is evaluated on the test thread while the job runs on its worker, so it should only
  // look at things that can be read from outside, such as a process state or a folder.
  template <class Pred>
  void pump_until(Pred done, std::chrono::seconds limit = 300s) {
    test::serve_ui_until(*core, done, limit);
  }

  Outcome finish(test::EncodeJobRun& job) { return job.finish(); }

  // Encodes into `dest` (work/out unless given; "" means next to the source).
  Outcome encode(const fs::path& src, json plan, std::optional<std::string> dest = std::nullopt) {
    // Two encodes of the same source without a `dest` share work/out, and the second would be
    // skipped if the output name is the same. Tests that encode a source repeatedly therefore name
    // a folder for the later runs.
    auto job = start(src, dest ? *dest : path_to_utf8(work.path() / "out"), std::move(plan));
    return finish(job);
  }

  json probe(const fs::path& file) { return core->prober->ffprobe_info(file).to_json(); }

  // Searches for a substring in everything recorded so far, so a match may stem from an earlier
  // encode of the same test. Clear host.status_lines first where that matters.
  bool logged(const std::string& part) const {
    for (const auto& line : host.status_lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // Files in a folder whose names start with "." (the hidden partial and base files).
  static std::vector<std::string> hidden_files(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error code a folder that does not exist gives an empty list instead of an
    // exception. A test can thus poll before the job has created its output folder, but an empty
    // result alone does not prove that the folder exists.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().filename().string().rfind('.', 0) == 0) names.push_back(e.path().filename());
    return names;
  }

  // Waits for this program's ffmpeg child to start and returns its pid.
  long wait_for_child() { return test::wait_for_child_with(*core, "-progress"); }
};

TEST_F(EncodeJobTest, DefaultSettingsGiveHevcInMp4WithTheAudioCopied) {
  // The source gets a folder of its own because the output folder is derived from it: "show"
  // becomes the sibling "show_converted", still inside `work` and removed with it.
  const fs::path src = work / "show" / "ep1.mp4";
  fs::create_directories(src.parent_path());
  fs::copy_file(media::sdr_h264_aac(1920, 1080, 1.0), src);
  const json plan = plan_with();

  // Without a destination the output goes to a sibling folder with the suffix.
  auto job = start(src, "", plan);
  const Outcome o = finish(job);
  const fs::path expected = work / "show_converted" / "ep1.mp4";
  ASSERT_TRUE(o.result.is_encoded()) << o.failure;
  EXPECT_EQ(path_from_utf8(*o.result.output_path), expected);
  const json out = probe(expected);
  EXPECT_EQ(out["codec"], "hevc");
  // ffprobe reports the MP4 family as a comma-separated list of names, hence a search instead of a
  // comparison.
  EXPECT_NE(out["format"].get<std::string>().find("mp4"), std::string::npos);
  ASSERT_EQ(out["audio_streams"].size(), 1u);
  EXPECT_EQ(out["audio_streams"][0]["codec_name"], "aac");
  // The validation gets the same plan as the job, so the output is measured against the settings
  // it was made with.
  EXPECT_EQ(
      validate_encoded_duration(*core->prober, src, expected, EncodePlan::from_json(plan)).first,
      true);
  EXPECT_TRUE(hidden_files(expected.parent_path()).empty());
  EXPECT_TRUE(logged("🎬 Now encoding: ep1.mp4"));
  // The finished encode left 100 % in the registry before it was unregistered.
  EXPECT_TRUE(core->progress->active_encodes().empty());
}

TEST_F(EncodeJobTest, Hdr10SourceKeepsTenBitsAndItsStaticMetadata) {
  const Outcome o = encode(media::hdr10_hevc(), plan_with({{"output_format", "mkv"}}));
  ASSERT_TRUE(o.result.is_encoded()) << o.failure;
  const json out = probe(path_from_utf8(*o.result.output_path));
  EXPECT_EQ(out["bit_depth"], 10);
  EXPECT_EQ(out["color_primaries"], "bt2020");
  EXPECT_EQ(out["color_transfer"], "smpte2084");
  EXPECT_EQ(out["hdr_type"], "hdr10");
  EXPECT_EQ(out["has_mastering_display"], true);
  // Exact light levels, not just their presence: metadata filled in with other values would fail
  // here.
  EXPECT_EQ(out["max_cll"], 1000);
  EXPECT_EQ(out["max_fall"], 400);
}

TEST_F(EncodeJobTest, SdrSourceIsExpandedToTenBitHdr10) {
  // The source is plain SDR H.264, so the ten bits, the BT.2020 primaries and the PQ transfer
  // checked below can only come from the conversion.
  const Outcome o = encode(media::sdr_h264_aac(320, 240, 1.0), plan_with({{"sdr_to_hdr10", true}}));
  ASSERT_TRUE(o.result.is_encoded()) << o.failure;
  const json out = probe(path_from_utf8(*o.result.output_path));
  EXPECT_EQ(out["codec"], "hevc");
  EXPECT_EQ(out["bit_depth"], 10);
  EXPECT_EQ(out["color_primaries"], "bt2020");
  EXPECT_EQ(out["color_transfer"], "smpte2084");
  EXPECT_EQ(out["hdr_type"], "hdr10");
  EXPECT_TRUE(logged("expanding SDR BT.709 into a 10-bit BT.2020/PQ HDR10 presentation."));
}

TEST_F(EncodeJobTest, TenBitH264WithLibx264IsEncodedWithLibx265) {
  // The plan asks for libx264 and the output is still expected to be HEVC: the signal of the
  // source outranks the chosen encoder, and the status line tells the user about the switch.
  const Outcome o = encode(media::h264_10bit(), plan_with({{"encoder", "libx264"}}));
  ASSERT_TRUE(o.result.is_encoded()) << o.failure;
  const json out = probe(path_from_utf8(*o.result.output_path));
  EXPECT_EQ(out["codec"], "hevc");
  EXPECT_EQ(out["bit_depth"], 10);
  EXPECT_TRUE(logged("🎨 Using libx265 to preserve the source's 10-bit/HDR signal."));
}

TEST_F(EncodeJobTest, AudioPoliciesDecidePerTrack) {
  // Two AAC tracks: mono and 5.1.
  const fs::path src = media::subtitles_chapters_mkv();
  const AttemptPlan compact_plan{ItemPlan::from_json(plan_with({{"audio_policy", "Compact"}}))};
  const PlannedEncode compact =
      core->engine->preview_command(path_to_utf8(src), path_to_utf8(work / "a"), &compact_plan);
  // std::search wants these eight arguments side by side in this order, so each track's bitrate
  // must directly follow its codec. The mono track gets 128k and the six-channel track 256k.
  const std::vector<std::string> expected = {"-c:a:0", "aac", "-b:a:0", "128k",
                                             "-c:a:1", "aac", "-b:a:1", "256k"};
  EXPECT_NE(
      std::search(compact.command.begin(), compact.command.end(), expected.begin(), expected.end()),
      compact.command.end());

  const Outcome o = encode(src, plan_with({{"audio_policy", "Compact"}, {"output_format", "mkv"}}));
  ASSERT_TRUE(o.result.is_encoded()) << o.failure;
  json out = probe(path_from_utf8(*o.result.output_path));
  ASSERT_EQ(out["audio_streams"].size(), 2u);
  // Compact lowers the bitrate but must not downmix: the tracks keep their 1 and 6 channels, in
  // source order.
  EXPECT_EQ(out["audio_streams"][0]["channels"], 1);
  EXPECT_EQ(out["audio_streams"][1]["channels"], 6);

  // Compatible into mp4 copies AAC tracks as they are.
  const Outcome copied =
      encode(src, plan_with({{"audio_policy", "Compatible"}}), path_to_utf8(work / "b"));
  ASSERT_TRUE(copied.result.is_encoded()) << copied.failure;
  out = probe(path_from_utf8(*copied.result.output_path));
  ASSERT_EQ(out["audio_streams"].size(), 2u);
  EXPECT_EQ(out["audio_streams"][1]["channels"], 6);
  EXPECT_EQ(out["audio_streams"][1]["codec_name"], "aac");
}

TEST_F(EncodeJobTest, TextSubtitlesBecomeMovTextAndImageSubtitlesStayOutOfMp4) {
  const fs::path src = media::pgs_subtitles_mkv();
  // Guards the checks below: a single subtitle stream in the MP4 shows that one was left out only
  // if the source really has two.
  ASSERT_EQ(probe(src)["subtitle_streams"].size(), 2u);

  const Outcome mp4 = encode(src, plan_with(), path_to_utf8(work / "mp4"));
  ASSERT_TRUE(mp4.result.is_encoded()) << mp4.failure;
  json out = probe(path_from_utf8(*mp4.result.output_path));
  ASSERT_EQ(out["subtitle_streams"].size(), 1u);
  EXPECT_EQ(out["subtitle_streams"][0]["codec_name"], "mov_text");

  const Outcome mkv =
      encode(src, plan_with({{"output_format", "mkv"}}), path_to_utf8(work / "mkv"));
  ASSERT_TRUE(mkv.result.is_encoded()) << mkv.failure;
  out = probe(path_from_utf8(*mkv.result.output_path));
  // Matroska takes both kinds, so nothing is dropped and the order stays: the image track first,
  // then the text track.
  ASSERT_EQ(out["subtitle_streams"].size(), 2u);
  EXPECT_EQ(out["subtitle_streams"][0]["codec_name"], "hdmv_pgs_subtitle");
  EXPECT_EQ(out["subtitle_streams"][1]["codec_name"], "subrip");
}

TEST_F(EncodeJobTest, AudioOnlyKeepsTheSourceContainerAndNeverOverwritesTheSource) {
  // The upper-case extension is deliberate: the output name must keep it as written, giving
  // "song_audio.MKV".
  const fs::path src = work / "a" / "song.MKV";
  fs::create_directories(src.parent_path());
  fs::copy_file(media::subtitles_chapters_mkv(), src);
  // Taken before the encode, as the output lands in the folder of the source; a changed size
  // afterwards would mean the source was written to.
  const auto size_before = fs::file_size(src);
  // Output next to the source: it would be the source itself, so it gets "_audio".
  const Outcome o = encode(src,
                           plan_with({{"audio_only", true},
                                      {"append_folder", false},
                                      {"audio_policy", "Custom"},
                                      {"audio_codec", "mp3"},
                                      {"skip_if_hevc", true},
                                      {"skip_if_same_resolution", true}}),
                           std::string());
  ASSERT_TRUE(o.result.is_encoded()) << o.failure;
  EXPECT_EQ(path_from_utf8(*o.result.output_path), work / "a" / "song_audio.MKV");
  EXPECT_EQ(fs::file_size(src), size_before);
  EXPECT_TRUE(
      logged("🎧 Audio-only output renamed to avoid overwriting its source: song_audio.MKV"));
  const json out = probe(work / "a" / "song_audio.MKV");
  EXPECT_NE(out["format"].get<std::string>().find("matroska"), std::string::npos);
  // The container, video, subtitles and chapters come through from the source; only the audio
  // follows the Custom policy and turns into mp3.
  EXPECT_EQ(out["codec"], "h264");  // video copied
  EXPECT_EQ(out["audio_streams"][0]["codec_name"], "mp3");
  EXPECT_EQ(out["subtitle_streams"].size(), 2u);
  EXPECT_EQ(out["has_chapters"], true);
}

TEST_F(EncodeJobTest, TrimOneToTwoSecondsGivesOneSecondThatPassesValidation) {
  const fs::path src = media::sdr_h264_aac(320, 240, 3.0);
  // The numbers tell mistakes apart: 2.0 - 1.0 gives 1 second, an ignored trim would give 3, and
  // an end taken as a length would give 2. The tolerance of 0.2 excludes both.
  const json plan = plan_with({{"clip_enabled", true}, {"clip_start", 1.0}, {"clip_end", 2.0}});
  const Outcome o = encode(src, plan);
  ASSERT_TRUE(o.result.is_encoded()) << o.failure;
  const auto duration = core->prober->get_video_duration(path_from_utf8(*o.result.output_path));
  ASSERT_TRUE(duration);
  EXPECT_NEAR(*duration, 1.0, 0.2);
  const auto [valid, reason] = validate_encoded_duration(
      *core->prober, src, path_from_utf8(*o.result.output_path), EncodePlan::from_json(plan));
  // The source lasts 3 seconds and the output about 1, so this passes only if the validation takes
  // the clip range of the plan into account.
  EXPECT_TRUE(valid) << reason.value_or("");
}

TEST_F(EncodeJobTest, SkipRulesExistingOutputAndForceRun) {
  const fs::path hevc = media::hdr10_hevc();
  const Outcome skipped = encode(hevc, plan_with({{"skip_if_hevc", true}}));
  EXPECT_TRUE(skipped.result.is_skipped());
  EXPECT_EQ(core->statistics.skipped_files, 1);
  EXPECT_TRUE(logged("⏭ Skipping hdr10.mkv – matches all selected skip conditions"));
  EXPECT_NE(host.history.find("hdr10.mkv: ⏭ Skipped ("), std::string::npos);

  const fs::path src = media::sdr_h264_aac(320, 240, 1.0);
  const std::string dest = path_to_utf8(work / "exists");
  // Creates the output that the rest of the test runs into; the next three runs use the same
  // source and `dest` and so aim at the same file.
  const Outcome first = encode(src, plan_with(), dest);
  ASSERT_TRUE(first.result.is_encoded()) << first.failure;
  const fs::path output = path_from_utf8(*first.result.output_path);
  // The text marks the file: any later write to it shows. It is not a video either, so the skip
  // below rests on the file being there, not on its content.
  test::write_file(output, "stale");

  const Outcome again = encode(src, plan_with(), dest);
  EXPECT_TRUE(again.result.is_skipped());
  EXPECT_TRUE(logged("– output exists: " + path_to_utf8(output)));
  EXPECT_EQ(test::read_file(output), "stale");
  EXPECT_EQ(core->statistics.skipped_files, 1);  // the existing-output rule counts nothing

  // A forced run that fails keeps the file it would have replaced (it may be the user's own).
  const Outcome failed_force = encode(
      src,
      plan_with(
          {{"_force_run_once", true}, {"quality_preset", "Custom"}, {"preset", "nosuchpreset"}}),
      dest);
  // This run has to come before the successful forced one, since it needs "stale" still in place
  // to show that a failure leaves the old file alone.
  EXPECT_EQ(failed_force.result.outcome, EncodeOutcome::failed);
  EXPECT_EQ(test::read_file(output), "stale");
  EXPECT_TRUE(hidden_files(output.parent_path()).empty());

  const Outcome forced = encode(src, plan_with({{"_force_run_once", true}}), dest);
  ASSERT_TRUE(forced.result.is_encoded()) << forced.failure;
  EXPECT_TRUE(logged("⚡ Force Run will replace the existing output once the new one is complete: " +
                     path_to_utf8(output)));
  // "stale" has no codec to probe, so this also proves that the old file was replaced.
  EXPECT_EQ(probe(output)["codec"], "hevc");
}

// Every output name the file system takes works, however little room it leaves for the hidden
// file written first.
TEST_F(EncodeJobTest, OutputNamesNearTheFileSystemLimitEncode) {
  std::string stem;
  // With ".mp4" the name has 249 + 4 = 253 bytes. Common Linux file systems allow 255, which
  // leaves 2 for a hidden name built from it, too few for a leading dot plus a longer suffix.
  for (int i = 0; i < 83; ++i) stem += "\xE6\x97\xA5";  // 83 x "日": 249 bytes
  const fs::path src = work / path_from_utf8(stem + ".mp4");
  fs::copy_file(media::sdr_h264_aac(320, 240, 1.0), src);
  const fs::path dest = work / "long";
  const Outcome o = encode(src, plan_with({{"quality_preset", "Custom"}}), path_to_utf8(dest));
  ASSERT_TRUE(o.result.is_encoded()) << o.failure;
  EXPECT_EQ(path_from_utf8(*o.result.output_path), dest / path_from_utf8(stem + ".mp4"));
  EXPECT_TRUE(hidden_files(dest).empty());
}

TEST_F(EncodeJobTest, PauseStopsTheChildAndResumeFinishesTheEncode) {
  // Twelve seconds of video with a slow preset keep ffmpeg busy long enough to be caught in the
  // middle of its work; a short clip could finish before the pause arrives.
  const fs::path src = media::sdr_h264_long(12.0, 640, 360);
  auto job = start(src, path_to_utf8(work / "p"),
                   plan_with({{"preset", "slow"}, {"quality_preset", "Custom"}}));
  const long pid = wait_for_child();
  core->flags.paused = true;
  // 'T' is the state Linux shows for a process stopped by a signal. The flag is only a request, so
  // the test has to wait until the job has acted on it.
  pump_until([&] { return proc_state(pid) == 'T'; }, 30s);
  EXPECT_EQ(proc_state(pid), 'T');
  // A job that wakes the child again during the pause would pass the first check; the delay gives
  // that time to show.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(proc_state(pid), 'T');  // stays stopped while paused
  // Must come before finish(): a stopped child makes no progress, so the job could not complete.
  core->flags.paused = false;
  const Outcome o = finish(job);
  ASSERT_TRUE(o.result.is_encoded()) << o.failure;
  EXPECT_EQ(probe(path_from_utf8(*o.result.output_path))["codec"], "hevc");
}

TEST_F(EncodeJobTest, ForceStopKillsTheChildAndLeavesNoFile) {
  const fs::path src = media::sdr_h264_long(12.0, 640, 360);
  const fs::path dest = work / "stop";
  auto job =
      start(src, path_to_utf8(dest), plan_with({{"preset", "slow"}, {"quality_preset", "Custom"}}));
  const long pid = wait_for_child();
  core->flags.paused = true;  // a force stop also ends a pause
  // Waits for the stop to take effect, so that the force stop meets a suspended child. Such a
  // process does not act on an ordinary termination signal until it is continued, whereas SIGKILL
  // works at once.
  pump_until([&] { return proc_state(pid) == 'T'; }, 30s);
  core->flags.force_stopping = true;
  const Outcome o = finish(job);
  EXPECT_EQ(o.result.outcome, EncodeOutcome::stopped);
  EXPECT_TRUE(logged("💥 Force stop! Killing ffmpeg."));
  EXPECT_FALSE(process_is_alive(pid));
  EXPECT_FALSE(fs::exists(dest / "long_640x360_12.mp4"));
  EXPECT_TRUE(hidden_files(dest).empty());
}

TEST_F(EncodeJobTest, FailingEncodeReportsTheLastLinesOfFfmpeg) {
  const fs::path dest = work / "fail";
  const Outcome o = encode(media::sdr_h264_aac(320, 240, 1.0),
                           plan_with({{"quality_preset", "Custom"}, {"preset", "nosuchpreset"}}),
                           path_to_utf8(dest));
  EXPECT_EQ(o.result.outcome, EncodeOutcome::failed);
  EXPECT_TRUE(logged("❌ Error during encoding: sdr_320x240_1.mp4"));
  EXPECT_NE(o.failure.find("nosuchpreset"), std::string::npos) << o.failure;
  // 19 line breaks separate 20 lines, so the failure text holds at most 20 when it has no trailing
  // line break.
  EXPECT_LE(std::count(o.failure.begin(), o.failure.end(), '\n'), 19);
  EXPECT_FALSE(fs::exists(dest / "sdr_320x240_1.mp4"));
  EXPECT_TRUE(hidden_files(dest).empty());
}

TEST_F(EncodeJobTest, TwoJobsWritingTheSameOutputTakeTurns) {
  // Same stem, same destination: the second waits for the first, then finds its output.
  const fs::path a = work / "a" / "clip.mp4";
  const fs::path b = work / "b" / "clip.mp4";
  fs::create_directories(a.parent_path());
  fs::create_directories(b.parent_path());
  // The lengths differ, 6 seconds against 1, so the duration of the final file tells which job
  // wrote it.
  fs::copy_file(media::sdr_h264_long(6.0), a);
  fs::copy_file(media::sdr_h264_aac(320, 240, 1.0), b);
  const std::string dest = path_to_utf8(work / "same");
  auto first = start(a, dest, plan_with());
  // Lets the first job reach its encode before the second starts. Without this the second could
  // claim the output name first and the expected outcomes would be swapped.
  wait_for_child();
  auto second = start(b, dest, plan_with());
  const Outcome one = finish(first);
  const Outcome two = finish(second);
  EXPECT_TRUE(one.result.is_encoded()) << one.failure;
  EXPECT_TRUE(two.result.is_skipped());
  EXPECT_TRUE(logged("waiting for another encode writing clip.mp4 to finish"));
  EXPECT_NEAR(*core->prober->get_video_duration(work / "same" / "clip.mp4"), 6.0, 0.5);
}

TEST_F(EncodeJobTest, ShutdownEndsRunningEncodesAndRemovesTheirTemporaryFiles) {
  const fs::path dest = work / "exit";
  auto job = start(media::sdr_h264_long(12.0, 640, 360), path_to_utf8(dest),
                   plan_with({{"preset", "slow"}, {"quality_preset", "Custom"}}));
  const long pid = wait_for_child();
  // Makes sure there is a temporary file to remove; otherwise the last check could pass simply
  // because nothing had been written yet.
  pump_until([&] { return !hidden_files(dest).empty(); }, 60s);
  core->shutdown();
  const Outcome o = finish(job);
  // Either outcome is accepted, as the job may see its ffmpeg die or notice the shutdown first.
  // What matters is that it does not report an encode.
  EXPECT_TRUE(o.result.outcome == EncodeOutcome::failed ||
              o.result.outcome == EncodeOutcome::stopped);
  EXPECT_FALSE(process_is_alive(pid));
  EXPECT_TRUE(hidden_files(dest).empty());
}

// A machine whose NVENC encoder works but whose CUDA decoding fails (see tests/tools).
class CudaFallbackTest : public EncodeJobTest {
 protected:
  test::TempDir install{"trevana_cuda_install"};
  // Set by install_folder(), which SetUp calls, so it is valid by the time a test body runs.
  fs::path log_file;

  fs::path install_folder() override {
    // ffprobe is the real one, so probing the sources and outputs works normally; only ffmpeg is
    // replaced by the script.
    fs::create_symlink(test::ffprobe_path(), install / "ffprobe");
    fs::copy_file(test::tools_dir() / "ffmpeg_cuda_fails.sh", install / "ffmpeg");
    log_file = install / "ffmpeg_runs.log";
    ::setenv("TREVANA_REAL_FFMPEG", test::ffmpeg_path().c_str(), 1);
    ::setenv("TREVANA_FFMPEG_LOG", log_file.c_str(), 1);
    // Folder and environment are both complete before this returns, and the core is constructed
    // only afterwards, so even an ffmpeg started by its constructor finds them.
    return install.path();
  }
  void TearDown() override {
    // The base goes first: the core must be gone before the log variable is removed.
    EncodeJobTest::TearDown();
    ::unsetenv("TREVANA_FFMPEG_LOG");
  }
};

// A CUDA start that fails is tried once more, then the software path takes over; without the
// NVIDIA driver (this machine) the second CUDA run is left out, as it can only fail the same way.
TEST_F(CudaFallbackTest, CudaRunsThenTheSoftwarePathSucceeds) {
  struct Case {
    const char* failure;  // what a CUDA run says; empty: the real ffmpeg without a driver
    // Counts only the CUDA attempts; the software run that follows comes on top, so 2 means three
    // encode runs and 1 means two.
    size_t cuda_runs;
  };
  const Case cases[] = {
      {"[h264 @ 0x1] Failed setup for format cuda: hwaccel initialisation returned error.", 2},
      {"", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    // Set before the encode so that the ffmpeg child inherits it, and restricted to this pass of
    // the loop.
    test::ScopedEnv failure("TREVANA_CUDA_FAILURE", c.failure);
    // The log and the status lines must start empty in each case, or the runs and messages of the
    // first case would count for the second.
    fs::remove(log_file);
    host.status_lines.clear();
    const Outcome o = encode(media::sdr_h264_aac(320, 240, 1.0),
                             plan_with({{"encoder", "hevc_nvenc"}, {"gpu_decode_scale", true}}),
                             path_to_utf8(work.path() / ("case" + std::to_string(++n))));
    ASSERT_TRUE(o.result.is_encoded()) << o.failure;
    std::vector<std::string> runs;
    std::ifstream in(log_file);
    // Keeps only encode runs, recognised by "-progress"; other calls of the script may be in the
    // log too and would spoil the count.
    for (std::string line; std::getline(in, line);)
      if (line.find("-progress") != std::string::npos) runs.push_back(line);
    // An assertion that ends the test, because the checks below index `runs` and call back() on
    // it.
    ASSERT_EQ(runs.size(), c.cuda_runs + 1);
    for (size_t i = 0; i < c.cuda_runs; ++i)
      EXPECT_NE(runs[i].find("-hwaccel cuda"), std::string::npos);
    EXPECT_EQ(runs.back().find("-hwaccel"), std::string::npos);
    EXPECT_NE(runs[0].find("scale_cuda="), std::string::npos);
    EXPECT_TRUE(logged("⚠️ CUDA startup failed for sdr_320x240_1.mp4: "));
    // Compares in both directions: the retry message must appear when two CUDA runs are expected
    // and must be absent when there is only one.
    EXPECT_EQ(logged("🔄 Retrying the CUDA pipeline once before using CPU fallback."),
              c.cuda_runs == 2);
    EXPECT_EQ(logged("⚠️ CUDA retry failed for sdr_320x240_1.mp4: "), c.cuda_runs == 2);
    EXPECT_TRUE(logged("↩️ Retrying with CPU decode/scale so the queue can continue."));
    EXPECT_EQ(probe(path_from_utf8(*o.result.output_path))["codec"], "hevc");
  }
}

}  // namespace
}  // namespace trevana
