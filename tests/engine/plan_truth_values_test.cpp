#include <gtest/gtest.h>

#include "engine/encode_job_internal.h"
#include "policy/record_values.h"

namespace trevana {
namespace {

using json = nlohmann::ordered_json;

// The plan readers of the ffmpeg path and of the AI path read a truth value alike.
TEST(RecordValues, PlanTruthValuesMeanTheSameOnEveryPath) {
  for (const char* word : {"on", "yes", "TRUE", "1"}) {
    const json plan = {{"remove_audio", word}};
    SCOPED_TRACE(word);
    EXPECT_TRUE(record_values::member_truth(plan, "remove_audio").value_or(false));
    EXPECT_TRUE(read_working_values(EncodePlan::from_json(plan), "a.mp4").remove_audio);
  }
  const json off = {{"append_folder", "off"}, {"delay", "3.7"}, {"crf", 22}};
  EXPECT_FALSE(read_working_values(EncodePlan::from_json(off), "a.mp4").append_folder);
  EXPECT_EQ(read_working_values(EncodePlan::from_json(off), "a.mp4").delay, 3);
  EXPECT_EQ(read_working_values(EncodePlan::from_json(off), "a.mp4").crf, "22");
}

// A probe record from a hand-edited file or an odd ffprobe: no wrong type may throw.
TEST(RecordValues, TheAudioPolicyReadsAMistypedCodecNameAsUnknown) {
  const json probe = {{"audio_channels", "six"},
                      {"audio_streams", json::array({{{"codec_name", 5}}})}};
  WorkingValues w;
  w.output_ext = "mp4";
  EXPECT_NO_THROW(apply_audio_policy("Compatible", ProbeRecord::from_json(probe), w));
  EXPECT_EQ(w.audio_codec, "aac");
  const json odd_streams = {{"audio_streams", "none"}};
  EXPECT_NO_THROW(apply_audio_policy("Compatible", ProbeRecord::from_json(odd_streams), w));
}

}  // namespace
}  // namespace trevana
