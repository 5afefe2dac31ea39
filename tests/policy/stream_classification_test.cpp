/*
 * Checks how one ffprobe video stream, given as JSON, becomes a flat record of bit depth, chroma,
 * HDR type, colour tags, frame rate and HDR metadata, and how the side data list becomes x265
 * parameter texts. Small builders supply side data entries in ffprobe's form. The classifier keeps
 * values such as luminance as it got them, and the conversion to x265's integer units happens in
 * x265_hdr_metadata_params, which reads the side data list directly. Missing or malformed input
 * must lead to defaults or an empty list and not to an exception.
 */
#include "policy/stream_classification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace trevana {
namespace {

using nlohmann::ordered_json;

// The values are fractions in text, as ffprobe prints them. Their denominators match x265's units,
// 1/50000 for chromaticity and 1/10000 for luminance, so the expected parameters repeat the
// numerators. Tests that need another value change a copy.
ordered_json mastering_entry() {
  return {{"side_data_type", "Mastering display metadata"},
          {"red_x", "34000/50000"},
          {"red_y", "16000/50000"},
          {"green_x", "13250/50000"},
          {"green_y", "34500/50000"},
          {"blue_x", "7500/50000"},
          {"blue_y", "3000/50000"},
          {"white_point_x", "15635/50000"},
          {"white_point_y", "16450/50000"},
          {"min_luminance", "50/10000"},
          {"max_luminance", "10000000/10000"}};
}

// Takes JSON values instead of integers, so a caller may pass either numbers or text.
ordered_json content_light_entry(ordered_json max_content, ordered_json max_average) {
  return {{"side_data_type", "Content light level metadata"},
          {"max_content", std::move(max_content)},
          {"max_average", std::move(max_average)}};
}

// Depth comes from the pixel format name, or 8 if the name gives none. Chroma needs a recognised
// format: p010le is known to be 420, while gbrp12le and nv12 stay "unknown". Names are compared
// without regard to case.
TEST(ClassifyVideoStreamTest, BitDepthAndChromaFromPixelFormat) {
  struct Case {
    ordered_json stream;
    int depth;
    const char* chroma;
  };
  const Case cases[] = {
      {{{"pix_fmt", "yuv420p10le"}}, 10, "420"},
      {{{"pix_fmt", "p010le"}}, 10, "420"},
      {{{"pix_fmt", "yuv444p12le"}}, 12, "444"},
      {{{"pix_fmt", "gbrp12le"}}, 12, "unknown"},
      {{{"pix_fmt", "yuv422p10le"}}, 10, "422"},
      {{{"pix_fmt", "yuv420p16le"}}, 16, "420"},
      {{{"pix_fmt", "YUV420P"}}, 8, "420"},
      {{{"pix_fmt", "nv12"}}, 8, "unknown"},
      {ordered_json::object(), 8, "unknown"},
      // bits_per_raw_sample wins when present and not 0; ffprobe prints it as text.
      {{{"pix_fmt", "yuv420p"}, {"bits_per_raw_sample", "10"}}, 10, "420"},
      {{{"pix_fmt", "yuv420p10le"}, {"bits_per_raw_sample", "0"}}, 10, "420"},
      {{{"pix_fmt", "yuv420p10le"}, {"bits_per_raw_sample", 12}}, 12, "420"},
  };
  for (const auto& c : cases) {
    const ordered_json r = classify_video_stream(c.stream);
    EXPECT_EQ(r["bit_depth"], c.depth) << c.stream.dump();
    EXPECT_EQ(r["chroma"], c.chroma) << c.stream.dump();
  }
}

// PQ transfer counts as HDR10 only together with bt2020 primaries, so with bt709 or no primaries
// it stays "sdr". HLG needs no primaries. Side data decides by itself, even when the stream has no
// colour tags.
TEST(ClassifyVideoStreamTest, HdrTypeFromTransferPrimariesAndSideData) {
  const ordered_json dovi = {{"side_data_type", "DOVI configuration record"}, {"dv_profile", 8}};
  const ordered_json hdr10_plus = {
      {"side_data_type", "HDR Dynamic Metadata SMPTE2094-40 (HDR10+)"}};
  struct Case {
    ordered_json stream;
    const char* type;
  };
  const Case cases[] = {
      {{{"color_transfer", "smpte2084"}, {"color_primaries", "bt2020"}}, "hdr10"},
      {{{"color_transfer", "SMPTE2084"}, {"color_primaries", "BT2020"}}, "hdr10"},
      {{{"color_transfer", "pq"}, {"color_primaries", "bt2020"}}, "hdr10"},
      {{{"color_transfer", "smpte2084"}, {"color_primaries", "bt709"}}, "sdr"},
      {{{"color_transfer", "smpte2084"}}, "sdr"},
      {{{"color_transfer", "arib-std-b67"}, {"color_primaries", "bt709"}}, "hlg"},
      {{{"color_transfer", "hlg"}}, "hlg"},
      {{{"color_transfer", "bt709"}, {"color_primaries", "bt709"}}, "sdr"},
      {{{"color_transfer", "smpte2084"},
        {"color_primaries", "bt2020"},
        {"side_data_list", {mastering_entry(), hdr10_plus}}},
       "hdr10_plus"},
      {{{"side_data_list", {{{"side_data_type", "Dynamic HDR Plus"}}}}}, "hdr10_plus"},
      {{{"side_data_list", {{{"side_data_type", "Dolby Vision RPU Data"}}}}}, "dolby_vision"},
      // Dolby Vision wins over HDR10+ and over the static HDR10 signalling.
      {{{"color_transfer", "smpte2084"},
        {"color_primaries", "bt2020"},
        {"side_data_list", {hdr10_plus, dovi}}},
       "dolby_vision"},
      // Entries that are not objects are ignored.
      {{{"side_data_list", {"dovi", 3, nullptr}}}, "sdr"},
  };
  for (const auto& c : cases) {
    const ordered_json r = classify_video_stream(c.stream);
    EXPECT_EQ(r["hdr_type"], c.type) << c.stream.dump();
    // is_hdr must agree with hdr_type in each row, so a new HDR type has to set both.
    EXPECT_EQ(r["is_hdr"], std::string(c.type) != "sdr") << c.stream.dump();
  }
}

// The dumps are compared as text, which also checks key order and number type: 30.0 and 30 would
// differ. Absent metadata is null, not 0, so it cannot be mistaken for a measured value.
TEST(ClassifyVideoStreamTest, EmptyStreamGivesDefaultsInRecordOrder) {
  const ordered_json r = classify_video_stream(ordered_json::object());
  const ordered_json expected = ordered_json::parse(R"({
    "pix_fmt": "", "bit_depth": 8, "chroma": "unknown", "hdr_type": "sdr", "is_hdr": false,
    "color_primaries": "", "color_transfer": "", "color_space": "", "color_range": "",
    "field_order": "", "fps": 30.0, "has_mastering_display": false,
    "mastering_max_luminance": null, "mastering_min_luminance": null, "max_cll": null,
    "max_fall": null, "dolby_vision_profile": null, "dolby_vision_level": null,
    "dolby_vision_compatibility_id": null, "side_data_list": []})");
  EXPECT_EQ(r.dump(), expected.dump());
  // Not even an object: same defaults, no exception.
  EXPECT_EQ(classify_video_stream(ordered_json("junk")).dump(), expected.dump());
}

