/*
 * Checks how ffprobe's output becomes a full probe record and a shorter quick record, and how
 * probes taken ahead of a job are reused. Real clips cover the ordinary path; shell scripts that
 * print fixtures, stall, fail or record their arguments cover the rest. Probes run directly on the
 * test thread or on workers, and in the second case the test thread has to serve the UI queue so
 * that debug lines can arrive. The prefetch tests count ffprobe runs to tell a reused probe from a
 * new one.
 */
#include "engine/media_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/probe_prefetch.h"
#include "policy/stream_classification.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using nlohmann::ordered_json;
namespace fs = std::filesystem;
namespace media = test::media;

// The JSON type keeps insertion order, so comparing this list checks the order of the keys as well
// as their presence.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

template <size_t N>
std::vector<std::string> key_list(const std::array<std::string_view, N>& keys) {
  return std::vector<std::string>(keys.begin(), keys.end());
}

// A prober over the installation folder's ffprobe (or a stand-in), writing into a recording host.
class MediaProbeTest : public ::testing::Test {
 protected:
  // Probers made here share the fixture's log, so their debug lines end up in one host even when a
  // test makes several.
  MediaProber prober(fs::path ffprobe = test::ffprobe_path(), ProbeTimeouts timeouts = {}) {
    return MediaProber(logs, std::move(ffprobe), timeouts);
  }

  // A stand-in ffprobe: a shell script with the given body, in this test's folder.
  fs::path fake_ffprobe(const std::string& body) {
#ifdef _WIN32
    GTEST_SKIP() << "stand-in scripts need a POSIX shell";
#endif
    // The counter gives each script its own name, so one test can use several without overwriting
    // an earlier one.
    const fs::path path = dir / ("ffprobe_" + std::to_string(++fakes));
    test::write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    return path;
  }

  // A stand-in that prints a file of tests/fixtures/probe and exits with `code`.
  fs::path fixture_ffprobe(const std::string& fixture, int code = 0) {
    const fs::path json = test::fixtures_dir() / "probe" / fixture;
    // The exit code is set apart from the output, so a complete document can come with a failure
    // status.
    return fake_ffprobe("cat '" + json.string() + "'\nexit " + std::to_string(code));
  }

  // Host, queue and log must stay in this order: each is built from those before it and destroyed
  // before them.
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  test::TempDir dir{"media_probe"};
  int fakes = 0;
};

TEST_F(MediaProbeTest, SdrClipRecordAndQuickRecord) {
  const ordered_json r = prober().ffprobe_info(media::sdr_h264_aac()).to_json();
  // An unusable probe gives an empty object, so stop here rather than fail on each field below.
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(keys_of(r), key_list(PROBE_RECORD_KEYS));
  EXPECT_EQ(r["codec"], "h264");
  EXPECT_EQ(r["width"], 320);
  EXPECT_EQ(r["height"], 240);
  EXPECT_EQ(r["rotation"], 0);
  EXPECT_EQ(r["display_width"], 320);
  EXPECT_EQ(r["display_height"], 240);
  EXPECT_GT(r["bitrate"].get<long long>(), 0);
  EXPECT_GT(r["video_bitrate"].get<long long>(), 0);
  EXPECT_EQ(r["format"], "mov,mp4,m4a,3gp,3g2,mj2");
  // The container's duration need not be exactly the requested length, hence the tolerance.
  EXPECT_NEAR(r["duration"].get<double>(), 2.0, 0.1);
  EXPECT_EQ(r["audio_channels"], 1);
  EXPECT_EQ(r["audio_channel_layout"], "mono");
  ASSERT_EQ(r["audio_streams"].size(), 1u);
  EXPECT_EQ(r["audio_streams"][0]["codec_name"], "aac");  // kept whole
  EXPECT_TRUE(r["audio_streams"][0].contains("sample_rate"));
  EXPECT_EQ(r["subtitle_streams"], ordered_json::array());
  EXPECT_EQ(r["has_chapters"], false);
  EXPECT_EQ(r["pix_fmt"], "yuv420p");
  EXPECT_EQ(r["bit_depth"], 8);
  EXPECT_EQ(r["chroma"], "420");
  EXPECT_EQ(r["hdr_type"], "sdr");
  EXPECT_EQ(r["is_hdr"], false);
  EXPECT_DOUBLE_EQ(r["fps"].get<double>(), 25.0);
  EXPECT_EQ(r["max_cll"], nullptr);

  // The quick record is derived from the full one. It joins width and height into one text, keeps
  // the first name of the container list, so "mov,mp4,..." becomes "mov", and turns the bit rate
  // into whole thousands by integer division.
  const ordered_json q = build_quick_record(ProbeRecord::from_json(r));
  EXPECT_EQ(keys_of(q), key_list(QUICK_RECORD_KEYS));
  EXPECT_EQ(q["codec"], "h264");
  EXPECT_EQ(q["res"], "320x240");
  EXPECT_EQ(q["format"], "mov");
  EXPECT_EQ(q["bitrate_k"], r["bitrate"].get<long long>() / 1000);
  EXPECT_EQ(q["audio_streams"], r["audio_streams"]);
  // Probing again in one step must give the same record as converting the full one by hand.
  EXPECT_EQ(prober().quick_probe(media::sdr_h264_aac()), q);
  EXPECT_TRUE(host.debug_lines.empty());
}

