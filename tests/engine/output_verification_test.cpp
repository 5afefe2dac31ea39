// Output verification: the rules on stated expectations and probes, real decodes of good and
// damaged files, and the verification of real encodes (a stand-in ffmpeg of tests/tools loses a
// stream or the HDR mastering metadata on demand).
#include "engine/output_verification.h"

#include <gtest/gtest.h>

#include <random>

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

using json = nlohmann::ordered_json;
namespace media = test::media;
using test::run_ffmpeg;

// A source with two audio tracks (stream indices 1 and 2) and two subtitles (3, 4).
const json SOURCE = json::parse(R"({
  "codec": "h264",
  "audio_streams": [{"index": 1, "codec_name": "aac"}, {"index": 2, "codec_name": "ac3"}],
  "subtitle_streams": [{"index": 3, "codec_name": "subrip"},
                       {"index": 4, "codec_name": "hdmv_pgs_subtitle"}]
})");

// An empty optional stands for a count the arguments do not settle: a language selector leaves the
// audio count open, and without any -map the subtitle count is open, while video and one audio
// track are still expected. A plain 0 is a firm claim that the output has no such stream.
TEST(MappedStreams, CountsWhatTheMapsSelect) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // between the program and the output
    bool video;
    std::optional<int> audio;
    std::optional<int> subtitles;
  };
  const std::vector<std::string> source = {"-i", "/m/src.mkv"};
  // Works on its own copy of `source`, so a case lists only what follows the first input. The
  // sidecar case is written out in full because its second -i has to come before the maps.
  auto with_source = [&](std::vector<std::string> rest) {
    std::vector<std::string> args = source;
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  };
  // 0:3 names an absolute stream index, which SOURCE gives to the subrip track, so one subtitle is
  // counted. 0:a:1 counts within the audio tracks and takes the second of two, while 0:a:5?
  // matches nothing and adds zero, which makes 1. The sidecar's 1:0 belongs to an input the probe
  // record does not describe, yet it has to count as a subtitle: two from the source plus one
  // gives 3.
  const Case cases[] = {
      {"every track",
       with_source({"-map", "0:v:0?", "-map", "0:a?", "-map", "0:s?", "-map", "0:t?"}), true, 2, 2},
      {"text subtitles by index", with_source({"-map", "0:v:0?", "-map", "0:a?", "-map", "0:3"}),
       true, 2, 1},
      {"audio removed", with_source({"-map", "0:v:0?", "-map", "0:a?", "-map", "0:s?", "-an"}),
       true, 0, 2},
      {"subtitles removed", with_source({"-map", "0:v:0?", "-map", "0:a?", "-map", "0:s?", "-sn"}),
       true, 2, 0},
      {"stream copy of everything", with_source({"-map", "0", "-c", "copy"}), true, 2, 2},
      {"a stream taken out again", with_source({"-map", "0", "-map", "-0:s"}), true, 2, 0},
      {"one audio track, one missing", with_source({"-map", "0:a:1", "-map", "0:a:5?"}), false, 1,
       0},
      {"a sidecar subtitle",
       {"-i", "/m/src.mkv", "-i", "/m/src.en.srt", "-map", "0:v:0?", "-map", "0:a?", "-map", "0:s?",
        "-map", "1:0"},
       true,
       2,
       3},
      {"a selector by language", with_source({"-map", "0:v", "-map", "0:a:m:language:eng"}), true,
       std::nullopt, 0},
      {"no maps: ffmpeg's own choice", with_source({}), true, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // mapped_streams takes the whole command line, so the program goes in front of the case's
    // arguments and the output file after them.
    std::vector<std::string> command = {"ffmpeg"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    command.push_back("/out/file.mkv");
    const MappedStreams streams = mapped_streams(command, ProbeRecord::from_json(SOURCE));
    EXPECT_EQ(streams.video, c.video);
    EXPECT_EQ(streams.audio, c.audio);
    EXPECT_EQ(streams.subtitles, c.subtitles);
  }
}

TEST(ExpectedOutput, DepthAndHdrKindFollowTheDecisions) {
  const json sdr8 = {{"codec", "h264"}, {"bit_depth", 8}, {"hdr_type", "sdr"}, {"is_hdr", false}};
  const json sdr12 = {{"codec", "hevc"}, {"bit_depth", 12}, {"hdr_type", "sdr"}};
  const json hdr10 = {{"codec", "hevc"},
                      {"bit_depth", 10},
                      {"hdr_type", "hdr10"},
                      {"is_hdr", true},
                      {"color_transfer", "smpte2084"},
                      {"color_primaries", "bt2020"},
                      {"has_mastering_display", true}};
  const json hlg = {{"codec", "hevc"}, {"bit_depth", 10}, {"hdr_type", "hlg"}, {"is_hdr", true}};
  // A copy of hdr10 with only the kind changed, so it still has mastering data. That is why both
  // HDR10+ cases expect mastering even though their plans do not write any.
  json plus = hdr10;
  plus["hdr_type"] = "hdr10_plus";
  // Built on HLG and therefore without mastering data. Its arib-std-b67 transfer is what is left
  // to go by once the Dolby Vision layer is not carried over, hence "hlg" in the Preserve case.
  json dovi_hlg = hlg;
  dovi_hlg["hdr_type"] = "dolby_vision";
  dovi_hlg["color_transfer"] = "arib-std-b67";

  struct Case {
    const char* name;
    const json* source;
    PlannedOutput planned;  // source_record is filled in
    int depth;
    std::string hdr_type;
    bool mastering;
  };
  // The flags are positional: copy, expansion, 10-bit, mode, dynamic, mastering written. "SDR
  // expanded" sets the second and the last, so an 8-bit SDR source is expected as 10-bit HDR10
  // with mastering data.
  auto planned = [](bool copy, bool expansion, bool ten_bit, std::string mode, bool dynamic,
                    bool mastering_written) {
    PlannedOutput p;
    p.stream_copy = copy;
    p.sdr_expansion = expansion;
    p.force_10bit = ten_bit;
    p.hdr_mode = std::move(mode);
    p.dynamic_output = dynamic;
    p.mastering_written = mastering_written;
    return p;
  };
  // The 10-bit minimum only ever raises the depth of a re-encode: 8 becomes 10 when it is forced,
  // and a 12-bit source is still expected at 12 without it. Both stream copies set the same flag
  // and must ignore it, because copied video keeps its bits; the 8-bit copy is therefore expected
  // at 8.
  const Case cases[] = {
      {"SDR stays SDR", &sdr8, planned(false, false, false, "Preserve", false, false), 8, "sdr",
       false},
      {"10-bit minimum", &sdr8, planned(false, false, true, "Preserve", false, false), 10, "sdr",
       false},
      {"SDR expanded", &sdr8, planned(false, true, false, "Preserve", false, true), 10, "hdr10",
       true},
      {"12 bits kept", &sdr12, planned(false, false, false, "Preserve", false, false), 12, "sdr",
       false},
      {"HDR10 kept with its mastering data", &hdr10,
       planned(false, false, false, "Preserve", false, false), 10, "hdr10", true},
      {"HLG kept", &hlg, planned(false, false, false, "Preserve", false, false), 10, "hlg", false},
      {"HDR10+ through its post-processing", &plus,
       planned(false, false, false, "HDR10+", true, false), 10, "hdr10_plus", true},
      {"HDR10+ without it: static HDR10", &plus,
       planned(false, false, false, "Preserve", false, false), 10, "hdr10", true},
      {"Dolby Vision through its post-processing", &dovi_hlg,
       planned(false, false, false, "Dolby Vision 8.1", true, false), 10, "dolby_vision", false},
      {"Dolby Vision without it keeps its tags", &dovi_hlg,
       planned(false, false, false, "Preserve", false, false), 10, "hlg", false},
      {"a copy keeps the source", &hdr10, planned(true, false, true, "Preserve", false, false), 10,
       "hdr10", true},
      {"a copy of 8 bits stays 8 bits", &sdr8, planned(true, false, true, "Preserve", false, false),
       8, "sdr", false},
  };
  // Taken by value because `cases` is const and source_record has to be set. The pointer refers to
  // the loop's local record, so it is valid for this iteration only.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRecord source = ProbeRecord::from_json(*c.source);
    c.planned.source_record = &source;
    const OutputExpectation e = expected_output(c.planned);
    EXPECT_EQ(e.bit_depth, c.depth);
    EXPECT_EQ(e.hdr_type, c.hdr_type);
    EXPECT_EQ(e.mastering_display, c.mastering);
  }
}

