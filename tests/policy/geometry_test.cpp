/*
 * Checks the arithmetic that turns a probed video's size, rotation and pixel format into output
 * dimensions and filters. A resolution text is parsed into a box, the box may be swapped for the
 * chosen orientation, and the displayed picture is fitted into it with even sides. Rotation is
 * read from ffprobe's stream data, normalised to 0 to 359, and used to swap the sides or choose a
 * transpose filter. Many tests walk a table of cases through one function; one runs ffmpeg and
 * ffprobe on a generated clip. A size of 0x0 means unknown, or no box.
 */
#include "policy/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/process.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using nlohmann::ordered_json;

RunOptions probe_options() {
  RunOptions options;
  // The output is parsed as JSON, so what ffprobe writes to stderr must not be mixed into it.
  options.process.stderr_mode = StderrMode::Separate;
  options.timeout = std::chrono::seconds(30);
  return options;
}

ordered_json sized(int width, int height) {
  return {
      {"width", width}, {"height", height}, {"display_width", width}, {"display_height", height}};
}

TEST(ParseResolutionValue, SizesNamesAndKeep) {
  struct Case {
    std::string_view text;
    FrameSize size;
  };
  // Case and outer blanks do not matter, but blanks inside a size do. Text that is not a size
  // gives 0x0, and so does a side too large for a 32-bit int, instead of a wrapped number. The
  // literal with the multiplication sign is split in two because a hex escape takes in every hex
  // digit that follows, so the digits of 1080 would join it.
  const Case cases[] = {
      {"1920x1080", {1920, 1080}},
      {"1920:1080", {1920, 1080}},
      {"1920\xC3\x97"
       "1080",
       {1920, 1080}},  // "×"
      {"4K", {3840, 2160}},
      {" 720P ", {1280, 720}},
      {"4K / 2160p", {3840, 2160}},
      {"480p", {854, 480}},
      {"5k", {5120, 2880}},
      {"8K", {7680, 4320}},
      {"Original", {0, 0}},
      {"", {0, 0}},
      {"1920 x 1080", {0, 0}},
      {"1920x1080p", {0, 0}},
      {"1920x1080x2", {0, 0}},
      {"x1080", {0, 0}},
      {"abc", {0, 0}},
      {"99999999999x1080", {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_resolution_value(c.text), c.size) << "'" << c.text << "'";
  }
}

TEST(FitWithinSource, FitsIntoBoxWithEvenSidesAndNeverEnlarges) {
  struct Case {
    int width, height;
    std::optional<FrameSize> box;
    FrameSize fitted;
  };
  // The scale is the smaller side ratio, at most 1, and sides go to the nearest even number. For
  // 1080x1920 in 1920x1080 the scale is 1080/1920 = 0.5625 and the width 607.5; half of that,
  // 303.75, rounds to 304, giving 608. For 1279x719 rounding alone would reach 1280x720, so the
  // result is capped at the largest even size inside the source. No box, a 0x0 box or a source
  // with a zero side leaves the size as it is.
  const Case cases[] = {
      {1080, 1920, FrameSize{1920, 1080}, {608, 1080}},  // portrait into landscape
      {1440, 1080, FrameSize{1280, 720}, {960, 720}},
      {1920, 800, FrameSize{1280, 720}, {1280, 534}},
      {3840, 1634, FrameSize{1920, 1080}, {1920, 816}},  // 408.5 halves round to the even 408
      {1920, 1080, FrameSize{854, 480}, {854, 480}},
      {1918, 1080, FrameSize{854, 480}, {852, 480}},
      {1280, 720, FrameSize{3840, 2160}, {1280, 720}},
      {1279, 719, FrameSize{3840, 2160}, {1278, 718}},  // the even limit of the source
      {1, 1, FrameSize{1920, 1080}, {2, 2}},            // never below 2
      {0, 1080, FrameSize{1920, 1080}, {0, 1080}},
      {1920, 1080, std::nullopt, {1920, 1080}},
      {1920, 1080, FrameSize{0, 0}, {1920, 1080}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_within_source(c.width, c.height, c.box), c.fitted) << c.width << "x" << c.height;
  }
}

TEST(ResolveTargetDimensions, UsesDisplaySizeAndTheBox) {
  ordered_json phone = {
      {"width", 1920}, {"height", 1080}, {"display_width", 1080}, {"display_height", 1920}};
  // The picture is shown as 1080x1920. The scale is 720/1920 = 0.375 and the width 405; half of
  // that, 202.5, rounds to the even 202, giving 404.
  EXPECT_EQ(resolve_target_dimensions(ProbeRecord::from_json(phone), "1280x720"),
            (FrameSize{404, 720}));
  EXPECT_EQ(resolve_target_dimensions(ProbeRecord::from_json(phone), "1280x720", false),
            (FrameSize{1280, 720}));
  EXPECT_EQ(resolve_target_dimensions(ProbeRecord::from_json(phone), "Original"),
            (FrameSize{1080, 1920}));
  // A box with one zero side counts as no box, the same as Original.
  EXPECT_EQ(resolve_target_dimensions(ProbeRecord::from_json(phone), "1280x0"),
            (FrameSize{1080, 1920}));
  // Without preserve, the box is the one way to enlarge.
  EXPECT_EQ(resolve_target_dimensions(ProbeRecord::from_json(sized(1280, 720)), "4K", false),
            (FrameSize{3840, 2160}));
  EXPECT_EQ(resolve_target_dimensions(ProbeRecord::from_json(sized(1280, 720)), "4K"),
            (FrameSize{1280, 720}));
  // A display size with a zero side falls back to the coded size.
  EXPECT_EQ(
      resolve_target_dimensions(
          ProbeRecord::from_json(
              {{"width", 1920}, {"height", 1080}, {"display_width", 0}, {"display_height", 0}}),
          "854x480"),
      (FrameSize{854, 480}));
  EXPECT_EQ(resolve_target_dimensions(ProbeRecord{}, "Original"), (FrameSize{0, 0}));
  // With no known source size there is nothing to fit, so the box is not used either.
  EXPECT_EQ(resolve_target_dimensions(ProbeRecord::from_json(ordered_json()), "1920x1080"),
            (FrameSize{0, 0}));
}

TEST(Rotation, NormaliseAndParse) {
  EXPECT_EQ(normalize_rotation(-90), 270);
  EXPECT_EQ(normalize_rotation(450), 90);
  EXPECT_EQ(normalize_rotation(720), 0);
  EXPECT_EQ(normalize_rotation(359.9), 359);
  // The fraction is cut off towards zero before the wrap; wrapping first would give 359.5 and then
  // 359.
  EXPECT_EQ(normalize_rotation(-0.5), 0);
  // 1e300 does not fit an integer, so it has to be reduced as a double; converting it first would
  // be undefined in C++.
  EXPECT_EQ(normalize_rotation(1e300), normalize_rotation(std::fmod(1e300, 360.0)));
  EXPECT_EQ(normalize_rotation(std::numeric_limits<double>::quiet_NaN()), 0);

  struct Case {
    ordered_json value;
    std::optional<int> rotation;
  };
  // A value without a usable number gives nullopt, which stays distinct from a stated rotation of
  // 0. Fractions are cut, so 90.7 gives 90, and negative angles wrap, so -90 gives 270. Hex and
  // inf are refused although strtod would accept them, and a boolean does not count as 1.
  const Case cases[] = {
      {ordered_json(), std::nullopt},
      {"", std::nullopt},
      {" None ", std::nullopt},
      {"90", 90},
      {" -90 ", 270},
      {"90.7", 90},
      {"+180", 180},
      {-90.0, 270},
      {270, 270},
      {"abc", std::nullopt},
      {"90deg", std::nullopt},
      {"inf", std::nullopt},
      {"0x5A", std::nullopt},
      {true, std::nullopt},
      {ordered_json::object(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_rotation_value(c.value), c.rotation) << c.value.dump();
  }
}

TEST(Rotation, ReadFromVideoStreamInPrecedenceOrder) {
  const ordered_json matrix_entry = {
      {"side_data_type", "Display Matrix"},
      {"displaymatrix", "displaymatrix: rotation of -90.00 degrees"}};
  struct Case {
    const char* name;
    ordered_json stream;
    int rotation;
  };
  // The rotate tag goes before the matrix, and the stream's own rotation before that in side data;
  // a value that cannot be read passes on to the next place. Entries that are not objects, such as
  // the junk text, are skipped, and an empty matrix text does not hide the next one. A line break
  // may stand between the words and the number. When nothing is found the result is 0, the same as
  // upright.
  const Case cases[] = {
      {"tag wins over the matrix",
       {{"tags", {{"rotate", "90"}}}, {"side_data_list", ordered_json::array({matrix_entry})}},
       90},
      {"matrix text in side data", {{"side_data_list", ordered_json::array({matrix_entry})}}, 270},
      {"matrix text on the stream", {{"Display Matrix", "rotation of 180"}}, 180},
      {"first non-empty matrix text",
       {{"displaymatrix", ""}, {"display_matrix", "rotation of\n 90.0 degrees"}},
       90},
      {"side-data rotation keeps its sign",
       {{"side_data_list", ordered_json::array({"junk", ordered_json{{"rotation", -90}}})}},
       270},
      {"unreadable tag falls through",
       {{"tags", {{"rotate", "abc"}}},
        {"rotation", "none"},
        {"side_data_list", ordered_json::array({ordered_json{{"rotation", 180}}})}},
       180},
      {"stream rotation before side data",
       {{"rotation", 90},
        {"side_data_list", ordered_json::array({ordered_json{{"rotation", 180}}})}},
       90},
      {"matrix text without a number", {{"displaymatrix", "rotation of degrees"}}, 0},
      {"nothing", ordered_json::object(), 0},
      {"not a mapping", ordered_json::array({1, 2}), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_rotation_from_video_stream(c.stream), c.rotation) << c.name;
  }
}

TEST(Rotation, DisplaySizeAndFilters) {
  EXPECT_EQ(compute_display_dimensions(1920, 1080, 90), (FrameSize{1080, 1920}));
  EXPECT_EQ(compute_display_dimensions(1920, 1080, 270), (FrameSize{1080, 1920}));
  EXPECT_EQ(compute_display_dimensions(1920, 1080, -90), (FrameSize{1080, 1920}));
  EXPECT_EQ(compute_display_dimensions(1920, 1080, 180), (FrameSize{1920, 1080}));
  EXPECT_EQ(compute_display_dimensions(1920, 1080, 0), (FrameSize{1920, 1080}));

  EXPECT_EQ(rotation_filter_for(90), "transpose=1");
  // transpose=1 turns 90 degrees clockwise and transpose=2 counter-clockwise, so a half turn is
  // two clockwise ones. An angle such as 45 has no filter.
  EXPECT_EQ(rotation_filter_for(180), "transpose=1,transpose=1");
  EXPECT_EQ(rotation_filter_for(270), "transpose=2");
  EXPECT_EQ(rotation_filter_for(-90), "transpose=2");
  EXPECT_EQ(rotation_filter_for(0), std::nullopt);
  EXPECT_EQ(rotation_filter_for(45), std::nullopt);
}

// A display matrix is ffmpeg's to apply; any other rotation is turned by a filter. Every rotated
// output drops the "rotate" tag, since its pictures are upright.
TEST(Rotation, HandlingByWhereTheRotationComesFrom) {
  const ordered_json matrix = {{"side_data_type", "Display Matrix"}, {"rotation", -90}};
  const ordered_json matrix_text = {{"displaymatrix", "rotation of -90.00 degrees"}};
  const ordered_json hdr = {{"side_data_type", "Mastering display metadata"}};
  struct Case {
    const char* name;
    ordered_json record;
    bool automatic;
    std::optional<std::string> filter;
    bool drop_tag;
  };
  // automatic and a filter exclude each other, or the picture would be turned twice. The HDR entry
  // shows that side data alone does not set automatic; it takes a display matrix. The mirror case
  // has -90 in its matrix but 0 in the record, and its tag is kept, so drop_rotate_tag follows the
  // record's rotation.
  const Case cases[] = {
      {"matrix", {{"rotation", 270}, {"side_data_list", {hdr, matrix}}}, true, std::nullopt, true},
      {"matrix text",
       {{"rotation", 270}, {"side_data_list", {matrix_text}}},
       true,
       std::nullopt,
       true},
      {"tag only", {{"rotation", 90}, {"side_data_list", {hdr}}}, false, "transpose=1", true},
      {"tag as text", {{"rotation", "180"}}, false, "transpose=1,transpose=1", true},
      {"upright", {{"rotation", 0}}, false, std::nullopt, false},
      {"mirror matrix, no turn",
       {{"rotation", 0}, {"side_data_list", {matrix}}},
       true,
       std::nullopt,
       false},
      {"not a record", ordered_json::array(), false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const RotationHandling handling = rotation_handling_for(ProbeRecord::from_json(c.record));
    EXPECT_EQ(handling.automatic, c.automatic) << c.name;
    EXPECT_EQ(handling.filter, c.filter) << c.name;
    EXPECT_EQ(handling.drop_rotate_tag, c.drop_tag) << c.name;
  }
}

// A clip whose container carries a 90-degree display matrix, as phones write it.
TEST(Rotation, ReadsTheRotationFfprobeReports) {
  test::TempDir dir("trevana_geometry");
  const auto plain = dir / "plain.mp4";
  const auto clip = dir / "rotated.mp4";
  ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=1",
                                "-c:v", "libx264", "-pix_fmt", "yuv420p", plain.string()}));
  // The mp4 muxer turns the stream's "rotate" tag into a display matrix on a stream copy.
  ASSERT_TRUE(test::run_ffmpeg(
      {"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", clip.string()}));
  const ProcessResult probe = run_process({test::ffprobe_path().string(), "-v", "quiet",
                                           "-print_format", "json", "-show_streams", clip.string()},
                                          probe_options());
  ASSERT_TRUE(probe.ok()) << probe.start_error;
  const ordered_json raw = ordered_json::parse(probe.output);
  const ordered_json& stream = raw["streams"][0];
  const int rotation = read_rotation_from_video_stream(stream);
  EXPECT_EQ(rotation, 90);
  // The stream still reports the coded 320x240; the quarter turn makes it 240x320.
  EXPECT_EQ(compute_display_dimensions(stream["width"], stream["height"], rotation),
            (FrameSize{240, 320}));
}