TEST_F(MediaProbeTest, StaticHdrClipsKeepTheirSignalling) {
  const ordered_json hdr10 = prober().ffprobe_info(media::hdr10_hevc()).to_json();
  ASSERT_FALSE(hdr10.empty());
  EXPECT_EQ(hdr10["codec"], "hevc");
  EXPECT_EQ(hdr10["hdr_type"], "hdr10");
  EXPECT_EQ(hdr10["is_hdr"], true);
  EXPECT_EQ(hdr10["bit_depth"], 10);
  EXPECT_EQ(hdr10["pix_fmt"], "yuv420p10le");
  EXPECT_EQ(hdr10["color_primaries"], "bt2020");
  EXPECT_EQ(hdr10["color_transfer"], "smpte2084");
  // The mastering and light-level data sit on the frames: they reach the record through the merge.
  EXPECT_EQ(hdr10["has_mastering_display"], true);
  EXPECT_EQ(hdr10["mastering_max_luminance"], "10000000/10000");
  EXPECT_EQ(hdr10["mastering_min_luminance"], "1/10000");
  EXPECT_EQ(hdr10["max_cll"], 1000);
  EXPECT_EQ(hdr10["max_fall"], 400);
  const auto params = x265_hdr_metadata_params(hdr10["side_data_list"]);
  // Stops the test before the two entries are indexed.
  ASSERT_GE(params.size(), 2u);
  // x265 takes luminance in steps of 0.0001 cd/m2, so the fraction 10000000/10000, which is 1000
  // cd/m2, appears as 10000000, and 1/10000 as 1.
  EXPECT_EQ(params[0],
            "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)");
  EXPECT_EQ(params[1], "max-cll=1000,400");

  const ordered_json hlg = prober().ffprobe_info(media::hlg_hevc()).to_json();
  ASSERT_FALSE(hlg.empty());
  EXPECT_EQ(hlg["hdr_type"], "hlg");
  EXPECT_EQ(hlg["is_hdr"], true);
  EXPECT_EQ(hlg["bit_depth"], 10);
  // HLG is recognised as HDR without mastering metadata, which this clip does not carry.
  EXPECT_EQ(hlg["has_mastering_display"], false);
}

// The coded size stays 320x240 and the quarter turn shows only in the display size, 240x320. Code
// that needs the picture as seen must read the display fields.
TEST_F(MediaProbeTest, RotatedClipSwapsTheDisplaySize) {
  const ordered_json r = prober().ffprobe_info(media::rotated_h264()).to_json();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r["rotation"], 90);
  EXPECT_EQ(r["width"], 320);
  EXPECT_EQ(r["height"], 240);
  EXPECT_EQ(r["display_width"], 240);
  EXPECT_EQ(r["display_height"], 320);
  EXPECT_EQ(prober().quick_probe(media::rotated_h264())["rotation"], 90);
}

