// The subtitle modes "embed" and "burn" end to end: generated sources with generated subtitle files
// through the encode job and the real ffmpeg and ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/process.h"
#include "app/text_util.h"
#include "core/app_core.h"
#include "engine/encode_job.h"
#include "engine/plan.h"
#include "engine/subtitles.h"
#include "support/encode_harness.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
namespace media = test::media;

std::string cue(const std::string& text, const std::string& from = "00:00:00,000",
                const std::string& to = "00:00:01,500") {
  return "1\n" + from + " --> " + to + "\n" + text + "\n\n";
}

// The start and end of each cue of a SubRip text, in seconds.
std::vector<std::pair<double, double>> cue_times(const std::string& srt) {
  std::vector<std::pair<double, double>> cues;
  std::istringstream lines(srt);
  std::string line;
  const auto seconds = [](const std::string& t) {
    return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 +
           std::stoi(t.substr(6, 2)) + std::stoi(t.substr(9, 3)) / 1000.0;
  };
  while (std::getline(lines, line))
    if (line.size() >= 29 && line.compare(12, 5, " --> ") == 0)
      cues.emplace_back(seconds(line.substr(0, 12)), seconds(line.substr(17, 12)));
  return cues;
}

class SubtitleModesTest : public ::testing::Test {
 protected:
  test::TempDir config{"trevana_subs_cfg"};
  test::TempDir work{"trevana_subs_work"};
  test::RecordingHost host;
  std::unique_ptr<AppCore> core;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    core = std::make_unique<AppCore>(host, AppCore::Options{test::install_dir()});
  }
  void TearDown() override { core.reset(); }

  // A quick plan: H.264 at the fastest speed, with the given changes.
  json plan_with(const json& changes) {
    json plan = snapshot_plan(core->settings);
    plan["quality_preset"] = "Custom";
    plan["encoder"] = "libx264";
    plan["preset"] = "ultrafast";
    for (auto it = changes.begin(); it != changes.end(); ++it) plan[it.key()] = it.value();
    return plan;
  }

  fs::path encode(const fs::path& src, const fs::path& dest, const json& changes) {
    test::EncodeJobRun job(*core, path_to_utf8(src), path_to_utf8(dest), plan_with(changes));
    const test::EncodeJobOutcome o = job.finish();
    EXPECT_TRUE(o.result.is_encoded()) << o.failure;
    return o.result.output_path ? path_from_utf8(*o.result.output_path) : fs::path();
  }

  json subtitle_streams(const fs::path& file) {
    return core->prober->ffprobe_info(file).subtitle_streams;
  }

  // The text of each subtitle stream of a file, as SubRip.
  std::vector<std::string> subtitle_texts(const fs::path& file) {
    std::vector<std::string> texts;
    const size_t count = subtitle_streams(file).size();
    for (size_t i = 0; i < count; ++i) {
      const fs::path srt = work / ("stream" + std::to_string(i) + ".srt");
      test::run_ffmpeg({"-i", path_to_utf8(file), "-map", "0:s:" + std::to_string(i), "-f", "srt",
                        path_to_utf8(srt)});
      texts.push_back(test::read_file(srt));
    }
    return texts;
  }

  double changed_share(const fs::path& a, const fs::path& b, double seconds) {
    return test::changed_pixel_share(a, b, seconds, work.path());
  }

  bool logged(const std::string& part) const {
    return std::any_of(host.status_lines.begin(), host.status_lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

TEST_F(SubtitleModesTest, EmbedAddsEachFileOfTheSourceAsATrackOfItsLanguage) {
  const fs::path folder = work / "library";
  fs::create_directories(folder);
  const fs::path src = folder / "Show - 1.mp4";
  fs::copy_file(media::sdr_h264_aac(160, 120, 2.0), src);
  const std::pair<const char*, std::string> files[] = {
      {"Show - 1.en.srt",
       cue("Hello there") + cue("After the end", "00:00:05,000", "00:00:06,000")},
      {"Show - 1.fr.forced.srt", cue("Caf\xE9 cr\xE8me")},  // Latin-1
      {"Show - 1.de.sdh.srt", "\xEF\xBB\xBF" + cue("Gr\xC3\xBC\xC3\x9F"
                                                   "e")},  // UTF-8, BOM
      {"Show - 10.en.srt", cue("Wrong episode")},
  };
  for (const auto& [name, content] : files) test::write_file(folder / name, content);

  for (const std::string format : {"mp4", "mkv"}) {
    SCOPED_TRACE(format);
    const fs::path out = encode(src, work / ("out_" + format),
                                {{"subtitle_mode", "embed"}, {"output_format", format}});
    const json streams = subtitle_streams(out);
    ASSERT_EQ(streams.size(), 3u) << streams.dump();
    const char* titles[] = {"German", "English", "French"};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(streams[i]["codec_name"], format == "mp4" ? "mov_text" : "subrip");
      const json tags = streams[i].value("tags", json::object());
      // The container may store the bibliographic form ("ger" for "deu").
      EXPECT_EQ(language_name_for_code(language_code_for_words({tags.value("language", "")})),
                titles[i])
          << tags.dump();
      if (format == "mkv") {
        EXPECT_EQ(tags.value("title", ""), titles[i]);
      }
    }
    if (format == "mkv") {
      EXPECT_EQ(streams[0]["disposition"]["hearing_impaired"], 1);
      EXPECT_EQ(streams[2]["disposition"]["forced"], 1);
      EXPECT_EQ(streams[1]["disposition"]["forced"], 0);
    }
    const std::vector<std::string> texts = subtitle_texts(out);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find("Gr\xC3\xBC\xC3\x9F"
                            "e"),
              std::string::npos)
        << texts[0];
    EXPECT_NE(texts[1].find("Hello there"), std::string::npos) << texts[1];
    // A cue after the video's end would stretch the output past it.
    EXPECT_EQ(texts[1].find("After the end"), std::string::npos) << texts[1];
    EXPECT_LT(core->prober->get_video_duration(out).value_or(99), 2.5);
    EXPECT_NE(texts[2].find("Caf\xC3\xA9 cr\xC3\xA8me"), std::string::npos) << texts[2];
    EXPECT_TRUE(test::hidden_entries(out.parent_path()).empty());
  }
  EXPECT_TRUE(
      logged("💬 Show - 1.mp4: embedding Show - 1.de.sdh.srt (deu, SDH), Show - 1.en.srt "
             "(eng), Show - 1.fr.forced.srt (fra, forced)."));
  // The user's files are as they were.
  for (const auto& [name, content] : files) EXPECT_EQ(test::read_file(folder / name), content);

  // A container without text subtitle tracks: the encode goes on without them.
  const fs::path avi =
      encode(src, work / "out_avi", {{"subtitle_mode", "embed"}, {"output_format", "avi"}});
  EXPECT_TRUE(subtitle_streams(avi).empty());
  EXPECT_TRUE(
      logged("⚠️ Show - 1.mp4: avi files cannot hold subtitle tracks; not embedded: 3 subtitle "
             "file(s)."));
}

