// The software video filter chain of an encode: rotation, scaling and the optional clean-up
// filters.
//
// A source with a display matrix is turned by ffmpeg's automatic rotation before this chain; any
// other rotation (a "rotate" tag) is turned by the filter this chain starts with, under
// "-noautorotate" (see rotation_handling_for). The chain is one text of ffmpeg filters joined by
// "," (no blanks), or "" when nothing is to be done (then no "-vf" is passed). The CUDA path and
// audio-only encodes do not use it, and the AI path builds its own filters. The encode command
// appends its HDR conversion after this chain.
//
// Pure function of its arguments: safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "policy/probe_record.h"

namespace trevana {

struct EncodePlan;

// Fixed filter texts.
inline constexpr std::string_view UPSCALE_DENOISE_FILTER = "hqdn3d=1.5:1.5:6:6";
inline constexpr std::string_view UPSCALE_DEBLOCK_FILTER = "deblock=alpha=1.0:beta=1.0:block=20";
inline constexpr std::string_view UPSCALE_DEBAND_FILTER = "deband";
inline constexpr std::string_view UPSCALE_SHARPEN_FILTER = "unsharp=5:5:1.0:5:5:0.0";

// Builds the chain for a probe record (rotation, display size), a resolution ("Original" or a size
// choice) and the plan (orientation, upscale_mode, upscale_sharpen, the four upscale_enhanced_*
// switches, preserve_aspect_ratio). An explicit `orientation` wins over the plan's. Scaling is
// wanted when the resolution is not "Original" or the orientation is not "Auto"; the target size is
// apply_orientation_to_resolution. With "Original" the target is the source's own size made fit for
// the encoder's chroma layout (planned_picture_size): a source with a side the encoder cannot take
// is scaled one pixel smaller on that side, keeping its sample aspect ratio
// ("scale=WxH,setsar=N/D"), whatever the mode.
//   "none": rotation filter, then "scale=WxH" when scaling is wanted;
//   "ffmpeg_basic": the same, then the sharpen filter when upscale_sharpen is on;
//   "ffmpeg_enhanced": rotation, scale (":flags=lanczos" with the Lanczos switch) when wanted,
//     then denoise, deblock, deband and sharpen as switched on, in that order;
//   "ai": the rotation filter alone (the AI path sizes its frames itself);
//   any other mode: the rotation filter, and the scale that makes an odd side even.
std::string build_upscale_filters(const ProbeRecord& probe_record, std::string_view resolution,
                                  std::optional<std::string_view> orientation,
                                  const EncodePlan& plan);

}  // namespace trevana
