/*
 * Checks how a video's bitrate settings are worked out. Output pixel count and encoder name pick
 * an automatic CRF and an automatic set of bitrate, maximum and buffer. User entries are read
 * apart from that, first as automatic or not, then as a number. build_video_rate_plan joins the
 * two: it takes a probe record, a target resolution, an encoder and three entries, and falls back
 * to the automatic rates where an entry gives no usable number. The expected plans therefore
 * repeat numbers from the automatic tables, and a change to a table must be carried into the plan
 * tests too.
 */
#include "policy/rate_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trevana {
namespace {

using nlohmann::ordered_json;

// The limits are compared with width times height. 640x360 is 230400 pixels and still gets 27 for
// HEVC, while 641x360 is 230760 and drops to 26. A zero or negative side makes the size unknown,
// which gives the same CRF as 1920x1080: 22 for H.264, 24 for HEVC. Encoder names match whatever
// their case or outer spaces.
TEST(AutoCrf, ByOutputPixelCountWithInclusiveBounds) {
  struct Case {
    int width, height;
    std::string_view encoder;
    int crf;
  };
  const Case cases[] = {
      {0, 1080, "libx264", 22},  // libx264 is an H.264 encoder too
      {1920, -1, "libx265", 24},      {640, 360, "libx265", 27},
      {640, 360, "libx264", 24},  // 230400, inclusive
      {641, 360, "libx265", 26},      {854, 480, "hevc_nvenc", 26},
      {1280, 720, "hevc_nvenc", 25},  {1281, 720, "hevc_nvenc", 24},
      {1920, 1080, "h264_nvenc", 22}, {1920, 1080, "", 24},  // no name: HEVC column
      {2560, 1440, "HEVC_QSV", 23},   {2560, 1440, " H264_QSV ", 21},
      {3840, 2160, "libx265", 22},    {3840, 2160, "avc_custom", 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recommended_auto_crf_for(c.width, c.height, c.encoder), c.crf)
        << c.width << "x" << c.height << " " << c.encoder;
  }
}

// Unknown size has its own rates here, which differ from those of 1920x1080: libx264 gets 1200
// instead of 2200. 426x240 is 102240 pixels, the last count in the lowest step, and one more
// column moves to the next. In these rows the buffer is twice the maximum.
TEST(AutoRates, ByOutputPixelCountWithInclusiveBounds) {
  struct Case {
    int width, height;
    std::string_view encoder;
    AutoRate rates;
  };
  const Case cases[] = {
      {0, 0, "libx264", {1200, 1600, 3200}},
      {0, 0, "libx265", {900, 1200, 2400}},
      {426, 240, "libx265", {180, 240, 480}},
      {427, 240, "libx265", {280, 380, 760}},
      {854, 480, "libx264", {650, 850, 1700}},
      {960, 540, "libx264", {850, 1100, 2200}},
      {1280, 720, "hevc_amf", {800, 1050, 2100}},
      {1600, 900, "hevc_amf", {1100, 1450, 2900}},
      {1920, 1080, "libx264", {2200, 2800, 5600}},
      {2560, 1440, "libx265", {2400, 3100, 6200}},
      {3840, 2160, "libx265", {4200, 5400, 10800}},
      {7680, 4320, "h264_nvenc", {8000, 10000, 20000}},
      {7680, 4320, "hevc_nvenc", {6000, 7600, 15200}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recommended_auto_rates_for(c.width, c.height, c.encoder), c.rates)
        << c.width << "x" << c.height << " " << c.encoder;
  }
  // Comparing the dumped text also fixes the key order, which the mapping test below relies on for
  // its "auto" part.
  EXPECT_EQ(AutoRate({1, 2, 3}).to_json().dump(), R"({"br":1,"max":2,"buf":3})");
}

// Automatic and unreadable are separate answers. "abc" is not automatic yet yields no number, and
// the plan treats the two differently. Unit letters are not scaled, so "4.5M" stops at the point
// and gives 4. JSON numbers keep their sign and lose their fraction.
TEST(RateEntries, AutomaticAndParsedValues) {
  struct Case {
    ordered_json entry;
    bool automatic;
    std::optional<long long> parsed;
  };
  const Case cases[] = {
      {ordered_json(), true, std::nullopt},
      {"", true, std::nullopt},
      {"  ", true, std::nullopt},
      {" AUTO ", true, std::nullopt},
      {"5000", false, 5000},
      {"5000k", false, 5000},
      {"4.5M", false, 4},
      {" 50 ", false, 50},
      {"-5", false, 5},  // text: the first run of digits
      {"abc", false, std::nullopt},
      {"autox", false, std::nullopt},
      {"99999999999999999999999", false, std::nullopt},  // beyond long long
      {5000, false, 5000},
      {4500.9, false, 4500},
      {-5, false, -5},
      {0, false, 0},
      {1e30, false, std::nullopt},
      {true, false, std::nullopt},
      {ordered_json::array({1}), false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_auto_rate_value(c.entry), c.automatic) << c.entry.dump();
    EXPECT_EQ(parse_rate_value(c.entry), c.parsed) << c.entry.dump();
  }
}

// Control is off when a software encoder has a blank or "auto" bitrate, and on for hardware or any
// other bitrate entry. "0k" parses to 0, so the rate falls back to 1500 but control stays on. "50"
// is raised to the floor of 100, and -5 also ends at 100, while a maxrate of -5 becomes 0. Without
// a probe record the target stays 0x0 even though 1280x720 was asked, so the unknown-size rates
// apply.
TEST(RatePlan, ResolvesEntriesAndChoosesBitrateControl) {
  const ordered_json hd = {
      {"width", 1920}, {"height", 1080}, {"display_width", 1920}, {"display_height", 1080}};
  struct Case {
    const char* name;
    ordered_json record;
    std::string_view resolution, encoder;
    ordered_json bitrate, maxrate, bufsize;
    int width, height;
    long long br, max, buf;
    bool control;
  };
  const Case cases[] = {
      {"all automatic, software", hd, "Original", "libx265", "auto", "", ordered_json(), 1920, 1080,
       1500, 1950, 3900, false},
      {"all automatic, hardware", hd, "Original", "hevc_nvenc", "auto", "auto", "auto", 1920, 1080,
       1500, 1950, 3900, true},
      {"bitrate below the floor", hd, "Original", "libx265", "50", "auto", "auto", 1920, 1080, 100,
       1950, 3900, true},
      {"0k falls back but still forces control", hd, "Original", "libx265", "0k", "auto", "auto",
       1920, 1080, 1500, 1950, 3900, true},
      {"explicit numbers", hd, "Original", "libx264", 6000, "9000k", "18000", 1920, 1080, 6000,
       9000, 18000, true},
      {"unreadable text falls back", hd, "Original", "libx264", "fast", "auto", "auto", 1920, 1080,
       2200, 2800, 5600, true},
      {"negative numbers clamp", hd, "Original", "libx264", -5, -5, "auto", 1920, 1080, 100, 0,
       5600, true},
      {"target resolution sizes the automatic rates", hd, "1280x720", "libx265", "", "", "", 1280,
       720, 800, 1050, 2100, false},
      {"no probe record", ordered_json(), "1280x720", "libx265", "", "", "", 0, 0, 900, 1200, 2400,
       false},
  };
  for (const Case& c : cases) {
    const RatePlan plan = build_video_rate_plan(ProbeRecord::from_json(c.record), c.resolution,
                                                c.encoder, c.bitrate, c.maxrate, c.bufsize);
    EXPECT_EQ(plan.target_width, c.width) << c.name;
    EXPECT_EQ(plan.target_height, c.height) << c.name;
    EXPECT_EQ(plan.bitrate_kbps, c.br) << c.name;
    EXPECT_EQ(plan.maxrate_kbps, c.max) << c.name;
    EXPECT_EQ(plan.bufsize_kbps, c.buf) << c.name;
    // The threshold follows the final bitrate, after fallback and clamping, and not the entry as
    // typed.
    EXPECT_EQ(plan.threshold_kbps, plan.bitrate_kbps) << c.name;
    EXPECT_EQ(plan.apply_bitrate_control, c.control) << c.name;
  }
}

// The record has no display size, so the target comes from width and height. Blank maxrate and
// bufsize take the automatic 1500 and 3000 of 720p H.264, while "auto" still reports the untouched
// automatic set beside them.
TEST(RatePlan, MappingKeysInOrder) {
  const ordered_json record = {{"width", 1280}, {"height", 720}};
  const ordered_json plan =
      build_video_rate_plan(ProbeRecord::from_json(record), "Original", "libx264", "3000", "", "")
          .to_json();
  EXPECT_EQ(plan.dump(),
            R"({"target_width":1280,"target_height":720,"auto":{"br":1150,"max":1500,"buf":3000},)"
            R"("bitrate_kbps":3000,"maxrate_kbps":1500,"bufsize_kbps":3000,"threshold_kbps":3000,)"
            R"("apply_bitrate_control":true})");
}

}  // namespace
}  // namespace trevana