// "Sanitize subtitle filenames" reads the files through copies with clean names: the user's files
// keep theirs, so a second encode of the same video (here into another container) finds them again.
TEST_F(SubtitleModesTest, SanitizingNeverRenamesTheUsersFiles) {
  const fs::path folder = work / "clips";
  fs::create_directories(folder);
  const fs::path src = folder / "My Clip (1).mp4";
  fs::copy_file(media::sdr_h264_aac(160, 120, 1.0), src);
  const std::string english = cue("Hello there", "00:00:00,000", "00:00:00,800");
  const std::string french = cue("Bonjour", "00:00:00,000", "00:00:00,800");
  // Both clean up to "My_Clip__1_.en_sdh.srt": each gets a copy of its own.
  test::write_file(folder / "My Clip (1).en sdh.srt", english);
  test::write_file(folder / "My Clip (1).en&sdh.srt", french);

  for (const std::string format : {"mkv", "mp4"}) {
    SCOPED_TRACE(format);
    const fs::path out = encode(
        src, work / ("out_" + format),
        {{"subtitle_mode", "embed"}, {"sanitize_subtitles", true}, {"output_format", format}});
    const std::vector<std::string> texts = subtitle_texts(out);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("Hello there"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("Bonjour"), std::string::npos) << texts[1];
    EXPECT_TRUE(test::hidden_entries(out.parent_path()).empty());
  }
  EXPECT_EQ(test::read_file(folder / "My Clip (1).en sdh.srt"), english);
  EXPECT_EQ(test::read_file(folder / "My Clip (1).en&sdh.srt"), french);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(path_to_utf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"My Clip (1).en sdh.srt", "My Clip (1).en&sdh.srt",
                                             "My Clip (1).mp4"}));
  for (const char* line : {"✅ Sanitized subtitle name for this encode: My Clip (1).en sdh.srt → "
                           "My_Clip__1_.en_sdh.srt",
                           "✅ Sanitized subtitle name for this encode: My Clip (1).en&sdh.srt → "
                           "My_Clip__1_.en_sdh-2.srt"}) {
    EXPECT_NE(std::find(host.debug_lines.begin(), host.debug_lines.end(), line),
              host.debug_lines.end())
        << line;
  }
}

