// The quality plan: target bitrate, peak rate and buffer for a named quality preset.
//
// From the probed source, the target resolution, the encoder and its speed, it takes the 30 fps
// rate of NVENC_BITRATE_MATRIX for the output size (interpolated between tiers), scales it for the
// frame rate and the encoder speed, and caps it by what the source itself carries. When a preset
// is active the encode job copies these values into the plan as explicit rates, so every encoder,
// software ones included, runs with bitrate control.
//
// Rates are integer kbps. Every "round to a multiple of 50" rounds the quotient by 50 half-to-even.
// Pure functions: safe on any thread. Probe records (full or quick) may lack any key.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "policy/probe_record.h"
#include "policy/quality_presets.h"

namespace trevana {

// ---- Bitrate matrix -----------------------------------------------------------------------

// Column order of NVENC_BITRATE_MATRIX rows: one column per quality preset.
inline constexpr std::array<std::string_view, 5> NVENC_BITRATE_MATRIX_COLUMNS = {
    "Maximum Compression", "Space Saver", "Balanced", "High Quality", "Maximum Quality"};

struct BitrateMatrixRow {
  int height;               // tier height in pixels
  std::string_view label;   // "480p" ... "8K"
  std::array<int, 5> kbps;  // 30 fps targets, in NVENC_BITRATE_MATRIX_COLUMNS order
};

inline constexpr std::array<BitrateMatrixRow, 7> NVENC_BITRATE_MATRIX = {{
    {480, "480p", {400, 600, 900, 1200, 1800}},
    {720, "720p", {800, 1200, 1800, 2500, 3500}},
    {1080, "1080p", {2000, 3000, 4500, 5850, 9000}},
    {1440, "1440p", {3500, 5000, 7500, 10000, 15000}},
    {2160, "2160p", {7000, 10000, 15000, 22000, 32000}},
    {2880, "5K", {10000, 15000, 22000, 32000, 45000}},
    {4320, "8K", {20000, 30000, 45000, 65000, 90000}},
}};

// The row's rate for a preset name; a name without a column reads the "Balanced" column.
int nvenc_matrix_value(const BitrateMatrixRow& row, std::string_view preset);

struct MatrixRate {
  long long kbps = 0;
  std::string label;  // tier label, or "{height}p interpolated"
};

// Matrix rate for an output size. The effective height is 1080 when a side is <= 0, else the larger
// of the height and width * 9 / 16 (frames wider than 16:9 are rated by their width). At or below
// 480 the 480 row is scaled by max(0.25, (h / 480)^1.5); at or above 4320 the 8K row is used;
// between tiers the rate is interpolated linearly. Scaled and interpolated rates are rounded to a
// multiple of 50 with a floor of 100.
MatrixRate nvenc_matrix_bitrate(int width, int height, std::string_view preset);

// ---- Source bitrate -----------------------------------------------------------------------

// Estimated video bitrate of the source in kbps, 0 when unknown: `video_bitrate` (bits/s) when
// positive; otherwise the total (`bitrate`, else `bitrate_k` * 1000; "?" counts as 0) less the sum
// of the audio streams' "bit_rate" (numbers or numeric text; negatives count 0), or 94% of the
// total when no audio bitrate is known. Rounded down, never below 0.
long long estimated_source_video_bitrate_kbps(const ProbeRecord& probe_record);

// ---- Quality plan -------------------------------------------------------------------------

struct QualityPlan {
  QualityPreset preset;           // the preset's own fields
  long long bitrate = 0;          // final target rate, kbps
  long long maxrate = 0;          // peak rate, kbps
  long long bufsize = 0;          // rate-control buffer, kbps (always 2 * maxrate)
  long long matrix_bitrate = 0;   // matrix rate for the output size, before fps/speed scaling
  long long profile_bitrate = 0;  // after fps and speed scaling, before the source cap
  long long source_ceiling = 0;   // cap derived from the source; 0 when its bitrate is unknown
  std::string resolution_class;   // tier label such as "1080p", or "{height}p interpolated"
  std::string effective_speed;    // effective encoder speed
  double speed_multiplier = 1.0;  // its bitrate factor

  // The plan mapping: x265_crf, nvenc, multipass, lookahead, aq, maxrate_factor, bitrate, maxrate,
  // bufsize, matrix_bitrate, profile_bitrate, source_ceiling, resolution_class, effective_speed,
  // speed_multiplier, in that order.
  nlohmann::ordered_json to_json() const;
};

// The typed quality plan, or nothing when `quality` is not a preset name ("Custom" included).
std::optional<QualityPlan> compute_quality_plan(const ProbeRecord& probe_record,
                                                std::string_view quality,
                                                std::string_view target_resolution = "Original",
                                                bool preserve_aspect_ratio = true,
                                                std::string_view encoder = "hevc_nvenc",
                                                std::string_view speed = "Auto");

// The same as a mapping; an empty object when `quality` is not a preset name.
nlohmann::ordered_json resolve_quality_plan(const ProbeRecord& probe_record,
                                            std::string_view quality,
                                            std::string_view target_resolution = "Original",
                                            bool preserve_aspect_ratio = true,
                                            std::string_view encoder = "hevc_nvenc",
                                            std::string_view speed = "Auto");

}  // namespace trevana
