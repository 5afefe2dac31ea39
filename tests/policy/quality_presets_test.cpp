/*
 * These tests pin the path from an encoder name and a selected speed to a bitrate factor. The name
 * is sorted into a family, the family picks a speed table, and an automatic selection is first
 * replaced by a default, which for NVENC comes from the quality preset. The VAAPI table can be
 * extended at run time with reported speed names. Without a table argument the extension goes to
 * one shared by the whole process, which resolve_encoder_speed reads, so the last test does both
 * from several threads.
 */
#include "policy/quality_presets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace trevana {
namespace {

TEST(QualityPresets, TableOrderAndLookupAreExact) {
  const std::vector<std::string_view> names = {"Maximum Quality", "High Quality", "Balanced",
                                               "Space Saver", "Maximum Compression"};
  // Stops the test on a different count, since the loop indexes both lists together.
  ASSERT_EQ(QUALITY_PRESETS.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(QUALITY_PRESETS[i].name, names[i]);

  const QualityPreset* compression = find_quality_preset("Maximum Compression");
  // The lookup returns null for an unknown name, so this must hold before the fields are read.
  ASSERT_NE(compression, nullptr);
  EXPECT_EQ(compression->x265_crf, 28);
  EXPECT_EQ(compression->nvenc, "p6");  // slower than Space Saver's p5
  EXPECT_DOUBLE_EQ(compression->maxrate_factor, 1.75);

  EXPECT_EQ(find_quality_preset("Custom"), nullptr);
  EXPECT_EQ(find_quality_preset("balanced"), nullptr);  // keys are display names, exact
  EXPECT_EQ(find_quality_preset(""), nullptr);
}

TEST(EncoderFamilies, NamesSortIntoFamiliesInPrecedenceOrder) {
  struct Case {
    std::string_view encoder;
    EncoderFamily family;
    bool hardware;
  };
  // Names are trimmed and compared without case. Hardware families match on a part of the name, so
  // a name can fit two of them and the order of the checks decides.
  const Case cases[] = {
      {"hevc_nvenc", EncoderFamily::Nvenc, true},
      {"  HEVC_NVENC  ", EncoderFamily::Nvenc, true},
      {"libx264", EncoderFamily::Software, false},
      {"LibX265", EncoderFamily::Software, false},
      {"libx264rgb", EncoderFamily::Other, false},  // software means exactly the two names
      {"h264_qsv", EncoderFamily::Qsv, true},
      {"hevc_vaapi", EncoderFamily::Vaapi, true},
      {"h264_amf", EncoderFamily::Amf, true},
      {"hevc_videotoolbox", EncoderFamily::VideoToolbox, true},
      {"nvenc_qsv_mix", EncoderFamily::Nvenc, true},  // NVENC wins over QSV
      {"libsvtav1", EncoderFamily::Other, false},
      {"", EncoderFamily::Other, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoder_family(c.encoder), c.family) << "'" << c.encoder << "'";
    EXPECT_EQ(is_hardware_encoder_name(c.encoder), c.hardware) << "'" << c.encoder << "'";
  }
}

TEST(EncoderSpeed, ResolvesSelectionAndFactor) {
  struct Case {
    std::string_view encoder;
    std::string_view selected;
    std::string_view quality;
    std::string_view speed;
    double factor;
  };
  // An empty selection or "auto" in any case means automatic. Any other selection is returned
  // trimmed and in lower case even when the table lacks it, and then has the neutral factor 1.0.
  const Case cases[] = {
      // NVENC "Auto" follows the preset's nvenc column; unknown presets use "Balanced".
      {"hevc_nvenc", "Auto", "Maximum Quality", "p7", 0.93},
      {"hevc_nvenc", "Auto", "Custom", "p5", 1.0},
      {"h264_nvenc", "auto", "Maximum Compression", "p6", 0.96},
      {"hevc_nvenc", " P4 ", "Balanced", "p4", 1.08},
      {"hevc_nvenc", "p1", "Balanced", "p1", 1.3},
      {"hevc_nvenc", "p9", "Balanced", "p9", 1.0},  // not in the table
      // Both software encoders share the x265 table.
      {"libx264", "", "Balanced", "medium", 1.0},
      {"libx264", "ultrafast", "Balanced", "ultrafast", 1.4},
      {"libx265", "VerySlow", "Space Saver", "veryslow", 0.9},
      {"hevc_qsv", "Auto", "High Quality", "medium", 1.0},
      {"h264_qsv", "veryfast", "Balanced", "veryfast", 1.15},
      {"h264_qsv", "ultrafast", "Balanced", "ultrafast", 1.0},  // QSV has no ultrafast
      // AMF, VideoToolbox and unknown encoders have no table.
      {"hevc_amf", "quality", "Balanced", "quality", 1.0},
      {"hevc_videotoolbox", "Auto", "Balanced", "", 1.0},
      {"", "Auto", "Balanced", "", 1.0},
      // VAAPI has no automatic speed, but its own table for explicit choices.
      {"hevc_vaapi", "Auto", "Maximum Quality", "", 1.0},
      {"hevc_vaapi", "Quality", "Balanced", "quality", 0.93},
      {"h264_vaapi", "speed", "Balanced", "speed", 1.15},
  };
  for (const Case& c : cases) {
    const EncoderSpeed resolved = resolve_encoder_speed(c.encoder, c.selected, c.quality);
    EXPECT_EQ(resolved.speed, c.speed) << c.encoder << " / " << c.selected << " / " << c.quality;
    EXPECT_DOUBLE_EQ(resolved.factor, c.factor)
        << c.encoder << " / " << c.selected << " / " << c.quality;
  }
  EXPECT_EQ(automatic_encoder_speed("hevc_nvenc", "Space Saver"), "p5");
  EXPECT_EQ(automatic_encoder_speed("libx265", "Maximum Quality"), "medium");
  EXPECT_EQ(automatic_encoder_speed("h264_amf", "Balanced"), "");
}

TEST(VaapiSpeedTable, ReportedNamesAreSpreadFrom115To093) {
  // A local table keeps these names out of the one shared by the process.
  SpeedFactorTable table({{"speed", 1.15}, {"balanced", 1.0}, {"quality", 0.93}});
  // The blank name is dropped before the steps are counted. Three names remain, so each step is
  // (1.15 - 0.93) / 2 = 0.11 and "Mid" gets 1.04; counting the blank would give it about 1.08.
  EXPECT_TRUE(extend_vaapi_speed_multipliers({"Fastest", "Mid", "", "Best"}, table));
  EXPECT_DOUBLE_EQ(*table.find("fastest"), 1.15);
  EXPECT_DOUBLE_EQ(*table.find("mid"), 1.04);
  EXPECT_DOUBLE_EQ(*table.find("best"), 0.93);
  // Three built-in entries plus the three new names.
  EXPECT_EQ(table.entries().size(), 6u);

  // Reported again with another count: same names are overwritten, not duplicated.
  EXPECT_TRUE(extend_vaapi_speed_multipliers({"best", "fastest"}, table));
  // Position in the report decides the factor, not the name: "best" now comes first.
  EXPECT_DOUBLE_EQ(*table.find("best"), 1.15);
  EXPECT_DOUBLE_EQ(*table.find("fastest"), 0.93);
  EXPECT_EQ(table.entries().size(), 6u);

  // A single name gets 1.15 (no division by zero).
  EXPECT_TRUE(extend_vaapi_speed_multipliers({"only"}, table));
  EXPECT_DOUBLE_EQ(*table.find("only"), 1.15);

  // Names ffmpeg shares with the built-in table leave it alone.
  EXPECT_FALSE(extend_vaapi_speed_multipliers({"one", "Quality", "two"}, table));
  // One shared name rejects the whole list, so even "one", which stands before "Quality", is not
  // added.
  EXPECT_FALSE(table.find("one").has_value());
  EXPECT_FALSE(extend_vaapi_speed_multipliers({}, table));
}

TEST(VaapiSpeedTable, ProcessTableCanGrowWhileEncodeThreadsReadIt) {
  std::atomic<bool> done{false};
  // Atomic because three readers may count at once; the result is checked on the main thread after
  // they have ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        // "balanced" is built in and the writer never reports it, so any factor but 1.0 means that
        // a reader saw the table in a broken state.
        if (resolve_encoder_speed("hevc_vaapi", "balanced", "Balanced").factor != 1.0) ++wrong;
      }
    });
  }
  // round % 7 gives seven pairs of names: the first seven rounds add entries and the later ones
  // overwrite them, so readers meet both kinds of change.
  for (int round = 0; round < 200; ++round) {
    extend_vaapi_speed_multipliers({"vaapi_test_fast_" + std::to_string(round % 7),
                                    "vaapi_test_slow_" + std::to_string(round % 7)});
  }
  // Must come before the joins, as the readers loop until they see it.
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);

  // Each pair was reported fast name first, so its ends get 1.15 and 0.93. The upper-case
  // selection still finds the entry.
  const EncoderSpeed fast = resolve_encoder_speed("hevc_vaapi", "VAAPI_TEST_FAST_3", "Balanced");
  EXPECT_EQ(fast.speed, "vaapi_test_fast_3");
  EXPECT_DOUBLE_EQ(fast.factor, 1.15);
  EXPECT_DOUBLE_EQ(resolve_encoder_speed("hevc_vaapi", "vaapi_test_slow_3", "").factor, 0.93);
  // Other families never read the VAAPI table.
  EXPECT_DOUBLE_EQ(resolve_encoder_speed("hevc_amf", "vaapi_test_fast_3", "").factor, 1.0);
}

}  // namespace
}  // namespace trevana