// A raw probe as ffprobe writes it: one video stream, then `audio` audio and `subtitles` subtitle
// streams.
json raw_probe(json video, int audio, int subtitles) {
  // An explicit array, since a default json value is null and would stay null if no stream were
  // added.
  json streams = json::array();
  if (!video.is_null()) streams.push_back(video);
  for (int i = 0; i < audio; ++i)
    streams.push_back({{"codec_type", "audio"}, {"codec_name", "aac"}});
  for (int i = 0; i < subtitles; ++i)
    streams.push_back({{"codec_type", "subtitle"}, {"codec_name", "mov_text"}});
  return {{"streams", streams}, {"format", {{"format_name", "mov,mp4"}, {"duration", "2.000"}}}};
}

// Depth, HDR kind and mastering data are each readable from a different entry: pix_fmt, the color
// tags and the side data. The damaged variants in the test below change one entry each, so each
// should raise one problem.
json hdr10_video() {
  return {{"codec_type", "video"},
          {"codec_name", "hevc"},
          {"width", 320},
          {"height", 240},
          {"pix_fmt", "yuv420p10le"},
          {"color_transfer", "smpte2084"},
          {"color_primaries", "bt2020"},
          {"side_data_list", {{{"side_data_type", "Mastering display metadata"}}}}};
}