// Without a video stream the record is still filled, with sdr, 8 bits, unknown chroma and 30 fps
// as defaults. A non-empty record is therefore no proof of a picture; the empty codec and zero
// size show that there is none.
TEST_F(MediaProbeTest, AudioOnlyFileHasTheEmptyStreamClassification) {
  const ordered_json r = prober().ffprobe_info(media::audio_only()).to_json();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r["codec"], "");
  EXPECT_EQ(r["width"], 0);
  EXPECT_EQ(r["height"], 0);
  EXPECT_EQ(r["rotation"], 0);
  EXPECT_EQ(r["video_bitrate"], 0);
  EXPECT_GT(r["bitrate"].get<long long>(), 0);
  EXPECT_EQ(r["hdr_type"], "sdr");
  EXPECT_EQ(r["bit_depth"], 8);
  EXPECT_EQ(r["chroma"], "unknown");
  EXPECT_DOUBLE_EQ(r["fps"].get<double>(), 30.0);
  EXPECT_EQ(r["audio_streams"].size(), 1u);
  EXPECT_EQ(r["side_data_list"], ordered_json::array());

  const ordered_json q = build_quick_record(ProbeRecord::from_json(r));
  EXPECT_EQ(q["res"], "0x0");
  EXPECT_EQ(q["codec"], "");
  EXPECT_EQ(q["format"], "mov");
}

TEST_F(MediaProbeTest, SubtitleStreamsAndChapters) {
  const ordered_json r = prober().ffprobe_info(media::subtitles_chapters_mkv()).to_json();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r["format"], "matroska,webm");
  EXPECT_EQ(r["has_chapters"], true);
  ASSERT_EQ(r["audio_streams"].size(), 2u);
  EXPECT_EQ(r["audio_streams"][0]["tags"]["language"], "eng");
  EXPECT_EQ(r["audio_streams"][1]["channels"], 6);
  EXPECT_EQ(r["audio_channels"], 1);  // of the first audio stream
  ASSERT_EQ(r["subtitle_streams"].size(), 2u);
  EXPECT_EQ(r["subtitle_streams"][0]["codec_name"], "subrip");
  EXPECT_EQ(r["subtitle_streams"][1]["tags"]["language"], "fre");
  // The index counts the streams of the whole container, so the second subtitle stream has 4 here,
  // not 1.
  EXPECT_EQ(r["subtitle_streams"][1]["index"], 4);
  const ordered_json q = build_quick_record(ProbeRecord::from_json(r));
  EXPECT_EQ(q["format"], "matroska");
  EXPECT_EQ(q["has_chapters"], true);
  EXPECT_EQ(q["subtitle_streams"], r["subtitle_streams"]);
}

// A failed probe differs from a file without video: the full record is empty, while the quick
// record keeps its complete set of keys, with "?" for codec, size, rate and container. Its fps is
// 0, not the 30 that a readable file without a frame rate gets.
TEST_F(MediaProbeTest, UnreadableAndMissingFilesGiveEmptyRecordsAndQuickDefaults) {
  for (const fs::path& path : {media::not_media(), dir / "missing.mp4"}) {
    EXPECT_EQ(prober().ffprobe_full_info(path), ordered_json::object()) << path;
    EXPECT_EQ(prober().ffprobe_info(path).to_json(), ordered_json::object()) << path;
    const ordered_json q = prober().quick_probe(path);
    EXPECT_EQ(keys_of(q), key_list(QUICK_RECORD_KEYS));
    EXPECT_EQ(q["codec"], "?");
    EXPECT_EQ(q["res"], "?x?");
    EXPECT_EQ(q["bitrate_k"], "?");
    EXPECT_EQ(q["format"], "?");
    EXPECT_EQ(q["bit_depth"], 8);
    EXPECT_EQ(q["hdr_type"], "sdr");
    EXPECT_EQ(q["chroma"], "unknown");
    EXPECT_EQ(q["fps"], 0);
    EXPECT_EQ(q["audio_streams"], ordered_json::array());
    EXPECT_EQ(q["max_cll"], nullptr);
  }
  // Neither kind of failure is logged by the full or the quick probe.
  EXPECT_TRUE(host.debug_lines.empty());
}

