// Named quality presets, encoder families and the encoder-speed rule.
//
// Owns QUALITY_PRESETS and the four speed factor tables that the encoder families
// (policy/encoder_table.h) point at. Everything here is a constant table or a pure
// function, with one exception: the VAAPI factor table can be extended at run time with the speed
// names a particular ffmpeg build reports (extend_vaapi_speed_multipliers). That table is guarded
// by its own lock, so every function in this header may be called from any thread at any time.
//
// Encoder and speed names are compared case-insensitively after trimming; quality names exactly.
// Absent arguments are passed as "".
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "policy/encoder_table.h"

namespace trevana {

// ---- Quality presets ----------------------------------------------------------------------

struct QualityPreset {
  std::string_view name;       // display name, the key of the table
  int x265_crf;                // CRF recorded in the plan and shown by the settings panel
  std::string_view nvenc;      // NVENC speed preset used when the speed is "Auto"
  std::string_view multipass;  // NVENC "-multipass"
  int lookahead;               // NVENC "-rc-lookahead", in frames
  bool aq;                     // NVENC spatial/temporal adaptive quantisation
  double maxrate_factor;       // peak rate / target rate of the quality plan
};

// In display order (the settings list shows "Custom" before these).
inline constexpr std::array<QualityPreset, 5> QUALITY_PRESETS = {{
    {"Maximum Quality", 16, "p7", "fullres", 32, true, 1.667},
    {"High Quality", 18, "p6", "qres", 24, true, 1.675},
    {"Balanced", 21, "p5", "qres", 16, true, 1.722},
    {"Space Saver", 24, "p5", "qres", 12, true, 1.667},
    {"Maximum Compression", 28, "p6", "qres", 24, true, 1.75},
}};

// The preset of that exact display name, or nullptr: any other name ("Custom" in particular) means
// that no preset applies and the user's own rate and CRF settings are used.
const QualityPreset* find_quality_preset(std::string_view name);

// ---- Speed factor tables ------------------------------------------------------------------

// Bitrate-efficiency compensation for an effective encoder speed: faster presets get factors above
// 1, slower ones below 1. The quality plan multiplies its target bitrate by the factor.
// (SpeedFactor is declared with the encoder table, whose family rows point at these tables.)

inline constexpr std::array<SpeedFactor, 7> NVENC_SPEED_MULTIPLIERS = {{
    {"p1", 1.3},
    {"p2", 1.22},
    {"p3", 1.15},
    {"p4", 1.08},
    {"p5", 1.0},
    {"p6", 0.96},
    {"p7", 0.93},
}};

// Used for both software encoders, "libx264" as well as "libx265".
inline constexpr std::array<SpeedFactor, 9> X265_SPEED_MULTIPLIERS = {{
    {"ultrafast", 1.4},
    {"superfast", 1.32},
    {"veryfast", 1.25},
    {"faster", 1.18},
    {"fast", 1.1},
    {"medium", 1.0},
    {"slow", 0.95},
    {"slower", 0.92},
    {"veryslow", 0.9},
}};

inline constexpr std::array<SpeedFactor, 7> QSV_SPEED_MULTIPLIERS = {{
    {"veryfast", 1.15},
    {"faster", 1.1},
    {"fast", 1.05},
    {"medium", 1.0},
    {"slow", 0.96},
    {"slower", 0.93},
    {"veryslow", 0.9},
}};

// A speed factor table that may change while other threads read it. Every member takes the
// table's own lock for the duration of a few field operations only.
class SpeedFactorTable {
 public:
  explicit SpeedFactorTable(std::vector<std::pair<std::string, double>> entries);
  SpeedFactorTable(const SpeedFactorTable&) = delete;
  SpeedFactorTable& operator=(const SpeedFactorTable&) = delete;

  // Factor of an exact (already lower-cased) speed name.
  std::optional<double> find(std::string_view speed) const;
  // Adds the name, or overwrites its factor when it is present.
  void set(std::string_view speed, double factor);
  // A copy of the entries in the order they were first entered.
  std::vector<std::pair<std::string, double>> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, double>> entries_;
};

// The process-wide VAAPI table; it starts as "speed": 1.15, "balanced": 1.0, "quality": 0.93.
SpeedFactorTable& vaapi_speed_multipliers();

// Applies the VAAPI speed names that ffmpeg reports (in ffmpeg's order). When none of "speed",
// "balanced" or "quality" is among them, each name, trimmed and lower-cased, is entered with the
// factor 1.15 - 0.22 * index / max(1, count - 1), so the first gets 1.15 and the last 0.93; entries
// stay for the rest of the process and overwrite earlier ones of the same name. Empty names are
// ignored (they are not counted either). Returns true when the table was changed.
bool extend_vaapi_speed_multipliers(const std::vector<std::string>& ffmpeg_speed_names,
                                    SpeedFactorTable& table = vaapi_speed_multipliers());

// ---- Encoder speed ------------------------------------------------------------------------

// The effective speed name for an "Auto" choice, by the family's AutomaticSpeed: the NVENC family
// takes the quality preset's `nvenc` value (the "Balanced" row for a name that is not a preset);
// the software and QSV families take "medium"; every other encoder gets "" (no "-preset").
std::string automatic_encoder_speed(std::string_view encoder, std::string_view quality);

struct EncoderSpeed {
  std::string speed;    // effective speed name, lower-cased; "" when the encoder takes none
  double factor = 1.0;  // bitrate factor for that speed
};

// Resolves the user's speed choice. "" and "auto" (any case, trimmed) mean automatic_encoder_speed;
// any other choice is used lower-cased ("P4" becomes "p4"). The factor comes from the family's
// factor table (NVENC, software, QSV, VAAPI); a name missing from it, the empty name included, and
// every AMF, VideoToolbox or unknown encoder get 1.0.
EncoderSpeed resolve_encoder_speed(std::string_view encoder, std::string_view selected_speed,
                                   std::string_view quality);

}  // namespace trevana
