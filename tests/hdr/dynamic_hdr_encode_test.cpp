// HDR10+ sources end to end through the encode job: ffmpeg writes the hidden base file and the
// post-processing turns it into the output with the source's own metadata.
#include <algorithm>

#include "dynamic_hdr_fixture.h"
#include "engine/plan.h"
#include "policy/geometry.h"

namespace trevana::test {
namespace {

struct Outcome {
  EncodeResult result;
  std::string failure;
};

class DynamicHdrEncodeTest : public DynamicHdrTest {
 protected:
  json plan_with(const json& changes) {
    json plan = snapshot_plan(core->settings);
    for (auto it = changes.begin(); it != changes.end(); ++it) plan[it.key()] = it.value();
    return plan;
  }

  Outcome encode(const fs::path& src, const json& plan, const fs::path& dest) {
    EncodeResult result = on_worker([&] {
      const AttemptPlan attempt{ItemPlan::from_json(plan)};
      return core->engine->encode_one_file(path_to_utf8(src), path_to_utf8(dest), &attempt);
    });
    return {result, result.failure};
  }
};

TEST_F(DynamicHdrEncodeTest, Hdr10PlusSourceKeepsItsMetadataInMp4AndMkv) {
  const fs::path src = media::hdr10plus_hevc();
  ASSERT_EQ(probe(src)["hdr_type"], "hdr10_plus");
  const std::vector<std::string> source_metadata = hdr10plus_payloads(src);
  ASSERT_EQ(source_metadata.size(), 25u);

  for (const std::string format : {"mp4", "mkv"}) {
    SCOPED_TRACE(format);
    host.status_lines.clear();
    // Characters a shell would act on, and non-ASCII text, in every path the tools get.
    const fs::path dest = work / path_from_utf8("out " + format + " $HOME `x` 'q' \"é\"");
    const Outcome o = encode(src, plan_with({{"output_format", format}}), dest);
    ASSERT_TRUE(o.result.is_encoded()) << o.failure;
    const fs::path out = dest / ("hdr10plus." + format);
    EXPECT_EQ(path_from_utf8(*o.result.output_path), out);

    const json record = probe(out);
    EXPECT_EQ(record["hdr_type"], "hdr10_plus");
    EXPECT_EQ(record["bit_depth"], 10);
    EXPECT_EQ(record["color_transfer"], "smpte2084");
    ASSERT_EQ(record["audio_streams"].size(), 1u);
    // One metadata set per picture, the source's own, and every picture shown once in order:
    // the remux keeps the presentation times of a stream with B-frames.
    EXPECT_EQ(hdr10plus_payloads(out), source_metadata);
    const std::vector<double> times = picture_times(out);
    EXPECT_EQ(times.size(), 25u);
    EXPECT_TRUE(std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) ==
                times.end());
    if (format == "mp4") {
      EXPECT_EQ(
          run_ok({ffprobe_path().string(), "-v", "error", "-select_streams", "v:0", "-show_entries",
                  "stream=codec_tag_string", "-of", "csv=p=0", out.string()}),
          "hvc1\n");
    }
    // No base file, temporary output or workspace is left behind.
    EXPECT_TRUE(test::hidden_entries(dest).empty());

    EXPECT_TRUE(logged("🎨 Preserve Source selected: retaining hdr10 plus dynamic metadata."));
    EXPECT_EQ(count_logged("🎨 Extracting the encoded HEVC stream..."), 2);
    EXPECT_TRUE(logged("🎨 Extracting source HDR10+ metadata..."));
    EXPECT_TRUE(logged("🎨 Injecting HDR10+ metadata..."));
    EXPECT_TRUE(logged("🎨 Remuxing dynamic HDR video with audio, subtitles, and chapters..."));
    EXPECT_TRUE(logged("🎨 Validating HDR10+ metadata (streaming)..."));
  }
}

// A phone-style display matrix on an HDR10+ source: the encode turns the pictures, and the remux,
// which takes the video from the bare tagged stream, brings no matrix back.
TEST_F(DynamicHdrEncodeTest, RotatedHdr10PlusSourceComesOutUpright) {
  const fs::path src = work / "rotated_hdr10plus.mp4";
  ASSERT_TRUE(run_ffmpeg({"-i", media::hdr10plus_hevc().string(), "-c", "copy", "-tag:v", "hvc1",
                          "-metadata:s:v:0", "rotate=90", src.string()}));
  const json source = probe(src);
  ASSERT_EQ(source["hdr_type"], "hdr10_plus");
  ASSERT_EQ(source["display_width"], 240);

  for (const std::string format : {"mp4", "mkv"}) {
    SCOPED_TRACE(format);
    const fs::path dest = work / ("out_" + format);
    const Outcome o = encode(src, plan_with({{"output_format", format}}), dest);
    ASSERT_TRUE(o.result.is_encoded()) << o.failure;
    const json record = probe(path_from_utf8(*o.result.output_path));
    EXPECT_EQ(record["hdr_type"], "hdr10_plus");
    EXPECT_EQ(record["width"], 240);
    EXPECT_EQ(record["height"], 320);
    EXPECT_EQ(record["rotation"], 0);
    EXPECT_FALSE(has_display_matrix(ProbeRecord::from_json(record)))
        << record["side_data_list"].dump();
  }
}

// A phone's recording date, place and device survive both remuxes: the MP4 one writes them as
// QuickTime keys, and the date mkvmerge gives a Matroska file is set back to the recording's.
TEST_F(DynamicHdrEncodeTest, TheRecordingsDatePlaceAndDeviceSurviveTheRemux) {
  const fs::path tagged = work / "tagged.mkv";
  ASSERT_TRUE(run_ffmpeg({"-i", media::hdr10plus_hevc().string(), "-map", "0", "-c", "copy",
                          "-metadata", "creation_time=2021-07-04T15:30:00.000000Z", "-metadata",
                          "com.apple.quicktime.location.ISO6709=+48.8584+002.2945+035.000/",
                          "-metadata", "com.apple.quicktime.make=Apple", tagged.string()}));
  ASSERT_EQ(probe(tagged)["hdr_type"], "hdr10_plus");
  for (const std::string format : {"mp4", "mkv"}) {
    SCOPED_TRACE(format);
    const Outcome o = encode(tagged, plan_with({{"output_format", format}}), work / format);
    ASSERT_TRUE(o.result.is_encoded()) << o.failure;
    const json tags =
        json::parse(run_ok({ffprobe_path().string(), "-v", "error", "-show_entries", "format_tags",
                            "-of", "json", *o.result.output_path}))["format"]["tags"];
    json folded = json::object();
    for (const auto& [key, value] : tags.items()) folded[to_lower_ascii(key)] = value;
    EXPECT_EQ(folded.value("creation_time", "").substr(0, 19), "2021-07-04T15:30:00") << tags;
    EXPECT_EQ(folded.value("com.apple.quicktime.location.iso6709", ""),
              "+48.8584+002.2945+035.000/")
        << tags;
    EXPECT_EQ(folded.value("com.apple.quicktime.make", ""), "Apple") << tags;
    EXPECT_EQ(probe(path_from_utf8(*o.result.output_path))["hdr_type"], "hdr10_plus");
  }
}

TEST_F(DynamicHdrEncodeTest, TrimmedOrRetimedHdr10PlusFailsAfterTheBaseExtraction) {
  const struct {
    json changes;
  } cases[] = {{{{"clip_enabled", true}, {"clip_start", 0.2}, {"clip_end", 0.8}}},
               {{{"framerate", "24"}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changes.dump());
    host.status_lines.clear();
    const fs::path dest = work / "trimmed";
    const Outcome o = encode(media::hdr10plus_hevc(), plan_with(c.changes), dest);
    EXPECT_EQ(o.result.outcome, EncodeOutcome::failed);
    EXPECT_EQ(o.failure,
              "HDR10+ metadata no longer aligns after trimming or frame-rate conversion");
    EXPECT_TRUE(
        logged("❌ HDR10+ metadata is frame-aligned; trimming or changing frame rate "
               "requires re-authoring it."));
    EXPECT_EQ(count_logged("🎨 Extracting the encoded HEVC stream..."), 1);
    EXPECT_FALSE(logged("HDR10+ metadata...")) << "no metadata work";
    EXPECT_TRUE(fs::is_empty(dest)) << "no output, base file or workspace";
  }
}

TEST_F(DynamicHdrEncodeTest, FullWorkspaceNamesItselfSoTheQueueStops) {
  ::setenv("TREVANA_STANDIN_FAIL", "inject|Error: No space left on device (os error 28)", 1);
  const fs::path dest = work / "full";
  const Outcome o = encode(media::hdr10plus_hevc(), plan_with({}), dest);
  EXPECT_EQ(o.result.outcome, EncodeOutcome::failed);
  const std::string prefix =
      "Dynamic HDR temporary workspace is full (" + path_to_utf8(dest / ".trevana_hdr_");
  EXPECT_EQ(o.failure.rfind(prefix, 0), 0u) << o.failure;
  EXPECT_NE(o.failure.find(")\nError: No space left on device (os error 28)"), std::string::npos)
      << o.failure;
  EXPECT_TRUE(logged("❌ Injecting HDR10+ metadata failed: "));
  EXPECT_TRUE(fs::is_empty(dest));
}

}  // namespace
}  // namespace trevana::test
