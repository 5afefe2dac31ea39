/*
 * Checks the tables that translate between the labels a user sees, older labels kept in stored
 * settings, and the values used inside the program. Each function takes text or stored JSON, and
 * null acts like empty text. Text that the HDR and audio policy functions do not know passes
 * through unchanged, so a stored value is not lost. For audio policies the translation also runs
 * backwards, from value to label.
 */
#include "policy/vocabularies.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace trevana {
namespace {

using nlohmann::ordered_json;

// Old labels that asked for a conversion, such as "Make SDR", now mean "Preserve". The match is
// exact, so "preserve source" in lower case counts as unknown text and is returned as it is.
TEST(HdrModeTest, NormalizesLabelsLegacyLabelsAndAbsentValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"Preserve Source", "Preserve"},
      {"Preserve", "Preserve"},
      {"", "Preserve"},
      {"Keep Original", "Preserve"},
      {"Make SDR", "Preserve"},
      {"Make HDR10", "Preserve"},
      {"Convert to SDR", "Preserve"},
      {"Convert to HDR10", "Preserve"},
      {"Create HDR10+", "Preserve"},
      {"HDR10+", "Preserve"},
      {"Create Dolby Vision", "Preserve"},
      {"Dolby Vision 8.1", "Preserve"},
      // Values the encode job understands pass unchanged, and so does unknown text.
      {"Strict preserve", "Strict preserve"},
      {"HDR10 fallback", "HDR10 fallback"},
      {"preserve source", "preserve source"},
      {"Something New", "Something New"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_hdr_mode(in), out) << in;
}

TEST(HdrModeTest, StoredJsonValues) {
  EXPECT_EQ(normalize_hdr_mode(ordered_json()), "Preserve");
  EXPECT_EQ(normalize_hdr_mode(ordered_json("Convert to SDR")), "Preserve");
  EXPECT_EQ(normalize_hdr_mode(ordered_json("HDR10 fallback")), "HDR10 fallback");
  EXPECT_EQ(normalize_hdr_mode(std::string("Make HDR10")), "Preserve");
}

// Current labels, old labels and the values themselves are all accepted, so normalizing twice
// gives the same result. Empty text means "Custom" here, whereas an empty HDR mode means
// "Preserve". The em dash is written as its three UTF-8 bytes, and the space after it ends the
// last hex escape.
TEST(AudioPolicyTest, NormalizesLabelsAndLegacyLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"Copy Original Tracks", "Preserve"},
      {"Keep Original", "Preserve"},
      {"Auto \xE2\x80\x94 Copy if Compatible", "Compatible"},
      {"Best Compatibility", "Compatible"},
      {"Compress Audio", "Compact"},
      {"Smaller File", "Compact"},
      {"Custom", "Custom"},
      {"", "Custom"},
      {"Preserve", "Preserve"},
      {"Compatible", "Compatible"},
      {"Compact", "Compact"},
      // A plain hyphen is not the label's em dash.
      {"Auto - Copy if Compatible", "Auto - Copy if Compatible"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_audio_policy(in), out) << in;
  EXPECT_EQ(normalize_audio_policy(ordered_json()), "Custom");
}

// Old labels lead to the current one: "Keep Original" means the value "Preserve", whose label is
// "Copy Original Tracks".
TEST(AudioPolicyTest, LabelsOfValuesAndLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"Compatible", "Auto \xE2\x80\x94 Copy if Compatible"},
      {"Preserve", "Copy Original Tracks"},
      {"Keep Original", "Copy Original Tracks"},
      {"Smaller File", "Compress Audio"},
      {"Compress Audio", "Compress Audio"},
      {"", "Custom"},
      {"Mystery", "Mystery"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(audio_policy_label(in), out) << in;
  EXPECT_EQ(audio_policy_label(ordered_json()), "Custom");
  // Every offered choice maps to its value and back to its label.
  for (const auto& entry : AUDIO_POLICY_CHOICES) {
    // Running over the real choices means that a new one is checked without editing this test,
    // provided that both directions know it.
    EXPECT_EQ(normalize_audio_policy(entry.label), entry.value);
    EXPECT_EQ(audio_policy_label(entry.value), entry.label);
  }
}

// A channel count of 6 is shown as "5.1", whether stored as text or as a number. Outer spaces are
// removed, and blank text means "Original".
TEST(AudioChannelsTest, Labels) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Original"},         {"   ", "Original"},      {"original", "Original"},
      {"ORIGINAL", "Original"}, {"Original", "Original"}, {"6", "5.1"},
      {" 6 ", "5.1"},           {"5.1", "5.1"},           {" 2 ", "2"},
      {"7.1", "7.1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_audio_channel_label(in), out) << in;
  EXPECT_EQ(normalize_audio_channel_label(ordered_json()), "Original");
  EXPECT_EQ(normalize_audio_channel_label(ordered_json(6)), "5.1");
}

// No option means that the channel count is left alone. "5.1" maps to the count 6, and other text
// gives its first run of digits, so "stereo 2ch" yields "2". "mono" has no digits and sets
// nothing.
TEST(AudioChannelsTest, FfmpegOption) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"Original", std::nullopt},
      {" oRiGiNaL ", std::nullopt},
      {"5.1", "6"},
      {" 5.1 ", "6"},
      {"1", "1"},
      {"2", "2"},
      {"7.1", "7"},
      {"stereo 2ch", "2"},
      {"mono", std::nullopt},
      {"12 channels", "12"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(resolve_audio_channel_option(in), out) << in;
  EXPECT_EQ(resolve_audio_channel_option(ordered_json()), std::nullopt);
  EXPECT_EQ(resolve_audio_channel_option(ordered_json(2)), "2");
  // A stored number is read through its text, so 5.1 gets the same special case as "5.1".
  EXPECT_EQ(resolve_audio_channel_option(ordered_json(5.1)), "6");
}

}  // namespace
}  // namespace trevana