TEST(ApplyOrientation, SwapsTheBoxAndFitsTheDisplaySize) {
  const ordered_json landscape = sized(1920, 1080);
  const ordered_json portrait = {
      {"width", 1920}, {"height", 1080}, {"display_width", 1080}, {"display_height", 1920}};
  struct Case {
    const char* name;
    std::optional<std::string_view> resolution;
    std::string_view orientation;
    ordered_json record;
    bool preserve;
    std::string expected;
  };
  // The box is swapped first and the picture fitted afterwards: for Portrait, 1920x1080 becomes
  // 1080x1920, and the landscape source then gives 1080x607.5, rounded to 1080x608. The exact word
  // Original, or no resolution, selects the source size; other text that cannot be parsed is
  // handed back unchanged. Without preserve the box is not fitted, but odd sides still drop to
  // even ones, 1081x721 to 1080x720.
  const Case cases[] = {
      {"portrait box for a landscape source", "1920x1080", "Portrait", landscape, true, "1080x608"},
      {"original ignores orientation", "Original", "Portrait", landscape, true, "1920x1080"},
      {"absent means original", std::nullopt, "Landscape", portrait, true, "1080x1920"},
      {"original is case-sensitive", "original", "Portrait", landscape, true, "original"},
      {"unparsable text comes back", "abc", "Auto", landscape, true, "abc"},
      {"landscape keeps a landscape box", "1920x1080", "Landscape", portrait, true, "608x1080"},
      {"landscape swaps a portrait box", "1080x1920", "Landscape", landscape, true, "1920x1080"},
      {"auto changes nothing", "1080x1920", "Auto", landscape, true, "1080x608"},
      {"unknown orientation changes nothing", "1280x720", "sideways", landscape, true, "1280x720"},
      {"square box counts as landscape", "1080x1080", "Portrait", landscape, true, "1080x608"},
      {"without preserve the box is taken", "1280x720", "Portrait", landscape, false, "720x1280"},
      {"odd sides reduced", "1081x721", "Auto", landscape, false, "1080x720"},
      {"odd original reduced", "Original", "Auto", sized(1921, 1081), true, "1920x1080"},
      {"no size at all", "Original", "Auto", ordered_json::object(), true, "0x0"},
      {"coded size when display size is absent", "1280x720", "Auto",
       ordered_json{{"width", 1920}, {"height", 1080}}, true, "1280x720"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_orientation_to_resolution(c.resolution, c.orientation,
                                              ProbeRecord::from_json(c.record), c.preserve),
              c.expected)
        << c.name;
  }
}

