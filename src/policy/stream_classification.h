// What an encode must preserve of a video stream, read from ffprobe's description of it.
//
// Pure functions over ffprobe's JSON (nested objects and lists as ffprobe prints them); they never
// throw for unexpected shapes or values: a member of the wrong type counts as absent. Safe on any
// thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace trevana {

// Values of `hdr_type` in a classification.
inline constexpr const char* HDR_TYPE_DOLBY_VISION = "dolby_vision";
inline constexpr const char* HDR_TYPE_HDR10_PLUS = "hdr10_plus";
inline constexpr const char* HDR_TYPE_HDR10 = "hdr10";
inline constexpr const char* HDR_TYPE_HLG = "hlg";
inline constexpr const char* HDR_TYPE_SDR = "sdr";

// Classifies one video stream object. Dynamic HDR metadata that ffprobe reports only on frames must
// already be merged into the stream's "side_data_list" (the prober does that).
//
// The result holds, in this order: pix_fmt (lower-cased, "" when absent), bit_depth (integer),
// chroma ("444", "422", "420" or "unknown"), hdr_type ("dolby_vision", "hdr10_plus", "hdr10", "hlg"
// or "sdr"), is_hdr, color_primaries, color_transfer, color_space, color_range, field_order
// (lower-cased texts, "" when absent), fps (real; avg_frame_rate, else r_frame_rate, 30 when
// unreadable), has_mastering_display, mastering_max_luminance, mastering_min_luminance, max_cll,
// max_fall, dolby_vision_profile, dolby_vision_level, dolby_vision_compatibility_id (the side-data
// values exactly as ffprobe gives them, null without the side-data entry) and side_data_list (the
// stream's list, unchanged; [] when absent).
nlohmann::ordered_json classify_video_stream(const nlohmann::ordered_json& stream);

// libx265 parameters for the static HDR side data in the list (null or a non-list gives none), in
// list order: "master-display=G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)" per mastering-display entry
// (chromaticities in units of 1/50000, luminance in units of 1/10000, rounded half to even) and
// "max-cll={max_content},{max_average}" per content-light entry unless both are 0. A merged list
// can hold several entries of a kind: each different text is given once, in list order (x265
// takes the last of a kind).
std::vector<std::string> x265_hdr_metadata_params(const nlohmann::ordered_json& side_data_list);

// Reads a rational such as "30000/1001", a plain number ("25", 29.97) or a numeric text. Returns
// `default_value` when the value is absent, not numeric, divides by zero or is not finite.
double fraction_value(const nlohmann::ordered_json& value, double default_value = 30.0);

}  // namespace trevana