TEST_F(MediaProbeTest, Hdr10PlusFromFrameSideData) {
  // The input name need not exist, because the script prints the fixture whatever its arguments
  // are.
  const ordered_json r =
      prober(fixture_ffprobe("hdr10plus_raw_probe.json")).ffprobe_info("x.mkv").to_json();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r["hdr_type"], "hdr10_plus");
  EXPECT_EQ(r["is_hdr"], true);
  EXPECT_EQ(r["bit_depth"], 10);
  EXPECT_NEAR(r["fps"].get<double>(), 23.976, 1e-3);
  EXPECT_EQ(r["bitrate"], 24975024);
  EXPECT_EQ(r["video_bitrate"], 0);
  EXPECT_EQ(r["audio_channels"], 6);
  EXPECT_EQ(r["audio_channel_layout"], "5.1(side)");
  EXPECT_EQ(r["has_chapters"], false);  // an empty chapter list
  // Stream entries first, then the video frame's; the audio frame's side data is not merged.
  const ordered_json& side = r["side_data_list"];
  // The size is asserted first, since entries up to index 4 are read next.
  ASSERT_EQ(side.size(), 5u);
  EXPECT_EQ(side[0]["side_data_type"], "Mastering display metadata");
  EXPECT_EQ(side[4]["side_data_type"], "HDR Dynamic Metadata SMPTE2094-40 (HDR10+)");
  // The frame repeats the stream's static metadata: x265 is given it once.
  EXPECT_EQ(x265_hdr_metadata_params(side),
            (std::vector<std::string>{
                "master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)"
                "L(40000000,50)",
                "max-cll=1600,250"}));
}

// A source can carry several kinds of dynamic metadata, but the record has one HDR type. Dolby
// Vision takes precedence, and its profile, level and compatibility id are kept next to it.
TEST_F(MediaProbeTest, DolbyVisionWinsOverFrameHdr10Plus) {
  const ordered_json r =
      prober(fixture_ffprobe("dolby_vision_p81_raw_probe.json")).ffprobe_info("x.mp4").to_json();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r["hdr_type"], "dolby_vision");
  EXPECT_EQ(r["dolby_vision_profile"], 8);
  EXPECT_EQ(r["dolby_vision_level"], 6);
  EXPECT_EQ(r["dolby_vision_compatibility_id"], 1);
  EXPECT_EQ(r["bitrate"], 9000000);  // no container rate: the video stream's
  EXPECT_EQ(r["audio_streams"], ordered_json::array());
  const ordered_json q = build_quick_record(ProbeRecord::from_json(r));
  EXPECT_EQ(q["res"], "1920x1080");
  // The rate borrowed from the video stream reaches the quick record as well: 9000000 / 1000 =
  // 9000.
  EXPECT_EQ(q["bitrate_k"], 9000);
  EXPECT_EQ(q["format"], "mov");
  EXPECT_EQ(q["dolby_vision_profile"], 8);
}

// The exit status alone does not void a probe: the script prints the whole document and exits with
// 1, and the record is still built from it.
TEST_F(MediaProbeTest, DocumentPrintedByAFailingFfprobeIsStillUsed) {
  const ordered_json r =
      prober(fixture_ffprobe("dolby_vision_p81_raw_probe.json", 1)).ffprobe_info("x.mp4").to_json();
  EXPECT_EQ(r["codec"], "hevc");
}

TEST_F(MediaProbeTest, UnreadableValuesVoidTheRecordWithOneDebugLine) {
  // The bit rate is a string that holds no number. The adjacent raw literals join into one echo
  // command, whose single quotes keep the JSON's double quotes intact.
  const fs::path bad =
      fake_ffprobe(R"(echo '{"streams": [{"codec_type": "video", "codec_name": "h264"}],)"
                   R"( "format": {"bit_rate": "fast", "duration": "1.0"}}')");
  // One unreadable value costs the whole record, not just its own field, although the codec was
  // readable. The debug line names the field and quotes the value.
  EXPECT_EQ(prober(bad).ffprobe_info("x.mp4").to_json(), ordered_json::object());
  ASSERT_EQ(host.debug_lines.size(), 1u);
  EXPECT_EQ(host.debug_lines[0], "ffprobe_info error: invalid bit_rate value: 'fast'");
  EXPECT_EQ(prober(bad).quick_probe("x.mp4")["codec"], "?");

  // Output that is not JSON, or JSON that is not an object: an empty raw probe, no line.
  host.debug_lines.clear();
  // Unlike a bad value inside a document, output without a usable document is treated as an empty
  // probe and stays silent.
  EXPECT_EQ(prober(fake_ffprobe("echo 'not json {'")).ffprobe_full_info("x"),
            ordered_json::object());
  EXPECT_EQ(prober(fake_ffprobe("echo '[1, 2]'")).ffprobe_info("x").to_json(),
            ordered_json::object());
  EXPECT_TRUE(host.debug_lines.empty());
}