// Colour tags are lowercased, so "TV" becomes "tv", but metadata values keep their form. Luminance
// stays a fraction in text and content light stays a number.
TEST(ClassifyVideoStreamTest, CopiesStaticAndDolbyVisionValuesAsGiven) {
  const ordered_json stream = {{"codec_type", "video"},
                               {"pix_fmt", "yuv420p10le"},
                               {"color_range", "TV"},
                               {"color_space", "bt2020nc"},
                               {"field_order", "progressive"},
                               {"avg_frame_rate", "24000/1001"},
                               {"side_data_list",
                                {mastering_entry(),
                                 content_light_entry(1000, 400),
                                 {{"side_data_type", "DOVI configuration record"},
                                  {"dv_profile", 8},
                                  {"dv_level", 6},
                                  {"dv_bl_signal_compatibility_id", 1}}}}};
  const ordered_json r = classify_video_stream(stream);
  EXPECT_EQ(r["color_range"], "tv");
  EXPECT_EQ(r["color_space"], "bt2020nc");
  EXPECT_EQ(r["field_order"], "progressive");
  // 24000/1001 is about 23.976, hence the tolerance.
  EXPECT_NEAR(r["fps"].get<double>(), 23.976, 1e-3);
  EXPECT_EQ(r["has_mastering_display"], true);
  EXPECT_EQ(r["mastering_max_luminance"], "10000000/10000");
  EXPECT_EQ(r["mastering_min_luminance"], "50/10000");
  EXPECT_EQ(r["max_cll"], 1000);
  EXPECT_EQ(r["max_fall"], 400);
  EXPECT_EQ(r["dolby_vision_profile"], 8);
  EXPECT_EQ(r["dolby_vision_level"], 6);
  EXPECT_EQ(r["dolby_vision_compatibility_id"], 1);
  // The whole list is carried over, including the entries already read into fields of their own,
  // so that it can be handed on.
  EXPECT_EQ(r["side_data_list"], stream["side_data_list"]);
}

