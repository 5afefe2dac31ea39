// The size of the pictures an encode hands to its encoder, and the one correction it makes on its
// own: a side the encoder's chroma layout cannot take.
//
// A 4:2:0 encoder stores one colour sample per 2x2 pixels and refuses a picture with an odd side
// ("Picture height must be an integer multiple of the specified chroma subsampling"). A resolution
// box is always fitted to even sides (policy/geometry.h); with "Original", the source's own size
// would reach the encoder as it is. The encode then gets the nearest size the encoder takes, one
// pixel less on the odd side, and the source's sample aspect ratio is kept (a plain scale would
// stretch it by the removed pixel instead). The rule applies to the pictures as shown, after they
// are turned upright.
//
// Which layout each encoder writes:
//   - libx265 is given a 4:2:0 pixel format by the codec arguments; the hardware encoders (NVENC,
//     QSV, AMF, VAAPI, VideoToolbox) take NV12/P010 frames: 4:2:0, even sides.
//   - libx264 is given no pixel format and keeps the layout of the pictures it gets: the source's
//     (4:2:2 needs an even width only, 4:4:4 and RGB any size), or the RGB frames of the AI path.
//   - the SDR expansion hands every encoder 4:2:0 pictures.
//
// Pure functions of their arguments: safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "policy/geometry.h"

namespace trevana {

struct EncodePlan;

// The multiples an encoder needs for pictures of `input_pix_fmt`.
SideMultiples encoder_side_multiples(std::string_view encoder, std::string_view input_pix_fmt);

// "4:2:0", "4:2:2" or "4:4:4": the layout those multiples stand for.
std::string chroma_layout_name(SideMultiples multiples);

struct PictureSize {
  FrameSize shown;    // the pictures before the size step: the upright source, or the AI frames
  FrameSize planned;  // what the encoder gets
  // `planned` is `shown` less the pixels the encoder cannot take; the command scales to it.
  bool made_even = false;
  SideMultiples multiples;  // what the encoder needs
  // The sample aspect ratio the scaled pictures keep (the source's, as shown), when it is known.
  std::optional<SampleAspectRatio> sample_aspect_ratio;
};

// The software, GPU and SDR-expansion commands, for a resolution ("Original" or a size choice) and
// an orientation (nothing: the plan's). Reads the plan's preserve_aspect_ratio, encoder and
// sdr_to_hdr10, and the probe record's display size,
// rotation, pix_fmt and sample_aspect_ratio. With a resolution other than "Original", `planned` is
// the fitted size of apply_orientation_to_resolution (even already); when that size is the
// source's own with its odd sides made even (a box the source fits in), it counts as made even.
PictureSize planned_picture_size(const ProbeRecord& probe_record, const EncodePlan& plan,
                                 std::string_view resolution,
                                 std::optional<std::string_view> orientation = std::nullopt);

// The final encode of the AI path, whose frames are the upright source upscaled `ai_scale` times
// and stored as RGB images. With the plan's resolution "Original" and orientation "Auto" they reach
// the encoder at that size (made even where needed); otherwise they are scaled to the size of
// apply_orientation_to_resolution for the source.
PictureSize planned_ai_picture_size(const ProbeRecord& probe_record, const EncodePlan& plan,
                                    int ai_scale);

// "setsar=N/D" with the kept sample aspect ratio, for the scale to a size that was made even;
// nothing when the size was not changed or the ratio is unknown (a scale keeps an unknown ratio).
std::optional<std::string> kept_sample_aspect_filter(const PictureSize& size);

// The status line of an encode whose size was made even:
// "📐 {file}: {encoder} writes 4:2:0 pictures, which need even sides; encoding {w}x{h} instead
// of {W}x{H}." ("an even width" for 4:2:2). Nothing when the size was not changed.
std::optional<std::string> even_size_status_line(const PictureSize& size,
                                                 std::string_view file_name,
                                                 std::string_view encoder);

// "{w}x{h}".
std::string size_text(FrameSize size);

}  // namespace trevana