// Hostile ffprobe output: values that would wrap an int, and nesting deep enough to overflow the
// stack of any recursive copy or dump.
TEST_F(MediaProbeTest, HostileValuesAreUnknownAndDeepDocumentsAreRefused) {
  struct Case {
    ordered_json width;
    int expected;
  };
  // 4294967360 is 2^32 + 64 and would wrap to a plausible 64 in a 32-bit int, so it must become 0,
  // whether given as a number or as text. The limit lies between 65535, which is kept, and 65536,
  // which is refused; the string "1280" is read as a number.
  const std::vector<Case> cases = {{1e18, 0},      {4294967360LL, 0}, {"4294967360", 0},
                                   {-64, 0},       {65536, 0},        {1920, 1920},
                                   {"1280", 1280}, {65535, 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width.dump());
    // The other fields are out of range as well and fall back to their defaults: depth to 8, frame
    // rate to 30, duration and bit rate to 0. The record itself survives, unlike with a value that
    // cannot be read.
    const ordered_json raw = {
        {"streams", ordered_json::array({{{"codec_type", "video"},
                                          {"codec_name", "h264"},
                                          {"width", c.width},
                                          {"height", c.width},
                                          {"bits_per_raw_sample", 4294967304LL},
                                          {"r_frame_rate", "1000000/1"}}})},
        {"format", {{"duration", "-5"}, {"bit_rate", "1e30"}}}};
    const ordered_json r = build_probe_record(raw).to_json();
    EXPECT_EQ(r["width"], c.expected);
    EXPECT_EQ(r["height"], c.expected);
    EXPECT_EQ(r["display_width"], c.expected);
    EXPECT_EQ(r["bit_depth"], 8);
    EXPECT_EQ(r["fps"], 30.0);
    EXPECT_EQ(r["duration"], 0.0);
    EXPECT_EQ(r["bitrate"], 0);
  }

  // 70000 nested arrays sit under a tag whose value the record does not need, so refusal has to
  // come from the depth of the document, not from a field being read.
  const std::string deep = std::string(70000, '[') + std::string(70000, ']');
  test::write_file(dir / "deep.json",
                   R"({"streams": [{"codec_type": "video", "tags": {"unread": )" + deep + "}}]}");
  const fs::path printer = fake_ffprobe("cat '" + (dir / "deep.json").string() + "'");
  // The raw probe is already empty, so the deep document does not reach the code that builds
  // records.
  EXPECT_EQ(prober(printer).ffprobe_full_info("x.mp4"), ordered_json::object());
  EXPECT_EQ(prober(printer).quick_probe("x.mp4")["codec"], "?");
}

TEST_F(MediaProbeTest, ExactArgumentListsAndSafeInputArgument) {
  // The script writes one argument per line and replaces the file on each run, so a read shows the
  // latest call alone. The blank, the quotes and the $(x) in the clip's name must arrive
  // unchanged, as they would not if a shell had parsed the command.
  const fs::path args = dir / "args.txt";
  const fs::path recorder = fake_ffprobe("printf '%s\\n' \"$@\" > '" + args.string() + "'");
  const fs::path clip = dir / "my clip $(x) 'q'.mp4";
  // The script prints nothing to its standard output, so the result is of no interest; what
  // matters is the file it leaves behind.
  prober(recorder).ffprobe_full_info(clip);
  EXPECT_EQ(test::read_file(args),
            "-v\nquiet\n-print_format\njson\n-show_format\n-show_streams\n"
            "-show_frames\n-read_intervals\n%+1\n-show_chapters\n" +
                clip.string() + "\n");
  prober(recorder).get_video_duration(clip);
  EXPECT_EQ(test::read_file(args),
            "-v\nerror\n-show_entries\nformat=duration\n-of\ndefault=noprint_wrappers=1:nokey=1\n" +
                clip.string() + "\n");

  // A relative name that ffprobe would take for an option or an address is passed absolute.
  for (const char* name : {"-clip.mp4", "http:clip.mp4", "a:b.mp4"}) {
    // This builds the argument list without running ffprobe, so the names need not exist. The
    // input is the last argument.
    const std::string last = prober().full_probe_command(name).back();
    EXPECT_EQ(fs::path(last), fs::absolute(name)) << name;
  }
}

