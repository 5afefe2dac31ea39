// The video-encoder part of an ffmpeg command, and the rate/CRF decisions it shares with the
// settings panel and the item details.
//
// Every function takes the probe record (engine/media_probe.h) and the plan values (engine/plan.h)
// as pointers: nullptr means absent (an absent probe counts as an empty record). A plan key that is
// absent is read from the live setting of the same meaning: video_rate_mode, video_bitrate_kbps,
// video_maxrate_kbps, video_bufsize_kbps, preserve_aspect_ratio, auto_crf, crf (the `quality`
// setting), resolution and encoder. Keys without a live setting take fixed defaults:
// quality_preset "Custom", hdr_mode "Preserve", sdr_to_hdr10, force_10bit and _cuda_pipeline false.
//
// Threads: given complete plan values (every encode has them) nothing here reads a setting, so the
// encode workers may call these functions at any time. Called without plan values (the settings
// panel) they read the live settings and belong to the UI thread. Nothing throws for odd values:
// unreadable numbers fall back as documented.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/encoder_table.h"
#include "policy/rate_plan.h"

namespace trevana {

class Settings;

// Rate plan of an encode. The rate mode is the plan's video_rate_mode ("Auto" when empty); only the
// exact mode "Custom" passes the three rate entries on, any other mode passes "auto" for all three.
// Resolution and encoder: the argument, else the plan's key, else the live setting.
RatePlan get_video_rate_plan(const Settings& live, const nlohmann::ordered_json* probe_record,
                             std::optional<std::string_view> resolution,
                             std::optional<std::string_view> encoder,
                             const nlohmann::ordered_json* plan);

// Automatic CRF for the output size (resolve_target_dimensions) and the encoder. Absent arguments
// are read from the live settings.
int get_recommended_crf(const Settings& live, const nlohmann::ordered_json* probe_record,
                        std::optional<std::string_view> resolution,
                        std::optional<std::string_view> encoder,
                        std::optional<bool> preserve_aspect_ratio);

// CRF of the output, or nothing for a hardware encoder. With automatic CRF on (plan auto_crf, else
// live) the recommended CRF; otherwise `current_crf`, else the plan's crf, else the live quality,
// read as a real number and truncated ("22.9" -> 22); a value that cannot be read gives the live
// quality.
std::optional<int> resolve_output_crf(const Settings& live,
                                      const nlohmann::ordered_json* probe_record,
                                      std::optional<std::string_view> resolution,
                                      std::optional<std::string_view> encoder,
                                      const nlohmann::ordered_json* plan,
                                      std::optional<std::string_view> current_crf);

// The encoder arguments, in this order: "-c:v"; "-preset" (speed trimmed and lower-cased, left out
// when empty or "auto"); "-b:v"/"-maxrate"/"-bufsize" or "-crf"; the family's tuning for a named
// quality preset (NVENC); "-pix_fmt"/"-profile:v" for HEVC encoders (no "-pix_fmt" on the CUDA
// path); the colour description (BT.2020/PQ for HDR10 output, else the source's own tags, except
// the matrix and range of an RGB source, which the YUV output does not have); for an encoder that
// writes them (libx265) the "-x265-params" with the colour part and static HDR metadata.
std::vector<std::string> build_video_codec_args(const Settings& live,
                                                const nlohmann::ordered_json* probe_record,
                                                std::string_view resolution,
                                                std::string_view encoder, std::string_view speed,
                                                std::optional<std::string_view> current_crf,
                                                const nlohmann::ordered_json* plan);

// True when the encode may decode and scale on the GPU (CUDA): no SDR expansion for this source,
// gpu_decode_scale on, an encoder of a CUDA family (NVENC), no rotation, upscale_mode "none" or
// "ffmpeg_basic", upscale_sharpen off and subtitle_mode "none" or "remove". gpu_decode_scale,
// upscale_mode, upscale_sharpen and subtitle_mode fall back to their live settings when the plan
// lacks them; sdr_to_hdr10 defaults to false as for the codec arguments, so both always agree. The
// resolution plays no part; it is taken so that callers state the whole decision. The encode job
// additionally rules the path out for audio-only encodes.
bool can_use_cuda_decode_scale(const Settings& live, const nlohmann::ordered_json& probe_record,
                               const nlohmann::ordered_json& plan, std::string_view encoder,
                               std::string_view resolution);

// Pieces of the rules above that other builders share (is_hevc_encoder_name, which decides who gets
// "-pix_fmt"/"-profile:v", is in policy/encoder_table.h).

// Bit depth of the source: the probe's bit_depth, 8 when absent or not positive.
int source_bit_depth(const nlohmann::ordered_json* probe_record);

// SDR-to-HDR10 expansion applies: the plan asks for it (sdr_to_hdr10) and the source is not HDR.
bool sdr_expansion_requested(const nlohmann::ordered_json* probe_record,
                             const nlohmann::ordered_json* plan);

}  // namespace trevana