// What each pixel format lets an encoder take, and the size an odd source is brought down to.
TEST(SideMultiples, ByPixelFormatAndTheAlignedSize) {
  struct Format {
    std::string_view pix_fmt;
    SideMultiples multiples;
  };
  // 4:2:0 formats halve the colour planes in both directions, so both sides must be even; 4:2:2
  // halves them across alone, so just the width must be; formats with full colour resolution take
  // any size. An empty name gets the even rule, the strictest in the table.
  const Format formats[] = {
      {"yuv420p", EVEN_SIDES}, {"yuvj420p", EVEN_SIDES},   {"nv12", EVEN_SIDES},
      {"p010le", EVEN_SIDES},  {"yuv411p", EVEN_SIDES},    {"", EVEN_SIDES},
      {"yuv422p", {2, 1}},     {"yuv422p10le", {2, 1}},    {"nv16", {2, 1}},
      {"yuv444p", ANY_SIDES},  {"yuv444p12le", ANY_SIDES}, {"rgb24", ANY_SIDES},
      {"bgra", ANY_SIDES},     {"gbrp10le", ANY_SIDES},    {"gray", ANY_SIDES},
  };
  for (const Format& f : formats)
    EXPECT_EQ(side_multiples_for_pix_fmt(f.pix_fmt), f.multiples) << "'" << f.pix_fmt << "'";

  struct Size {
    FrameSize size;
    SideMultiples multiples;
    FrameSize aligned;
  };
  // {2, 1} means an even width and any height, so 1279x719 becomes 1278x719. Rounding 1x3 down
  // would leave a width of 0, so it is raised to 2.
  const Size sizes[] = {
      {{1279, 719}, EVEN_SIDES, {1278, 718}}, {{1279, 719}, {2, 1}, {1278, 719}},
      {{1279, 719}, ANY_SIDES, {1279, 719}},  {{1280, 720}, EVEN_SIDES, {1280, 720}},
      {{1, 3}, EVEN_SIDES, {2, 2}},  // an encoder takes no less than one block
      {{0, 0}, EVEN_SIDES, {0, 0}},  // unknown stays unknown
  };
  for (const Size& s : sizes) {
    EXPECT_EQ(align_down(s.size, s.multiples), s.aligned) << s.size.width << "x" << s.size.height;
  }
}

TEST(SampleAspectRatio, ReadAndTurned) {
  EXPECT_EQ(parse_sample_aspect_ratio("8:9"), (SampleAspectRatio{8, 9}));
  EXPECT_EQ(parse_sample_aspect_ratio("1/1"), (SampleAspectRatio{1, 1}));
  // ffmpeg writes 0:1 for an unknown ratio. A zero, negative or missing side is refused alike,
  // since it cannot describe the shape of a pixel.
  for (std::string_view unknown : {"0:1", "N/A", "", "8", "8:0", "-8:9", "a:b"})
    EXPECT_FALSE(parse_sample_aspect_ratio(unknown)) << "'" << unknown << "'";
  // A quarter turn in either direction exchanges the width and height of each pixel as well, so
  // 8:9 becomes 9:8; a half turn leaves it.
  EXPECT_EQ(shown_sample_aspect_ratio({8, 9}, 90), (SampleAspectRatio{9, 8}));
  EXPECT_EQ(shown_sample_aspect_ratio({8, 9}, -90), (SampleAspectRatio{9, 8}));
  EXPECT_EQ(shown_sample_aspect_ratio({8, 9}, 180), (SampleAspectRatio{8, 9}));
}

}  // namespace
}  // namespace trevana