TEST_F(MediaProbeTest, FullProbeTimeOutGivesAnEmptyRecord) {
  ProbeTimeouts quick;
  quick.full_probe = std::chrono::milliseconds(200);
  // The script would print a non-empty object after 5 seconds, so the empty result shows that the
  // 200 ms limit ended the wait.
  const fs::path slow = fake_ffprobe("sleep 5\necho '{\"format\": {}}'");
  EXPECT_EQ(prober(slow, quick).ffprobe_full_info("x.mp4"), ordered_json::object());
  // A full probe that times out is silent, unlike the duration query.
  EXPECT_TRUE(host.debug_lines.empty());
}

TEST_F(MediaProbeTest, DurationOfARealClip) {
  const auto seconds = prober().get_video_duration(media::sdr_h264_aac());
  ASSERT_TRUE(seconds.has_value());
  EXPECT_NEAR(*seconds, 2.0, 0.1);
  EXPECT_TRUE(host.debug_lines.empty());
}

TEST_F(MediaProbeTest, DurationFailuresAndTheirDebugLines) {
  const fs::path missing = dir / "missing.mp4";
  // The real ffprobe runs here, so the logged text joins its exit code with its own error message.
  EXPECT_EQ(prober().get_video_duration(missing), std::nullopt);
  ASSERT_EQ(host.debug_lines.size(), 1u);
  EXPECT_EQ(host.debug_lines[0],
            "ffprobe failed with code 1: " + missing.string() + ": No such file or directory");

  host.debug_lines.clear();
  // Four calls give two lines. "N/A" is trimmed and reported, blank output is an unknown duration
  // without a line, "0.000000" is a valid zero that must not be confused with an unknown one, and
  // a program that cannot be started is reported as an error.
  EXPECT_EQ(prober(fake_ffprobe("echo ' N/A '")).get_video_duration("/v/a.mp4"), std::nullopt);
  EXPECT_EQ(prober(fake_ffprobe("echo '   '")).get_video_duration("/v/b.mp4"), std::nullopt);
  EXPECT_EQ(prober(fake_ffprobe("echo 0.000000")).get_video_duration("/v/c.mp4"), 0.0);
  EXPECT_EQ(prober(dir / "no_ffprobe_here").get_video_duration("/v/d.mp4"), std::nullopt);
  ASSERT_EQ(host.debug_lines.size(), 2u);
  EXPECT_EQ(host.debug_lines[0], "ffprobe returned non-numeric duration for /v/a.mp4: 'N/A'");
  EXPECT_EQ(host.debug_lines[1].rfind("Error running ffprobe for duration on /v/d.mp4: ", 0), 0u)
      << host.debug_lines[1];
}

TEST_F(MediaProbeTest, DurationTimeOutIsRetriedOnceWithTheLongerTimeOut) {
  ProbeTimeouts timeouts;
  timeouts.duration = std::chrono::milliseconds(200);
  timeouts.duration_retry = std::chrono::seconds(30);
  // Slow the first time only.
  const fs::path marker = dir / "called_once";
  // The marker is created before the pause, so it exists even though the first run is cut short at
  // 200 ms; the second run finds it and answers at once.
  const fs::path slow_once = fake_ffprobe("if [ ! -e '" + marker.string() + "' ]; then touch '" +
                                          marker.string() + "'; sleep 5; fi\necho 12.5");
  EXPECT_EQ(prober(slow_once, timeouts).get_video_duration("/v/x.mp4"), 12.5);
  ASSERT_EQ(host.debug_lines.size(), 1u);
  EXPECT_EQ(host.debug_lines[0],
            "ffprobe duration timed out for /v/x.mp4, retrying with longer timeout...");

  host.debug_lines.clear();
  // Both limits are now shorter than the script's 5 seconds, so the retry fails too. That adds a
  // second line, and there is no third attempt.
  timeouts.duration_retry = std::chrono::milliseconds(300);
  EXPECT_EQ(prober(fake_ffprobe("sleep 5"), timeouts).get_video_duration("/v/y.mp4"), std::nullopt);
  ASSERT_EQ(host.debug_lines.size(), 2u);
  EXPECT_EQ(host.debug_lines[0],
            "ffprobe duration timed out for /v/y.mp4, retrying with longer timeout...");
  EXPECT_EQ(host.debug_lines[1].rfind("ffprobe still failed on retry for /v/y.mp4: timed out", 0),
            0u)
      << host.debug_lines[1];
}

