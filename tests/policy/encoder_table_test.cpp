#include "policy/encoder_table.h"

#include <gtest/gtest.h>

namespace trevana {
namespace {

// A row added later must keep the rules that read the table whole: every H.264 encoder has an
// HEVC sibling of its own family on the same systems, and no two rows share a name.
TEST(EncoderTable, EveryH264RowHasAnHevcSiblingOfItsFamily) {
  for (const EncoderRow& row : encoder_table()) {
    int same_name = 0;
    for (const EncoderRow& other : encoder_table()) same_name += other.name == row.name ? 1 : 0;
    EXPECT_EQ(same_name, 1) << row.name;
    if (row.codec != VideoCodec::H264) {
      EXPECT_TRUE(row.hevc_sibling.empty()) << row.name;
      continue;
    }
    const EncoderRow* sibling = find_encoder(row.hevc_sibling);
    ASSERT_NE(sibling, nullptr) << row.name;
    EXPECT_EQ(sibling->codec, VideoCodec::Hevc) << row.name;
    EXPECT_EQ(sibling->family, row.family) << row.name;
    EXPECT_EQ(sibling->systems, row.systems) << row.name;
  }
}

TEST(EncoderTable, EncoderForSource) {
  struct Case {
    const char* encoder;
    bool needs_ten_bit;
    long long depth;
    const char* expected;
    const char* sibling;
    bool deep_colour;
  };
  const Case cases[] = {
      {"h264_nvenc", false, 8, "h264_nvenc", "", false},
      {"h264_nvenc", true, 10, "hevc_nvenc", "hevc_nvenc", false},
      {"libx264", true, 8, "libx265", "libx265", false},  // HDR or forced 10-bit at 8 bits
      {"h264_vaapi", true, 12, "libx265", "hevc_vaapi", true},
      {"hevc_qsv", true, 12, "libx265", "", true},
      {"libx265", true, 16, "libx265", "", false},
      {"h264_custom", true, 10, "h264_custom", "", false},  // unknown names are left alone
  };
  for (const Case& c : cases) {
    const EncoderForSource chosen = encoder_for_source(c.encoder, c.needs_ten_bit, c.depth);
    EXPECT_EQ(chosen.encoder, c.expected) << c.encoder << " " << c.depth;
    EXPECT_EQ(chosen.hevc_sibling, c.sibling) << c.encoder << " " << c.depth;
    EXPECT_EQ(chosen.deep_colour, c.deep_colour) << c.encoder << " " << c.depth;
    EXPECT_EQ(chosen.speed.value_or(""), c.deep_colour ? "slow" : "") << c.encoder;
  }
}

}  // namespace
}  // namespace trevana