TEST(StreamProblems, NameEveryCheckThatFails) {
  OutputExpectation hdr;
  hdr.video = true;
  hdr.audio_tracks = 1;
  hdr.subtitle_tracks = 1;
  hdr.bit_depth = 10;
  hdr.hdr_type = "hdr10";
  hdr.mastering_display = true;
  // The expectations are copied from one another, so what is not overwritten carries on: `sdr`
  // still wants 10 bits, one audio and one subtitle track, and has mastering_display off from
  // `hlg`. The 10-bit HDR10 probe then fails it on the HDR kind alone; mastering data that nobody
  // asked for is not reported.
  OutputExpectation hlg = hdr;
  hlg.hdr_type = "hlg";
  hlg.mastering_display = false;
  OutputExpectation sdr = hlg;
  sdr.hdr_type = "sdr";
  OutputExpectation dovi = hdr;
  dovi.hdr_type = "dolby_vision";
  // Takes the same HDR10-looking probe as `dovi`. The flag alone turns the mismatch into a pass,
  // since the confirmation comes from another tool than ffprobe.
  OutputExpectation dovi_confirmed = dovi;
  dovi_confirmed.dynamic_metadata_confirmed = true;

  json eight_bit = hdr10_video();
  eight_bit["pix_fmt"] = "yuv420p";
  // Only the transfer goes; the bt2020 primaries and the mastering data stay. The output must
  // still be read as SDR, so the transfer decides the kind.
  json untagged = hdr10_video();
  untagged.erase("color_transfer");
  json no_mastering = hdr10_video();
  no_mastering.erase("side_data_list");
  // An attached picture is a video stream to ffprobe, but it must not count as the output's video.
  json cover = {
      {"codec_type", "video"}, {"codec_name", "mjpeg"}, {"disposition", {{"attached_pic", 1}}}};

  struct Case {
    const char* name;
    const OutputExpectation* expected;
    json probe;
    std::vector<std::string> problems;
  };
  // The lists are compared whole, so the order is part of the contract: audio, subtitles, then the
  // picture. A missing video stream or an unreadable probe is reported alone, without further
  // complaints about depth, HDR kind or mastering data that could not be judged anyway.
  const Case cases[] = {
      {"everything kept", &hdr, raw_probe(hdr10_video(), 1, 1), {}},
      {"audio lost", &hdr, raw_probe(hdr10_video(), 0, 1), {"0 audio track(s) instead of 1"}},
      {"a subtitle too many",
       &hdr,
       raw_probe(hdr10_video(), 1, 2),
       {"2 subtitle track(s) instead of 1"}},
      {"bits lost", &hdr, raw_probe(eight_bit, 1, 1), {"8-bit video instead of at least 10-bit"}},
      {"HDR signalling lost", &hdr, raw_probe(untagged, 1, 1), {"SDR instead of HDR10"}},
      {"mastering data lost",
       &hdr,
       raw_probe(no_mastering, 1, 1),
       {"the HDR mastering display metadata is missing"}},
      {"HLG turned into HDR10", &hlg, raw_probe(hdr10_video(), 1, 1), {"HDR10 instead of HLG"}},
      {"SDR expanded unasked", &sdr, raw_probe(hdr10_video(), 1, 1), {"HDR10 instead of SDR"}},
      {"Dolby Vision unseen by ffprobe",
       &dovi,
       raw_probe(hdr10_video(), 1, 1),
       {"HDR10 instead of Dolby Vision"}},
      {"Dolby Vision read back by its tool", &dovi_confirmed, raw_probe(hdr10_video(), 1, 1), {}},
      {"only a cover picture", &hdr, raw_probe(cover, 1, 1), {"no video stream"}},
      {"several at once",
       &hdr,
       raw_probe(eight_bit, 2, 0),
       {"2 audio track(s) instead of 1", "0 subtitle track(s) instead of 1",
        "8-bit video instead of at least 10-bit"}},
      {"unreadable", &hdr, json::object(), {"ffprobe cannot read the output"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stream_problems(*c.expected, c.probe), c.problems);
  }
  OutputVerification failed{false, {"0 audio track(s) instead of 1", "no video stream"}};
  EXPECT_EQ(failed.text(), "not verified: 0 audio track(s) instead of 1; no video stream");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((OutputVerification{true, {}}.text()), "verified");
}

// Bytes of the file between the fractions `from` and `to` of its media data overwritten with
// noise (the index at the end stays intact, so the file still opens).
void damage(const fs::path& file, double from, double to) {
  std::string data = test::read_file(file);
  // Searched from the end because the same four bytes could also occur by chance in the media
  // data. The position found serves as the length that the fractions refer to.
  const size_t moov = data.rfind("moov");
  // A failed ASSERT leaves only this function; the calling test goes on with an undamaged file and
  // fails at its own checks.
  ASSERT_NE(moov, std::string::npos);
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 noise(7);
  // With the index at byte 100000, 0.80 to 0.97 overwrites bytes 80000 to 96999. Bytes are
  // replaced, never inserted or removed, so the offsets stored in the index still point at the
  // right places.
  for (size_t i = static_cast<size_t>(moov * from); i < static_cast<size_t>(moov * to); ++i)
    data[i] = static_cast<char>(noise());
  test::write_file(file, data);
}

TEST(DecodeProblems, ReadTheFirstAndLastSecondsOfRealFiles) {
  test::TempDir dir{"trevana_decode"};
  const fs::path good = dir / "good.mp4";
  // A keyframe at least every 25 frames, one second at this rate, lets a decode of the last two
  // seconds start close to where it is asked to.
  ASSERT_TRUE(
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=6", "-f", "lavfi",
                  "-i", "sine=duration=6", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                  "-c:a", "aac", "-shortest", path_to_utf8(good)}));
  const fs::path damaged_end = dir / "damaged_end.mp4";
  fs::copy_file(good, damaged_end);
  // If the bytes were spread evenly over the six seconds, this would hit about 4.8 to 5.8 s,
  // inside the last two seconds and well clear of the first two.
  damage(damaged_end, 0.80, 0.97);
  const fs::path damaged_start = dir / "damaged_start.mp4";
  fs::copy_file(good, damaged_start);
  // By the same reckoning this is about 0.06 to 1.2 s, inside the first two seconds.
  damage(damaged_start, 0.01, 0.2);

  const fs::path ffmpeg = test::ffmpeg_path();
  EXPECT_TRUE(decode_problems(ffmpeg, good, 6.0).empty());
  // An unknown duration must not count as a problem by itself.
  EXPECT_TRUE(decode_problems(ffmpeg, good, std::nullopt).empty());

  const auto end_problems = decode_problems(ffmpeg, damaged_end, 6.0);
  // Exactly one entry: the intact beginning must not be reported along with the end.
  ASSERT_EQ(end_problems.size(), 1u);
  EXPECT_TRUE(starts_with(end_problems[0], "the last 2 seconds do not decode cleanly: "))
      << end_problems[0];
  const auto start_problems = decode_problems(ffmpeg, damaged_start, 6.0);
  // Looser than the check above: only the first entry is fixed, which also requires the start to
  // be reported before the end.
  ASSERT_FALSE(start_problems.empty());
  EXPECT_TRUE(starts_with(start_problems[0], "the first 2 seconds do not decode cleanly: "))
      << start_problems[0];
  // A short output is decoded once, whole.
  const auto whole = decode_problems(ffmpeg, damaged_end, 4.0);
  // The 4.0 passed in, not the file's real six seconds, selects the single pass: two seconds from
  // each end would already cover such an output. The message therefore names no part.
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(starts_with(whole[0], "the output does not decode cleanly: ")) << whole[0];
}