TEST_F(MediaProbeTest, ConcurrentProbesFromWorkerThreads) {
  // One const prober serves the threads, which is what this test relies on: probing must not need
  // a prober per thread.
  const MediaProber shared = prober();
  const std::vector<fs::path> files = {media::sdr_h264_aac(), media::hdr10_hevc(),
                                       media::rotated_h264(), media::audio_only(),
                                       dir / "missing.mp4"};
  std::vector<ordered_json> expected;
  // Taken one after another before the workers start, as the reference for the concurrent results.
  for (const auto& f : files) expected.push_back(shared.ffprobe_info(f).to_json());

  // Workers probe at once while this (UI) thread pumps the task queue for their debug lines.
  constexpr int WORKERS = 3;
  // Tells this thread when it may stop serving the queue. Going straight to get() would leave the
  // queue unserved while a worker waits for its debug line to be written.
  std::atomic<int> done{0};
  std::vector<std::future<bool>> results;
  for (int w = 0; w < WORKERS; ++w) {
    // The worker number is captured by value, because the loop variable changes and ends while the
    // threads run.
    results.push_back(std::async(std::launch::async, [&, w] {
      bool same = !shared.get_video_duration(dir / "missing.mp4").has_value();
      for (size_t i = 0; i < files.size(); ++i) {
        // Shifts the starting point so that workers probe different files at the same moment:
        // worker 1 begins with files[1] and reaches files[0] last, as (4 + 1) % 5 = 0.
        const size_t k = (i + static_cast<size_t>(w)) % files.size();
        same &= shared.ffprobe_info(files[k]).to_json() == expected[k];
      }
      ++done;
      return same;
    }));
  }
  while (done < WORKERS) ui.wait_and_process(std::chrono::milliseconds(20));
  for (auto& r : results) EXPECT_TRUE(r.get());
  ui.process_ui_tasks();
  // The duration query on the missing file is what logs this line, once per worker; the record
  // probes of the same file add none.
  const auto failed = std::count_if(
      host.debug_lines.begin(), host.debug_lines.end(),
      [](const std::string& l) { return l.rfind("ffprobe failed with code 1: ", 0) == 0; });
  EXPECT_EQ(failed, WORKERS);
}

// --- Probes taken ahead of the job ---

class ProbePrefetchTest : public MediaProbeTest {
 protected:
  // An ffprobe that counts its runs (a line each in `runs`) and hands them to the real one,
  // after `delay` (sleep's argument) when given.
  fs::path counting_ffprobe(const std::string& delay = "") {
    // The run is noted before the delay, so the count rises as soon as a probe starts, not when it
    // ends. With exec the real ffprobe takes over the process, so its output and exit status reach
    // the prober directly.
    return fake_ffprobe("echo run >> '" + runs.string() + "'\n" +
                        (delay.empty() ? "" : "sleep " + delay + "\n") + "exec '" +
                        test::ffprobe_path().string() + "' \"$@\"");
  }
  int run_count() {
    std::error_code ec;
    // Before the first run there is no file to read, and that counts as zero runs.
    if (!fs::exists(runs, ec)) return 0;
    const std::string text = test::read_file(runs);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  // A copy of a clip of the given width at `name` in this test's folder.
  fs::path source(const std::string& name, int width) {
    const fs::path path = dir / name;
    // Tests change or delete the file, so they get a copy and leave the original clip alone. The
    // width serves as a mark that tells which clip a record came from.
    fs::copy_file(media::sdr_h264_aac(width, 240, 1.0), path, fs::copy_options::overwrite_existing);
    return path;
  }
  // A probe taken ahead finishes in the background, so its result has to be polled for. The limit
  // turns a probe that does not arrive into a failed check instead of an endless wait.
  bool wait_until_held(const ProbePrefetch& prefetch, const fs::path& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!prefetch.holds(path) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return prefetch.holds(path);
  }

  // Initialised after the base class, whose temporary folder it needs.
  fs::path runs = dir / "runs.txt";
};

// What happens to the file between the probe taken ahead and the job decides whether the job may
// use it: only the very same file, untouched, is worth no new ffprobe run.
TEST_F(ProbePrefetchTest, AHeldProbeIsUsedOnlyForTheUnchangedFile) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    int runs;         // ffprobe runs in all, the one taken ahead included
    long long width;  // of the record the job gets; 0: an empty record
  };
  // Equal content is not enough: a changed time stamp or a new file under the same name costs a
  // second run, even though the record comes out the same. For the removed file the second run
  // finds nothing, which gives the empty record.
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, 1, 320},
      {"rewritten with another clip",
       [&](const fs::path& p) {
         fs::copy_file(media::sdr_h264_aac(160, 240, 1.0), p, fs::copy_options::overwrite_existing);
       },
       2, 160},
      {"only touched",
       [](const fs::path& p) {
         fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
       },
       2, 320},
      {"replaced by a copy of itself",
       [](const fs::path& p) {
         fs::copy_file(p, p.string() + ".copy");
         fs::rename(p.string() + ".copy", p);
       },
       2, 320},
      {"removed", [](const fs::path& p) { fs::remove(p); }, 2, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts the count from zero, since the cases share one file for it.
    fs::remove(runs);
    const MediaProber counting = prober(counting_ffprobe());
    ProbePrefetch prefetch(counting);
    const fs::path path = source("case" + std::to_string(++n) + ".mp4", 320);
    prefetch.prefetch(path);
    // The change must come after the probe has finished; otherwise it could alter the file while
    // ffprobe is still reading it.
    ASSERT_TRUE(wait_until_held(prefetch, path));
    c.change(path);
    const ordered_json record = prefetch.probe_source(path).to_json();
    // One run means that the held probe was used; two mean that it was dropped and the job probed
    // for itself.
    EXPECT_EQ(run_count(), c.runs);
    if (c.width == 0)
      EXPECT_TRUE(record.empty());
    else
      EXPECT_EQ(record.value("width", 0LL), c.width);
    EXPECT_FALSE(prefetch.holds(path));  // a record is handed out once
  }
}

