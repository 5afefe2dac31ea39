// Sources with an odd width or height through real encodes with the default size ("Original"), in
// each software encoder, turned and not, and through the AI path: every output encodes, at the size
// the encoder's chroma layout takes, shown upright and with the source's sample aspect ratio.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/process.h"
#include "app/text_util.h"
#include "engine/encode_fixture.h"
#include "policy/geometry.h"

namespace trevana {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

class OddSizesEncodeTest : public test::EncodeFixture {
 protected:
  test::TempDir sources{"trevana_odd_src"};

  // A 321x241 clip of one second: `codec` and `pix_fmt` as given, with a sample aspect ratio.
  fs::path clip(const std::string& name, const std::string& codec, const std::string& pix_fmt,
                const std::string& sar = "1/1") {
    const fs::path path = sources / name;
    EXPECT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=321x241:rate=10:duration=1",
                                  "-vf", "setsar=" + sar, "-pix_fmt", pix_fmt, "-c:v", codec,
                                  path_to_utf8(path)}));
    return path;
  }

  // The same clip turned by 90 degrees: a display matrix in MOV, or a "rotate" tag in Matroska.
  fs::path turned(const std::string& kind) {
    if (kind == "matrix") {
      const fs::path plain = clip("plain.mov", "mjpeg", "yuvj420p");
      const fs::path path = sources / "matrix.mov";
      EXPECT_TRUE(test::run_ffmpeg({"-i", path_to_utf8(plain), "-c", "copy", "-metadata:s:v:0",
                                    "rotate=90", path_to_utf8(path)}));
      return path;
    }
    const fs::path plain = clip("plain.mkv", "ffv1", "yuv420p");
    const fs::path tags = sources / "tags.xml";
    test::write_file(tags,
                     "<?xml version=\"1.0\"?>\n<Tags><Tag><Targets><TrackUID>1</TrackUID>"
                     "</Targets><Simple><Name>rotate</Name><String>90</String></Simple></Tag>"
                     "</Tags>\n");
    const fs::path path = sources / "tag.mkv";
    const ProcessResult made = run_process({"mkvmerge", "-q", "-o", path_to_utf8(path), "--tags",
                                            "0:" + path_to_utf8(tags), path_to_utf8(plain)});
    EXPECT_TRUE(made.ok()) << made.output;
    return path;
  }

  // Encodes and returns the output's probe record (unprobed when the encode failed).
  ProbeRecord encode(const fs::path& src, const std::string& label, const json& changes) {
    json plan = plan_with({{"quality_preset", "Custom"}, {"preset", "ultrafast"}});
    for (auto it = changes.begin(); it != changes.end(); ++it) plan[it.key()] = it.value();
    test::EncodeJobRun job(*core, path_to_utf8(src), path_to_utf8(work / label), plan);
    const test::EncodeJobOutcome outcome = job.finish();
    EXPECT_TRUE(outcome.result.is_encoded()) << label << ": " << outcome.failure;
    if (!outcome.result.is_encoded()) return ProbeRecord{};
    return core->prober->ffprobe_info(path_from_utf8(*outcome.result.output_path));
  }
};

TEST_F(OddSizesEncodeTest, EachSoftwareEncoderTakesTheNearestSizeItCanEncode) {
  struct Case {
    std::string label;
    fs::path source;
    std::string encoder;
    FrameSize shown;
    std::string sar;
  };
  const fs::path anamorphic = clip("odd420.mkv", "ffv1", "yuv420p", "8/9");
  const fs::path chroma422 = clip("odd422.mkv", "ffv1", "yuv422p");
  const fs::path screen = clip("screen.mov", "qtrle", "rgb24");
  const fs::path capture = clip("capture.mkv", "ffv1", "bgr0");  // tagged with the RGB matrix
  const fs::path matrix = turned("matrix");
  const fs::path tag = turned("tag");
  const Case cases[] = {
      {"x265_420", anamorphic, "libx265", {320, 240}, "8:9"},
      {"x264_420", anamorphic, "libx264", {320, 240}, "8:9"},
      {"x265_422", chroma422, "libx265", {320, 240}, "1:1"},
      {"x264_422", chroma422, "libx264", {320, 241}, "1:1"},
      {"x265_screen", screen, "libx265", {320, 240}, "1:1"},
      {"x264_screen", screen, "libx264", {321, 241}, "1:1"},
      {"x265_capture", capture, "libx265", {320, 240}, "1:1"},
      {"x265_matrix", matrix, "libx265", {240, 320}, "1:1"},
      {"x264_matrix", matrix, "libx264", {240, 320}, "1:1"},
      {"x265_tag", tag, "libx265", {240, 320}, "1:1"},
      {"x264_tag", tag, "libx264", {240, 320}, "1:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ProbeRecord record = encode(c.source, c.label, {{"encoder", c.encoder}});
    EXPECT_EQ(record_display_size(record), c.shown);
    EXPECT_EQ(record.rotation, 0);
    EXPECT_EQ(record.sample_aspect_ratio, c.sar);
  }
  const std::string said =
      "📐 odd420.mkv: libx265 writes 4:2:0 pictures, which need even sides; encoding 320x240 "
      "instead of 321x241.";
  EXPECT_NE(std::find(host.status_lines.begin(), host.status_lines.end(), said),
            host.status_lines.end());
}

TEST_F(OddSizesEncodeTest, AnOddlyScaledAiUpscaleIsMadeEven) {
  const ProbeRecord record = encode(clip("odd.mkv", "ffv1", "yuv420p"), "ai",
                                    {{"encoder", "libx265"},
                                     {"upscale_mode", "ai"},
                                     {"upscale_ai_model", "AnimeVideo v3 (3\xC3\x97)"}});
  EXPECT_EQ(record_display_size(record), (FrameSize{962, 722}));
}

}  // namespace
}  // namespace trevana