// Real encodes through an installation folder whose ffmpeg is the stand-in.
class VerifiedEncodeTest : public ::testing::Test {
 protected:
  test::TempDir config{"trevana_cfg"};
  test::TempDir work{"trevana_work"};
  test::TempDir install{"trevana_verify_install"};
  test::RecordingHost host;
  // Created in SetUp because the environment and the install folder have to be ready first.
  // Declared after `host`, which it is given by reference and must not outlive.
  std::unique_ptr<AppCore> core;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::setenv("TREVANA_REAL_FFMPEG", test::ffmpeg_path().c_str(), 1);
    // Only ffmpeg is replaced. ffprobe is the real one, so the checks see what the written file
    // really holds.
    fs::create_symlink(test::ffprobe_path(), install / "ffprobe");
    fs::copy_file(test::tools_dir() / "verify_ffmpeg_standin.sh", install / "ffmpeg");
    core = std::make_unique<AppCore>(host, AppCore::Options{install.path()});
  }
  void TearDown() override {
    // The core goes first, while the folders it works with still exist; the variable is then
    // cleared so that the last case's loss does not reach later tests in the process.
    core.reset();
    ::unsetenv("TREVANA_VERIFY_DROP");
  }

  // The encode, then the checks the queue makes of its output.
  FinishedOutputCheck encode_and_check(const fs::path& src, const json& changes) {
    // Starts from the default settings and overwrites key by key, so a case names only what it
    // changes.
    json plan = snapshot_plan(core->settings);
    for (auto it = changes.begin(); it != changes.end(); ++it) plan[it.key()] = it.value();
    test::EncodeJobRun job(*core, path_to_utf8(src), path_to_utf8(work / "out"), plan);
    const test::EncodeJobOutcome outcome = job.finish();
    EXPECT_TRUE(outcome.result.is_encoded()) << outcome.failure;
    // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned, so a
    // failed encode leaves here by hand before the result is used.
    if (!outcome.result.is_encoded()) return {};
    EXPECT_TRUE(outcome.result.expectation.has_value());
    FinishedOutputCheck check = check_finished_output(*core->prober, core->ffmpeg_path, src,
                                                      outcome.result, EncodePlan::from_json(plan));
    // Removed only after the check has read the file. Several cases share a source, and a leftover
    // output would be in the way of the next encode.
    fs::remove_all(work / "out");
    return check;
  }
};

