// The probe record read from JSON: stored and hand-made records read tolerantly, and a record
// written as JSON reads back the same.
#include "policy/probe_record.h"

#include <gtest/gtest.h>

namespace trevana {
namespace {

using json = nlohmann::ordered_json;

// Each key is read on its own, so a value of the wrong kind costs only its own field and an
// unknown key such as "of another version" is passed over.
TEST(ProbeRecordTest, ReadsOddValuesAsTheirKindOrAsUnknown) {
  const ProbeRecord r = ProbeRecord::from_json({{"codec", 5},
                                                {"width", "1920"},
                                                {"height", -1080},
                                                {"rotation", -90},
                                                {"display_width", 1.9e12},
                                                {"bitrate", "fast"},
                                                {"bitrate_k", "8000"},
                                                {"duration", "61.5"},
                                                {"audio_streams", "none"},
                                                {"is_hdr", "yes"},
                                                {"fps", nullptr},
                                                {"max_cll", "1000"},
                                                {"recording_tags", {{"place", " +48.8+002.3/ "}}},
                                                {"of another version", true}});
  // The input has no probed key; reading a filled record sets the flag.
  EXPECT_TRUE(r.probed);
  EXPECT_EQ(r.codec, "");                  // not a text
  EXPECT_EQ(r.width, 1920);                // a numeric text
  EXPECT_EQ(r.height, 0);                  // not positive
  // -90 + 360 = 270.
  EXPECT_EQ(r.rotation, 270);              // normalised
  EXPECT_EQ(r.display_width, 2147483647);  // saturated, as the size readers always did
  // display_height is absent and the coded height was rejected as negative, so neither can supply
  // a height.
  EXPECT_EQ(r.shown_height(), 0);
  // "fast" is no number, so bitrate_k is used: 8000 * 1000 = 8000000.
  EXPECT_EQ(r.bitrate, 8000000);  // a quick record's kilobits stand for the missing total
  EXPECT_DOUBLE_EQ(r.duration, 61.5);
  EXPECT_EQ(r.audio_streams, json::array());
  EXPECT_TRUE(r.is_hdr);
  EXPECT_EQ(r.fps, 0.0);
  EXPECT_EQ(r.max_cll, "1000");  // side-data values stay as they were given
  EXPECT_EQ(r.recording_tags.place, "+48.8+002.3/");

  // An empty object counts as no record, just like null, an array or a text, and gives the default
  // record without throwing.
  for (const json& nothing : {json(), json::object(), json::array({1, 2}), json("record")})
    EXPECT_EQ(ProbeRecord::from_json(nothing), ProbeRecord{}) << nothing.dump();
  // An empty record writes no keys at all, and since an empty object reads as the default record,
  // it survives the round trip too.
  EXPECT_EQ(ProbeRecord{}.to_json(), json::object());
}

TEST(ProbeRecordTest, WrittenRecordsReadBackTheSame) {
  ProbeRecord r;
  r.probed = true;
  r.codec = "hevc";
  // The display size is the coded size with its sides swapped, to match the rotation of 90.
  r.width = r.display_height = 1920;
  r.height = r.display_width = 1080;
  r.rotation = 90;
  r.bitrate = 40200000;
  r.video_bitrate = 40000000;
  r.format = "matroska,webm";
  r.duration = 12.48;
  r.audio_channels = 6;
  r.audio_streams = json::array({{{"index", 1}, {"codec_name", "eac3"}}});
  r.has_chapters = true;
  r.pix_fmt = "yuv420p10le";
  r.bit_depth = 10;
  r.hdr_type = "dolby_vision";
  r.is_hdr = true;
  // 24000 / 1001 has no short decimal form, so rounding while writing would break the final
  // equality.
  r.fps = 24000.0 / 1001.0;
  r.mastering_max_luminance = "10000000/10000";
  r.dolby_vision_profile = 8;
  r.side_data_list = json::array({{{"side_data_type", "DOVI configuration record"}}});
  r.sample_aspect_ratio = "1:1";
  r.recording_tags.recorded = "2021-07-04T15:30:00.000000Z";
  const json written = r.to_json();
  // This has to stop the test on a mismatch, because the loop below indexes PROBE_RECORD_KEYS once
  // per written key.
  ASSERT_EQ(written.size(), PROBE_RECORD_KEYS.size());
  size_t i = 0;
  // ordered_json keeps insertion order, so this checks the position of each key as well as its
  // name.
  for (const auto& [key, value] : written.items()) EXPECT_EQ(key, PROBE_RECORD_KEYS[i++]);
  EXPECT_EQ(ProbeRecord::from_json(written), r);
}

}  // namespace
}  // namespace trevana