// A trimmed output may start its video a little after 0 (ffmpeg moves every stream when a copied
// track begins before the trim start), so cue times are compared with the video's start: what a
// viewer sees together is what must match.
TEST_F(SubtitleModesTest, EmbedKeepsTheSourcesOwnTracksAndFollowsATrim) {
  const fs::path src = work / "Film.mkv";
  fs::copy_file(media::subtitles_chapters_mkv(), src);
  test::write_file(work / "Film.it.srt", cue("early", "00:00:00,200", "00:00:00,800") +
                                             cue("middle", "00:00:01,000", "00:00:01,200") +
                                             cue("late", "00:00:01,600", "00:00:01,900"));
  for (const std::string format : {"mkv", "mp4"}) {
    SCOPED_TRACE(format);
    const fs::path out = encode(src, work / ("out_" + format),
                                {{"subtitle_mode", "embed"},
                                 {"output_format", format},
                                 {"clip_enabled", true},
                                 {"clip_start", 0.5},
                                 {"clip_end", 1.5}});
    const json streams = subtitle_streams(out);
    ASSERT_EQ(streams.size(), 3u) << streams.dump();
    EXPECT_EQ(streams[0]["tags"]["language"], "eng");
    EXPECT_EQ(streams[1]["tags"]["language"], "fre");
    EXPECT_EQ(streams[2]["tags"]["language"], "ita");

    // The cues moved with the trim: "early" is cut at the start, "late" lies after the end.
    const json raw = core->prober->ffprobe_full_info(out);
    const double video_start = std::stod(raw["streams"][0].value("start_time", "0"));
    const std::string text = subtitle_texts(out).at(2);
    const std::vector<std::pair<double, double>> cues = cue_times(text);
    const std::pair<double, double> expected[] = {{0.0, 0.3}, {0.5, 0.7}};
    ASSERT_EQ(cues.size(), std::size(expected)) << text;
    for (size_t i = 0; i < cues.size(); ++i) {
      EXPECT_NEAR(cues[i].first - video_start, expected[i].first, 0.03) << text;
      EXPECT_NEAR(cues[i].second - video_start, expected[i].second, 0.03) << text;
    }
    EXPECT_NE(text.find("early"), std::string::npos) << text;
    EXPECT_EQ(text.find("late"), std::string::npos) << text;
    EXPECT_TRUE(test::hidden_entries(out.parent_path()).empty());
  }

  // AVI holds no text subtitle track: neither the file nor the source's own tracks go in, and the
  // encode still succeeds.
  const fs::path avi =
      encode(src, work / "out_avi", {{"subtitle_mode", "embed"}, {"output_format", "avi"}});
  EXPECT_TRUE(subtitle_streams(avi).empty());
  EXPECT_TRUE(
      logged("⚠️ Film.mkv: avi files cannot hold subtitle tracks; not embedded: 1 subtitle "
             "file(s), 2 subtitle track(s) of the source."));
}