TEST_F(VerifiedEncodeTest, GoodOutputsAreVerifiedAndDamagedOnesSayWhy) {
  struct Case {
    const char* name;
    fs::path source;
    json plan;
    const char* drop;  // what the stand-in ffmpeg loses
    std::string verification;
  };
  const Case cases[] = {
      {"default plan", media::sdr_h264_aac(320, 240, 1.0), json::object(), "", "verified"},
      {"audio lost", media::sdr_h264_aac(320, 240, 1.0), json::object(), "audio",
       "not verified: 0 audio track(s) instead of 1"},
      {"HDR10 kept", media::hdr10_hevc(), json::object(), "", "verified"},
      {"HDR10 mastering lost", media::hdr10_hevc(), json::object(), "mastering",
       "not verified: the HDR mastering display metadata is missing"},
      {"two audio tracks and two subtitles into mkv",
       media::subtitles_chapters_mkv(),
       {{"output_format", "mkv"}},
       "",
       "verified"},
      {"audio only: a stream copy",
       media::subtitles_chapters_mkv(),
       {{"audio_only", true}},
       "",
       "verified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("TREVANA_VERIFY_DROP", c.drop, 1);
    const FinishedOutputCheck check = encode_and_check(c.source, c.plan);
    // Expected even where something was lost: a missing stream or missing metadata does not get
    // the output rejected, it only shows in the verification text.
    EXPECT_TRUE(check.valid) << check.rejection.value_or("");
    ASSERT_TRUE(check.verification.has_value());
    EXPECT_EQ(check.verification->text(), c.verification);
  }
}

}  // namespace
}  // namespace trevana
