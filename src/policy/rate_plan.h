// The rate plan of the "Auto" and "Custom" rate modes, and the automatic CRF.
//
// The settings hold three rate entries (target, peak, buffer), each "auto" or a number. The rate
// plan resolves them against a table of automatic rates by output pixel count and decides whether
// the encode passes rates (bitrate control) or a CRF. H.264 encoders (is_h264_encoder_name: the
// table's H.264 rows, else names that contain "h264", "avc" or "x264") use the H.264 column of the
// tables; every other name, "" included, the HEVC column. (libx264 gets the H.264 values like every
// other H.264 encoder instead of the leaner HEVC ones.)
//
// Rates are integer kbps. Pure functions: safe on any thread. Probe records may lack any key.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "policy/encoder_table.h"
#include "policy/probe_record.h"

namespace trevana {

// Automatic rates for an output size, in kbps.
struct AutoRate {
  int br = 0;   // target
  int max = 0;  // peak
  int buf = 0;  // rate-control buffer
  friend bool operator==(const AutoRate&, const AutoRate&) = default;
  // {"br": ..., "max": ..., "buf": ...}
  nlohmann::ordered_json to_json() const;
};

// Automatic CRF by output pixel count (bounds inclusive); a side <= 0 gives 22 (H.264) / 24.
int recommended_auto_crf_for(int width, int height, std::string_view encoder);

// Automatic target/peak/buffer by output pixel count (bounds inclusive); a side <= 0 gives
// 1200/1600/3200 (H.264) or 900/1200/2400.
AutoRate recommended_auto_rates_for(int width, int height, std::string_view encoder);

// A rate entry is automatic when it is absent (null) or a text that is "" or "auto" (any case)
// after trimming. Numbers, booleans and other values are not automatic.
bool is_auto_rate_value(const nlohmann::ordered_json& entry);

// Reads a rate entry in kbps: nothing for null, booleans, other non-text values and automatic text;
// a number gives its integer part; a text gives its first run of decimal digits ("5000k" -> 5000,
// "4.5M" -> 4), or nothing when it has none. A value beyond the range of long long gives nothing.
std::optional<long long> parse_rate_value(const nlohmann::ordered_json& entry);

struct RatePlan {
  int target_width = 0;  // output size from resolve_target_dimensions
  int target_height = 0;
  AutoRate automatic;            // automatic rates for that size and encoder (key "auto")
  long long bitrate_kbps = 0;    // at least 100
  long long maxrate_kbps = 0;    // at least 0
  long long bufsize_kbps = 0;    // at least 0
  long long threshold_kbps = 0;  // equal to bitrate_kbps; the low-bitrate skip rule compares to it
  bool apply_bitrate_control = false;  // true: pass the three rates; false: pass a CRF

  // target_width, target_height, auto, bitrate_kbps, maxrate_kbps, bufsize_kbps, threshold_kbps,
  // apply_bitrate_control, in that order.
  nlohmann::ordered_json to_json() const;
};

// Resolves the three entries for the output size. An automatic entry takes the automatic rate; any
// other entry its parsed value, or the automatic rate when it parses to nothing or 0. The target
// is kept at 100 or more, peak and buffer at 0 or more. Bitrate control applies to every hardware
// encoder, and to software encoders as soon as one entry is not automatic.
RatePlan build_video_rate_plan(const ProbeRecord& probe_record, std::string_view target_resolution,
                               std::string_view encoder,
                               const nlohmann::ordered_json& bitrate_entry,
                               const nlohmann::ordered_json& maxrate_entry,
                               const nlohmann::ordered_json& bufsize_entry,
                               bool preserve_aspect_ratio = true);

}  // namespace trevana