// Names that would change a filter graph if they reached it unescaped; one of them would paint
// every picture white.
TEST_F(SubtitleModesTest, BurnDrawsTheFirstFileWhateverItsName) {
  const fs::path folder = work / path_from_utf8("it's [a]; b, c\nd %e");
  fs::create_directories(folder);
  const std::string stem = "clip:1'[x],y;z\\w%d";
  const fs::path src = folder / path_from_utf8(stem + ".mp4");
  test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=160x96:r=10:d=2", "-c:v", "libx264",
                    "-pix_fmt", "yuv420p", path_to_utf8(src)});
  test::write_file(folder / path_from_utf8(stem + ".a',drawbox=color=white:t=fill,'.srt"),
                   cue("BIG TEXT"));
  test::write_file(folder / path_from_utf8(stem + ".en.srt"), cue("OTHER"));

  const fs::path burned = encode(src, work / "burned", {{"subtitle_mode", "burn"}});
  const fs::path plain = encode(src, work / "plain", {{"subtitle_mode", "none"}});
  ASSERT_FALSE(burned.empty());
  ASSERT_FALSE(plain.empty());
  EXPECT_GT(changed_share(burned, plain, 0.5), 0.001);  // the text is there
  EXPECT_LT(changed_share(burned, plain, 1.8), 0.001);  // and the graph did not change
  EXPECT_TRUE(subtitle_streams(burned).empty());
  EXPECT_TRUE(
      logged(": burning " + stem + ".a',drawbox=color=white:t=fill,'.srt (und) into the picture."));
}

// A trimmed output starts at 0 while the file keeps the source's times: the text of 1.0-1.5 s
// shows in the first half second of an encode trimmed from 1 s, and not after it.
TEST_F(SubtitleModesTest, BurnFollowsATrim) {
  const fs::path src = work / "clip.mp4";
  test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=160x96:r=10:d=3", "-c:v", "libx264",
                    "-pix_fmt", "yuv420p", path_to_utf8(src)});
  test::write_file(work / "clip.srt", cue("BIG TEXT", "00:00:01,000", "00:00:01,500"));
  const json trim = {{"clip_enabled", true}, {"clip_start", 1.0}, {"clip_end", 2.0}};
  json burn = trim, none = trim;
  burn["subtitle_mode"] = "burn";
  none["subtitle_mode"] = "none";
  const fs::path burned = encode(src, work / "burned", burn);
  const fs::path plain = encode(src, work / "plain", none);
  EXPECT_GT(changed_share(burned, plain, 0.2), 0.001);
  EXPECT_LT(changed_share(burned, plain, 0.7), 0.001);
}

// Without a file the source's first text track is burned; without one either, nothing is.
TEST_F(SubtitleModesTest, BurnFallsBackToTheSourcesTextTrack) {
  const fs::path src = work / "Film.mkv";
  fs::copy_file(media::pgs_subtitles_mkv(), src);  // PGS first, then SubRip "Hello" (0-1 s)
  const fs::path burned = encode(src, work / "burned", {{"subtitle_mode", "burn"}});
  const fs::path plain = encode(src, work / "plain", {{"subtitle_mode", "remove"}});
  EXPECT_GT(changed_share(burned, plain, 0.5), 0.001);
  EXPECT_TRUE(logged(
      "ℹ️ Film.mkv: no subtitle file beside it; burning its own subtitle track 2 instead."));

  const fs::path bare = work / "bare.mp4";
  fs::copy_file(media::sdr_h264_aac(160, 120, 1.0), bare);
  EXPECT_FALSE(encode(bare, work / "bare_out", {{"subtitle_mode", "burn"}}).empty());
  EXPECT_TRUE(
      logged("⚠️ bare.mp4: no subtitle file to burn; the output has no burned subtitles."));
}

}  // namespace
}  // namespace trevana
