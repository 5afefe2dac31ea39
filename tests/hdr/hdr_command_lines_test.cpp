// The exact argument lists of the dynamic-HDR tools and the values they are built from.
#include "hdr/hdr_command_lines.h"

#include <gtest/gtest.h>

namespace trevana {
namespace {

using json = nlohmann::ordered_json;
using Args = std::vector<std::string>;

// Nothing is run here: the builders return argument vectors, and these are compared element by
// element, so order and splitting both count. The path with a space in ".a b.hdr-base.mp4" must
// stay one argument, because no shell quoting is applied.
TEST(HdrCommandLines, EveryToolGetsExactlyItsArgumentList) {
  // Used as text only; the folder does not have to exist.
  const std::filesystem::path ws = "/out/.trevana_hdr_x";
  const struct {
    // Position matters for mkvmerge: "--default-duration 0:…" and "--no-video" apply to the input
    // file that follows them. The raw HEVC stream has no timestamps and needs the rate, while the
    // base file gives everything except its video.
    HdrCommand command;
    // The hevc_mp4toannexb filter turns length-prefixed MP4 or MKV samples into the start-code
    // form of a raw stream. The extract to "pipe:1" and the verify commands reading "-" are the
    // two ends of one pipe. In the MP4 remux, input 0 gives the video and input 1 the audio,
    // subtitles, metadata and chapters, with "?" allowing for missing tracks.
    Args expected;
  } cases[] = {
      {hevc_extract_command("/app/ffmpeg", "/out/.a b.hdr-base.mp4", ws / "base.hevc"),
       {"/app/ffmpeg", "-y", "-v", "error", "-i", "/out/.a b.hdr-base.mp4", "-map", "0:v:0", "-c:v",
        "copy", "-bsf:v", "hevc_mp4toannexb", "-f", "hevc", "/out/.trevana_hdr_x/base.hevc"}},
      {hdr10plus_extract_command("h10", ws / "source.hevc", ws / "hdr10plus.json"),
       {"h10", "extract", "/out/.trevana_hdr_x/source.hevc", "-o",
        "/out/.trevana_hdr_x/hdr10plus.json"}},
      {hdr10plus_inject_command("h10", "b.hevc", "m.json", "t.hevc"),
       {"h10", "inject", "-i", "b.hevc", "-j", "m.json", "-o", "t.hevc"}},
      {dovi_convert_command("dv", "3", "s.hevc", "s81.hevc"),
       {"dv", "-m", "3", "convert", "-i", "s.hevc", "-o", "s81.hevc", "-d"}},
      {dovi_extract_rpu_command("dv", "s81.hevc", "RPU.bin"),
       {"dv", "extract-rpu", "-i", "s81.hevc", "-o", "RPU.bin"}},
      {dovi_inject_rpu_command("dv", "b.hevc", "RPU.bin", "t.hevc"),
       {"dv", "inject-rpu", "-i", "b.hevc", "-r", "RPU.bin", "-o", "t.hevc"}},
      {mkv_remux_command("mkvmerge", "/out/.x.partial.mkv", "23.976024", "t.hevc", "base.mkv"),
       {"mkvmerge", "-o", "/out/.x.partial.mkv", "--default-duration", "0:23.976024fps", "t.hevc",
        "--no-video", "base.mkv"}},
      {timed_video_command("mkvmerge", "t.mkv", "25", "t.hevc"),
       {"mkvmerge", "-o", "t.mkv", "--default-duration", "0:25fps", "t.hevc"}},
      {mp4_remux_command("ffmpeg", "t.mkv", "base.mp4", "out.mp4"), {"ffmpeg",
                                                                     "-y",
                                                                     "-v",
                                                                     "error",
                                                                     "-i",
                                                                     "t.mkv",
                                                                     "-i",
                                                                     "base.mp4",
                                                                     "-map",
                                                                     "0:v:0",
                                                                     "-map",
                                                                     "1:a?",
                                                                     "-map",
                                                                     "1:s?",
                                                                     "-map_metadata",
                                                                     "1",
                                                                     "-map_chapters",
                                                                     "1",
                                                                     "-c",
                                                                     "copy",
                                                                     "-tag:v",
                                                                     "hvc1",
                                                                     "-strict",
                                                                     "unofficial",
                                                                     "out.mp4"}},
      {stream_extract_command("ffmpeg", "out.mp4"),
       {"ffmpeg", "-v", "error", "-i", "out.mp4", "-map", "0:v:0", "-c:v", "copy", "-bsf:v",
        "hevc_mp4toannexb", "-f", "hevc", "pipe:1"}},
      {hdr10plus_verify_command("h10", ws / "validate_hdr10plus.json"),
       {"h10", "--verify", "extract", "-", "-o", "/out/.trevana_hdr_x/validate_hdr10plus.json"}},
      {dovi_verify_command("dv", ws / "validate_rpu.bin"),
       {"dv", "extract-rpu", "-i", "-", "-o", "/out/.trevana_hdr_x/validate_rpu.bin", "-l", "1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.command, c.expected);
}

// Eight significant digits are kept and trailing zeros dropped: 24000/1001 = 23.9760239… becomes
// "23.976024", and 30000/1001 = 29.9700299… rounds to 29.970030 and is written "29.97003". A rate
// that is zero, null or absent falls back to 30.
TEST(HdrCommandLines, FrameRateIsTheProbeRateInShortestFormWithEightDigits) {
  const struct {
    // The rate may be a floating-point number, an integer or numeric text.
    json probe;
    std::string text;
  } cases[] = {
      {{{"fps", 24000.0 / 1001.0}}, "23.976024"},
      {{{"fps", 30000.0 / 1001.0}}, "29.97003"},
      {{{"fps", 25.0}}, "25"},
      {{{"fps", 50}}, "50"},
      {{{"fps", "59.94"}}, "59.94"},
      {{{"fps", 0.0}}, "30"},
      {{{"fps", nullptr}}, "30"},
      {json::object(), "30"},
  };
  // Goes the whole way from the record through the chosen rate to its text, so an error in either
  // function shows here.
  for (const auto& c : cases)
    EXPECT_EQ(dynamic_hdr_fps_text(dynamic_hdr_output_fps(ProbeRecord::from_json(c.probe))), c.text)
        << c.probe.dump();
}

// The mode ends up as the "-m" argument of the convert command. Profile 5 needs its own mode
// because its colour representation differs from that of the other profiles; an unknown or
// unreadable profile takes "2".
TEST(HdrCommandLines, OnlyProfileFiveConvertsWithModeThree) {
  const struct {
    // The number 5, the text "5" and 5.0 all count as profile 5, while text that is no number is
    // treated like an unknown profile.
    json profile;
    std::string mode;
  } cases[] = {{5, "3"}, {"5", "3"}, {5.0, "3"}, {7, "2"}, {8, "2"}, {nullptr, "2"}, {"x", "2"}};
  for (const auto& c : cases)
    EXPECT_EQ(
        dovi_conversion_mode(ProbeRecord::from_json(json{{"dolby_vision_profile", c.profile}})),
        c.mode)
        << c.profile.dump();
  // The null case above still has the key; here the key itself is missing.
  EXPECT_EQ(dovi_conversion_mode(ProbeRecord::from_json(json::object())), "2");
}

}  // namespace
}  // namespace trevana
