// Odd-sized sources in the argument lists of every encoder family, including the GPU paths that
// cannot run here: each gets a size its chroma layout takes, with the sample aspect ratio kept.
#include "engine/picture_size.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/command_records.h"
#include "engine/encode_command.h"
#include "engine/encode_plan.h"
#include "engine/settings.h"

namespace trevana {
namespace {

using nlohmann::ordered_json;
using Args = std::vector<std::string>;

// A 1279x719 source (coded sizes as given, shown turned when `rotation` is 90 or 270).
ordered_json odd_source(std::string pix_fmt = "yuv420p", int rotation = 0, std::string sar = "1:1",
                        bool matrix = false) {
  ordered_json probe = test::sdr_1080p_h264();
  // A quarter turn swaps the shown sides: 1279x719 coded is shown as 719x1279. A half turn leaves
  // them as they are.
  const bool turned = rotation == 90 || rotation == 270;
  probe["width"] = 1279;
  probe["height"] = 719;
  probe["display_width"] = turned ? 719 : 1279;
  probe["display_height"] = turned ? 1279 : 719;
  probe["rotation"] = rotation;
  probe["pix_fmt"] = pix_fmt;
  probe["sample_aspect_ratio"] = sar;
  // With the side data ffmpeg turns the picture itself before the filters run; without it the
  // rotation is only a tag, and the filter chain has to contain the transpose.
  if (matrix) {
    probe["side_data_list"] =
        ordered_json::array({{{"side_data_type", "Display Matrix"}, {"rotation", rotation}}});
  }
  return probe;
}

std::string value_after(const Args& args, const std::string& option) {
  auto it = std::find(args.begin(), args.end(), option);
  return it != args.end() && it + 1 != args.end() ? *(it + 1) : "<none>";
}

// 4:2:0 halves the chroma in both directions and needs two even sides, 4:2:2 halves only the
// width, and 4:4:4 takes any size. Odd sides lose one pixel, so 1279x719 becomes 1278x718,
// 1278x719 or stays unchanged. What counts is the layout the encoder is given, not the source's: a
// 4:4:4 source still needs even sides for libx265 here.
TEST(OddSizedSources, EveryEncoderFamilyGetsSidesItCanTake) {
  const std::string expansion =
      "format=yuv420p,libplacebo=colorspace=bt2020nc:color_primaries=bt2020:color_trc=smpte2084:"
      "range=tv:inverse_tonemapping=1:tonemapping=mobius,format=yuv420p10le";
  struct Case {
    const char* name;
    std::string encoder;
    ordered_json probe;
    ordered_json plan_changes;
    bool cuda;
    std::string filters;  // "-vf", or "<none>"
  };
  // ffmpeg's scale adjusts the sample aspect ratio to keep the displayed shape, so 1279x719 to
  // 1278x718 would turn 1:1 into 918322:918882. The setsar after it puts the source's ratio back,
  // except where that is unknown (0:1). After a transpose both the sides and the ratio are
  // swapped: 719x1279 becomes 718x1278 and 8:9 becomes 9/8. The 854x480 box is a wanted resize, so
  // it gets no setsar.
  const Case cases[] = {
      {"x265", "libx265", odd_source(), {}, false, "scale=1278x718,setsar=1/1"},
      {"x264 4:2:0", "libx264", odd_source(), {}, false, "scale=1278x718,setsar=1/1"},
      {"x264 keeps 4:2:2: even width only",
       "libx264",
       odd_source("yuv422p"),
       {},
       false,
       "scale=1278x719,setsar=1/1"},
      {"x264 keeps 4:4:4: any size", "libx264", odd_source("yuv444p"), {}, false, "<none>"},
      {"x264 keeps RGB screen recordings as 4:4:4",
       "libx264",
       odd_source("bgra"),
       {},
       false,
       "<none>"},
      {"x265 is always 4:2:0",
       "libx265",
       odd_source("yuv444p"),
       {},
       false,
       "scale=1278x718,setsar=1/1"},
      {"anamorphic: the ratio is kept",
       "libx265",
       odd_source("yuv420p", 0, "8:9"),
       {},
       false,
       "scale=1278x718,setsar=8/9"},
      {"an unknown ratio stays unknown",
       "libx265",
       odd_source("yuv420p", 0, "0:1"),
       {},
       false,
       "scale=1278x718"},
      {"a tag's turn comes first; the ratio turns too",
       "libx265",
       odd_source("yuv420p", 90, "8:9"),
       {},
       false,
       "transpose=1,scale=718x1278,setsar=9/8"},
      {"a matrix is turned by ffmpeg before the chain",
       "libx264",
       odd_source("yuv422p", 90, "1:1", true),
       {},
       false,
       "scale=718x1279,setsar=1/1"},
      {"a box the source fits in keeps its ratio as well",
       "libx265",
       odd_source(),
       {{"resolution", "1920x1080"}},
       false,
       "scale=1278x718,setsar=1/1"},
      {"a real downscale is left as it was",
       "libx265",
       odd_source(),
       {{"resolution", "854x480"}},
       false,
       "scale=854x480"},
      {"enhanced filters follow the scale",
       "libx265",
       odd_source(),
       {{"upscale_mode", "ffmpeg_enhanced"},
        {"upscale_enhanced_lanczos", true},
        {"upscale_enhanced_denoise", true}},
       false,
       "scale=1278x718:flags=lanczos,setsar=1/1,hqdn3d=1.5:1.5:6:6"},
      {"SDR expansion gets even pictures",
       "libx265",
       odd_source(),
       {{"sdr_to_hdr10", true}},
       false,
       "scale=1278x718,setsar=1/1," + expansion},
      {"NVENC on the CUDA path",
       "hevc_nvenc",
       odd_source(),
       {},
       true,
       "scale_cuda=1278:718:format=nv12,setsar=1/1"},
      {"NVENC on the software path",
       "h264_nvenc",
       odd_source("yuv444p"),
       {},
       false,
       "scale=1278x718,setsar=1/1"},
      {"QSV", "h264_qsv", odd_source("yuv444p"), {}, false, "scale=1278x718,setsar=1/1"},
      {"VAAPI", "hevc_vaapi", odd_source(), {}, false, "scale=1278x718,setsar=1/1"},
      {"AMF", "h264_amf", odd_source(), {}, false, "scale=1278x718,setsar=1/1"},
      {"VideoToolbox",
       "hevc_videotoolbox",
       odd_source("yuv420p", 270),
       {},
       false,
       "transpose=2,scale=718x1278,setsar=1/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json plan = test::default_balanced_plan();
    plan["encoder"] = c.encoder;
    // A case without changes holds a null JSON value, whose items() yields nothing, so the default
    // plan stays as it is.
    for (const auto& [key, value] : c.plan_changes.items()) plan[key] = value;
    EncodeCommandInputs in;
    in.ffmpeg = "/opt/trevana/ffmpeg";
    in.source = "/media/clips/screen.mkv";
    in.probe = ProbeRecord::from_json(c.probe);
    in.plan = EncodePlan::from_json(plan);
    // The encoder, resolution and expansion are inputs of their own beside the plan. They are
    // taken from the same values here so that the two cannot disagree.
    in.encoder = c.encoder;
    in.resolution = plan.value("resolution", "Original");
    in.cuda_pipeline = c.cuda;
    in.sdr_expansion = plan.value("sdr_to_hdr10", false);
    in.written_file = "/media/clips_converted/screen.mp4";
    const EncodeCommand command = build_encode_command(in);
    EXPECT_EQ(value_after(command.args, "-vf"), c.filters);

    // The status line says what was changed, and only then.
    // Every case makes the size even except those that keep any size and the real downscale.
    const bool made_even = c.filters != "<none>" && c.filters != "scale=854x480";
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    const auto line = std::find_if(command.log_lines.begin(), command.log_lines.end(),
                                   [](const std::string& l) { return l.rfind("📐", 0) == 0; });
    EXPECT_EQ(line != command.log_lines.end(), made_even);
  }
}

TEST(OddSizedSources, TheStatusLineNamesTheEncoderTheLayoutAndBothSizes) {
  const ordered_json plan = {{"encoder", "libx264"}};
  // The plan holds just the encoder; the rest comes from the EncodePlan defaults. With 4:2:2 only
  // the width is cut, 1279 to 1278, and the odd height of 719 stays.
  const PictureSize size = planned_picture_size(ProbeRecord::from_json(odd_source("yuv422p")),
                                                EncodePlan::from_json(plan), "Original");
  EXPECT_EQ(even_size_status_line(size, "screen.mkv", "libx264"),
            "📐 screen.mkv: libx264 writes 4:2:2 pictures, which need an even width; encoding "
            "1278x719 instead of 1279x719.");
  const PictureSize even = planned_picture_size(ProbeRecord::from_json(test::sdr_1080p_h264()),
                                                EncodePlan::from_json(plan), "Original");
  // A size that needs no change gives no line at all, so callers can log the result only when
  // there is one.
  EXPECT_FALSE(even.made_even);
  EXPECT_FALSE(even_size_status_line(even, "x.mp4", "libx264"));
}

// The AI path's frames are the upscaled source as RGB images: an odd side only arises with an odd
// scale, and libx264 keeps such frames 4:4:4.
TEST(OddSizedSources, AiFramesAreMadeEvenForTheFinalEncoder) {
  ordered_json plan = {{"encoder", "libx265"}};
  // Three times 1279x719 is 3837x2157, odd on both sides, so each loses one pixel for the 4:2:0
  // encoder. An even scale cannot leave an odd side: doubled, the frames are 2558x1438 and nothing
  // is changed.
  const PictureSize tripled =
      planned_ai_picture_size(ProbeRecord::from_json(odd_source()), EncodePlan::from_json(plan), 3);
  EXPECT_EQ(tripled.shown, (FrameSize{3837, 2157}));
  EXPECT_EQ(tripled.planned, (FrameSize{3836, 2156}));
  EXPECT_TRUE(tripled.made_even);
  EXPECT_FALSE(
      planned_ai_picture_size(ProbeRecord::from_json(odd_source()), EncodePlan::from_json(plan), 2)
          .made_even);
  plan["encoder"] = "libx264";
  EXPECT_FALSE(
      planned_ai_picture_size(ProbeRecord::from_json(odd_source()), EncodePlan::from_json(plan), 3)
          .made_even);
  plan["encoder"] = "hevc_nvenc";
  plan["resolution"] = "1920x1080";  // scaled to the box, as the frame path always did
  const PictureSize boxed =
      planned_ai_picture_size(ProbeRecord::from_json(odd_source()), EncodePlan::from_json(plan), 3);
  // The box applies to the source's own size, not the tripled one: 1279x719 fits into 1920x1080,
  // so the plan is 1278x718 instead of something close to the box. The size is even, yet made_even
  // stays false because the box scaling accounts for the change.
  EXPECT_FALSE(boxed.made_even);
  EXPECT_EQ(boxed.planned, (FrameSize{1278, 718}));
}

}  // namespace
}  // namespace trevana
