// Rotated sources through every path that re-encodes their pictures, with the real ffmpeg and
// ffprobe (and the AI upscaler stand-in): each output must be shown the same way up as its source,
// and carry no rotation of its own that would make a player turn it a second time.
#include <gtest/gtest.h>

#include "app/text_util.h"
#include "engine/encode_fixture.h"
#include "engine/encode_job.h"
#include "policy/geometry.h"

namespace trevana {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;
namespace media = test::media;

enum Quadrant { TopLeft, TopRight, BottomLeft, BottomRight };

struct Shown {
  FrameSize size;
  int bright = -1;  // the brightest quadrant
};

// The first picture of a file as a player shows it (ffmpeg's automatic rotation applies a display
// matrix): its size, and which quadrant is bright, read from the picture shrunk to 2x2 grey pixels.
Shown as_shown(const fs::path& file, const test::TempDir& scratch) {
  const fs::path picture = scratch / "picture.png";
  const fs::path pixels = scratch / "pixels.gray";
  Shown shown;
  if (!test::run_ffmpeg({"-i", path_to_utf8(file), "-frames:v", "1", path_to_utf8(picture)}) ||
      !test::run_ffmpeg({"-i", path_to_utf8(picture), "-vf", "scale=2:2:flags=area", "-f",
                         "rawvideo", "-pix_fmt", "gray", path_to_utf8(pixels)}))
    return shown;
  RunOptions options;
  options.process.stderr_mode = StderrMode::Separate;
  const ProcessResult probe =
      run_process({path_to_utf8(test::ffprobe_path()), "-v", "error", "-show_entries",
                   "stream=width,height", "-of", "csv=p=0:s=x", path_to_utf8(picture)},
                  options);
  shown.size = parse_resolution_value(std::string(trim(probe.output)));
  const std::string gray = test::read_file(pixels);
  if (gray.size() != 4) return shown;
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (static_cast<unsigned char>(gray[i]) > static_cast<unsigned char>(gray[best])) best = i;
  shown.bright = best;
  return shown;
}

// The white quadrant of the marked pictures after a clockwise turn, the way a "rotate" tag is
// meant (players that honour the tag turn the coded top-left corner this way).
int tag_turned_quadrant(int rotation) {
  switch (rotation) {
    case 90:
      return TopRight;
    case 180:
      return BottomRight;
    case 270:
      return BottomLeft;
    default:
      return TopLeft;
  }
}

class RotatedSourcesTest : public test::EncodeFixture {
 protected:
  test::TempDir scratch{"trevana_rot_scratch"};

  // The source as players show it: a display matrix as ffmpeg applies it, a tag turned clockwise.
  Shown source_shown(const std::string& kind, int rotation, const fs::path& src) {
    if (kind == "matrix") return as_shown(src, scratch);
    return {record_display_size(core->prober->ffprobe_info(src)), tag_turned_quadrant(rotation)};
  }

  // Encodes and checks the output against the source. `expected_size` is the size the output is
  // shown at; `keeps_rotation` is for stream copies, which keep the source's matrix.
  void check(const std::string& kind, int rotation, const std::string& label, const json& changes,
             std::optional<FrameSize> expected_size = std::nullopt, bool keeps_rotation = false) {
    SCOPED_TRACE(kind + " " + std::to_string(rotation) + " " + label);
    const fs::path src = media::marked_rotated(kind, rotation);
    const ProbeRecord source_record = core->prober->ffprobe_info(src);
    ASSERT_EQ(source_record.rotation, rotation);
    ASSERT_EQ(has_display_matrix(source_record), kind == "matrix");
    const Shown expected = source_shown(kind, rotation, src);
    ASSERT_EQ(expected.size, record_display_size(source_record));

    const fs::path dest = work / (kind + std::to_string(rotation) + "_" + label);
    test::EncodeJobRun job(*core, path_to_utf8(src), path_to_utf8(dest), plan_with(changes));
    const test::EncodeJobOutcome outcome = job.finish();
    ASSERT_TRUE(outcome.result.is_encoded()) << outcome.failure;
    const fs::path output = path_from_utf8(*outcome.result.output_path);

    // The size the output is shown at, from its coded size and its own rotation.
    const ProbeRecord record = core->prober->ffprobe_info(output);
    EXPECT_EQ(record_display_size(record), expected_size.value_or(expected.size));
    if (!keeps_rotation) {
      EXPECT_EQ(record.rotation, 0);
      EXPECT_FALSE(has_display_matrix(record)) << record.side_data_list.dump();
    }
    const Shown shown = as_shown(output, scratch);
    EXPECT_EQ(shown.size, expected_size.value_or(expected.size));
    EXPECT_EQ(shown.bright, expected.bright);
  }
};

const char* const KINDS[] = {"matrix", "tag"};
const int ROTATIONS[] = {90, 180, 270};

TEST_F(RotatedSourcesTest, TheDefaultPlanKeepsEveryContainerUpright) {
  for (const char* kind : KINDS)
    for (int rotation : ROTATIONS)
      for (const char* format : {"mp4", "mov", "mkv"})
        check(kind, rotation, format, {{"output_format", format}});
}

TEST_F(RotatedSourcesTest, AResolutionChangeScalesTheUprightPictures) {
  for (const char* kind : KINDS) {
    for (int rotation : ROTATIONS) {
      const ProbeRecord record = core->prober->ffprobe_info(media::marked_rotated(kind, rotation));
      for (const char* orientation : {"Portrait", "Landscape"}) {
        const FrameSize size =
            parse_resolution_value(apply_orientation_to_resolution("120x72", orientation, record));
        check(kind, rotation, orientation, {{"resolution", "120x72"}, {"orientation", orientation}},
              size);
      }
    }
  }
}

TEST_F(RotatedSourcesTest, TheAiPathUpscalesUprightFrames) {
  for (const char* kind : KINDS) {
    for (int rotation : ROTATIONS) {
      const FrameSize shown =
          record_display_size(core->prober->ffprobe_info(media::marked_rotated(kind, rotation)));
      check(kind, rotation, "ai",
            {{"upscale_mode", "ai"},
             {"upscale_ai_model", "AnimeVideo v3 (2\xC3\x97)"},
             {"quality_preset", "Custom"},
             {"preset", "ultrafast"}},
            FrameSize{shown.width * 2, shown.height * 2});
    }
  }
}

// An audio-only encode copies the video with its matrix: shown as before, pictures untouched.
TEST_F(RotatedSourcesTest, AudioOnlyCopiesTheVideoWithItsMatrix) {
  check("matrix", 90, "audio_only", {{"audio_only", true}, {"audio_codec", "aac"}}, std::nullopt,
        true);
}

}  // namespace
}  // namespace trevana
