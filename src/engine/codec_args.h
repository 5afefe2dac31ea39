// The video-encoder part of an ffmpeg command, and the rate/CRF decisions it shares with the
// settings panel and the item details.
//
// Every function reads the typed plan (engine/encode_plan.h) and the probe record
// (policy/probe_record.h). Nothing here reads a
// setting: the settings panel hands over a snapshot of the live settings, an encode its resolved
// plan, so the encode workers may call these functions at any time. Nothing throws for odd values:
// unreadable numbers fall back as documented.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/encoder_table.h"
#include "policy/probe_record.h"
#include "policy/rate_plan.h"

namespace trevana {

struct EncodePlan;

// Rate plan of an encode at `resolution` with `encoder`. The rate mode is the plan's
// video_rate_mode ("Auto" when empty); only the exact mode "Custom" passes the three rate entries
// on, any other mode passes "auto" for all three.
RatePlan get_video_rate_plan(const EncodePlan& plan, const ProbeRecord& probe_record,
                             std::string_view resolution, std::string_view encoder);
// The same at the plan's own resolution and encoder.
RatePlan get_video_rate_plan(const EncodePlan& plan, const ProbeRecord& probe_record);

// Automatic CRF for the output size (resolve_target_dimensions) and the encoder.
int get_recommended_crf(const ProbeRecord& probe_record, std::string_view resolution,
                        std::string_view encoder, bool preserve_aspect_ratio);

// CRF of the output, or nothing for a hardware encoder. With the plan's auto_crf on the
// recommended CRF; otherwise `current_crf`, else the plan's crf, read as a real number and
// truncated ("22.9" -> 22); a current value that cannot be read gives the plan's crf.
std::optional<int> resolve_output_crf(const EncodePlan& plan, const ProbeRecord& probe_record,
                                      std::string_view resolution, std::string_view encoder,
                                      std::optional<std::string_view> current_crf);

// The encoder arguments, in this order: "-c:v"; "-preset" (speed trimmed and lower-cased, left out
// when empty or "auto"); "-b:v"/"-maxrate"/"-bufsize" or "-crf"; the family's tuning for a named
// quality preset (NVENC); "-pix_fmt"/"-profile:v" for HEVC encoders (no "-pix_fmt" on the CUDA
// path); the colour description (BT.2020/PQ for HDR10 output, else the source's own tags, except
// the matrix and range of an RGB source, which the YUV output does not have); for an encoder that
// writes them (libx265) the "-x265-params" with the colour part and static HDR metadata.
std::vector<std::string> build_video_codec_args(const EncodePlan& plan,
                                                const ProbeRecord& probe_record,
                                                std::string_view resolution,
                                                std::string_view encoder, std::string_view speed,
                                                std::optional<std::string_view> current_crf);

// True when the encode may decode and scale on the GPU (CUDA): no SDR expansion for this source,
// gpu_decode_scale on, an encoder of a CUDA family (NVENC), no rotation, upscale_mode "none" or
// "ffmpeg_basic", upscale_sharpen off and subtitle_mode "none" or "remove". The output size plays
// no part. The encode job additionally rules the path out for audio-only encodes.
bool can_use_cuda_decode_scale(const EncodePlan& plan, const ProbeRecord& probe_record,
                               std::string_view encoder);

// Pieces of the rules above that other builders share (is_hevc_encoder_name, which decides who gets
// "-pix_fmt"/"-profile:v", is in policy/encoder_table.h).

// Bit depth of the source: the probe's bit_depth, 8 when absent or not positive.
int source_bit_depth(const ProbeRecord& probe_record);

}  // namespace trevana