TEST_F(ProbePrefetchTest, TheNextSourceIsProbedOnceWhenAnEncodeEndsAndAClearDropsIt) {
  // Each ffprobe takes a while longer, so that a job can ask while its source is being probed.
  const MediaProber counting = prober(counting_ffprobe("0.3"));
  ProbePrefetch prefetch(counting);
  // b is narrower than the others, so a record of the wrong file would show in its width.
  const fs::path a = source("a.mp4", 320), b = source("b.mp4", 160), c = source("c.mp4", 320);
  std::optional<fs::path> next = b;
  // The callback reads the variable when it is called, so a later assignment to it decides which
  // file is probed ahead next.
  prefetch.set_next_source([&] { return next; });

  // The job of a probes a itself and asks for nothing ahead while it encodes; the end of its
  // encode asks for b, and b's job runs no ffprobe.
  EXPECT_EQ(prefetch.probe_source(a).width, 320);
  EXPECT_FALSE(prefetch.requested(b));
  prefetch.prefetch_next();
  ASSERT_TRUE(wait_until_held(prefetch, b));
  // One run for a's own job and one for b ahead of its job; asking for b afterwards leaves the
  // count at two.
  EXPECT_EQ(run_count(), 2);
  EXPECT_EQ(prefetch.probe_source(b).width, 160);
  EXPECT_EQ(run_count(), 2);

  // c's job asks while c is still being probed ahead: it waits for that probe instead of running
  // a second one.
  next = c;
  prefetch.prefetch_next();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The third run line appears when the probe of c starts, and about 0.3 seconds of delay remain,
  // so the next call arrives while it is under way.
  while (run_count() < 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(run_count(), 3);
  EXPECT_EQ(prefetch.probe_source(c).width, 320);
  EXPECT_EQ(run_count(), 3);

  // A run that ends drops what it held: a's job probes a itself.
  next = a;
  prefetch.prefetch_next();
  ASSERT_TRUE(wait_until_held(prefetch, a));
  // The held probe of a is the fourth run. After the clear it may not be used although the file is
  // unchanged, so the job below needs a fifth.
  prefetch.clear();
  EXPECT_FALSE(prefetch.holds(a));
  // Leaves no next source to name, so the last count covers a alone.
  next.reset();
  EXPECT_EQ(prefetch.probe_source(a).width, 320);
  EXPECT_EQ(run_count(), 5);
}

}  // namespace
}  // namespace trevana