// An empty avg_frame_rate counts as absent and lets r_frame_rate decide, unlike "0/0". 30.0 is the
// result when the chosen text cannot be read.
TEST(ClassifyVideoStreamTest, FrameRateChoice) {
  struct Case {
    ordered_json stream;
    double fps;
  };
  const Case cases[] = {
      {{{"avg_frame_rate", "30000/1001"}, {"r_frame_rate", "60/1"}}, 30000.0 / 1001.0},
      // A present "0/0" is used (and fails), so r_frame_rate is not consulted.
      {{{"avg_frame_rate", "0/0"}, {"r_frame_rate", "25/1"}}, 30.0},
      {{{"r_frame_rate", "25/1"}}, 25.0},
      {{{"avg_frame_rate", ""}, {"r_frame_rate", "50/1"}}, 50.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(classify_video_stream(c.stream)["fps"].get<double>(), c.fps)
        << c.stream.dump();
}

// The fallback is returned for a zero denominator, a missing numerator, a second slash,
// non-numeric text, null and infinity. The "1/0" row uses 7.0 so that a built-in 30 could not pass
// for the caller's fallback.
TEST(FractionToFloatTest, ReadsRationalsAndNumbers) {
  struct Case {
    ordered_json value;
    double fallback;
    double expected;
  };
  const Case cases[] = {
      {"30000/1001", 30.0, 30000.0 / 1001.0},
      {"25/1", 30.0, 25.0},
      {"25/", 30.0, 25.0},  // empty denominator counts as 1
      {"25", 30.0, 25.0},
      {"29.97", 30.0, 29.97},
      {29.97, 30.0, 29.97},
      {24, 30.0, 24.0},
      {"0/0", 30.0, 30.0},
      {"1/0", 7.0, 7.0},
      {"/2", 30.0, 30.0},
      {"abc", 30.0, 30.0},
      {"1/2/3", 30.0, 30.0},
      {"", 0.0, 0.0},
      {nullptr, 30.0, 30.0},
      {nullptr, 0.0, 0.0},
      {"inf", 30.0, 30.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(fraction_value(c.value, c.fallback), c.expected) << c.value.dump();
  // Leaving out the fallback means 30.0.
  EXPECT_DOUBLE_EQ(fraction_value(nullptr), 30.0);
}

// Each value is multiplied by its unit: 34000/50000 times 50000 gives 34000 for red x, and
// 50/10000 times 10000 gives 50 for the minimum luminance. The text needs the order G, B, R, white
// point, then maximum before minimum luminance, which is not the order of the entry's keys.
TEST(X265HdrParamsTest, MasteringDisplayAndContentLight) {
  const ordered_json list = {mastering_entry(), content_light_entry(1000, 400)};
  EXPECT_EQ(x265_hdr_metadata_params(list),
            (std::vector<std::string>{
                "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
                "L(10000000,50)",
                "max-cll=1000,400"}));
}

TEST(X265HdrParamsTest, EdgeCases) {
  // Both content-light values 0: no text. One of them 0: the text. Absent members count 0.
  EXPECT_TRUE(x265_hdr_metadata_params(ordered_json::array({content_light_entry(0, 0)})).empty());
  EXPECT_EQ(x265_hdr_metadata_params(ordered_json::array({content_light_entry(0, 120)})),
            std::vector<std::string>{"max-cll=0,120"});
  EXPECT_EQ(x265_hdr_metadata_params(
                {{{"side_data_type", "Content light level metadata"}, {"max_content", 800}}}),
            std::vector<std::string>{"max-cll=800,0"});
  // Absent or unusable lists and entries give nothing.
  EXPECT_TRUE(x265_hdr_metadata_params(nullptr).empty());
  // Text that equals a known type name is still not a list, so it is not searched.
  EXPECT_TRUE(x265_hdr_metadata_params("Mastering display metadata").empty());
  EXPECT_TRUE(x265_hdr_metadata_params({"Mastering display metadata", 5}).empty());
  // A value too large for an integer cannot be converted: that entry appends nothing.
  ordered_json huge = mastering_entry();
  // 1e300 times 10000 is far outside the integer range. The whole master-display text is dropped,
  // since one with a missing part would be malformed.
  huge["max_luminance"] = "1e300/1";
  EXPECT_TRUE(x265_hdr_metadata_params(ordered_json::array({huge})).empty());
  // Ties round to even: 5/100000 * 50000 = 2.5 -> 2, 11/100000 * 50000 = 5.5 -> 6.
  ordered_json ties = mastering_entry();
  ties["green_x"] = "5/100000";
  ties["green_y"] = "11/100000";
  const auto params = x265_hdr_metadata_params(ordered_json::array({ties}));
  // This must be an ASSERT, because the next line indexes params[0] and would read past the end of
  // an empty vector.
  ASSERT_EQ(params.size(), 1u);
  // Searching for the green part alone keeps the check independent of the other values, which the
  // test leaves unchanged.
  EXPECT_NE(params[0].find("G(2,6)"), std::string::npos) << params[0];
}

// The stream's and its first frame's copies of the same metadata give one text each; different
// values are all kept, in order.
TEST(X265HdrParamsTest, MergedListGivesEachDifferentEntryOnceInOrder) {
  // Five entries give three texts: the repeated mastering entry is dropped, the HDR10+ entry has
  // no x265 text here, and the two content light entries differ and both stay.
  const ordered_json list = {mastering_entry(),
                             content_light_entry(1000, 400),
                             {{"side_data_type", "HDR Dynamic Metadata SMPTE2094-40 (HDR10+)"}},
                             mastering_entry(),
                             content_light_entry(900, 300)};
  const auto params = x265_hdr_metadata_params(list);
  ASSERT_EQ(params.size(), 3u);
  // rfind with position 0 tests for a prefix, since it can match at the start only.
  EXPECT_EQ(params[0].rfind("master-display=", 0), 0u);
  EXPECT_EQ(params[1], "max-cll=1000,400");
  EXPECT_EQ(params[2], "max-cll=900,300");
}

}  // namespace
}  // namespace trevana
