// The choices of an AI upscale that come from the plan: which engine model runs at which scale,
// which clean-up filter runs while the frames are extracted, and the frame rate at which the
// upscaled images are read back.
//
// The model label decides the scale; the plan's `upscale_ai_scale` plays no part. Pure functions of
// their arguments: safe on any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "policy/probe_record.h"

namespace trevana {

struct AiModel {
  std::string_view label;       // as offered by the "AI Model:" control (static text)
  std::string_view model_name;  // the engine's model ("-n")
  int scale = 0;                // the engine's scale factor ("-s")
};

// The labels of the "AI Model:" control ("×" is U+00D7).
inline constexpr std::array<AiModel, 5> AI_MODELS = {{
    {"AnimeVideo v3 (2\xC3\x97)", "realesr-animevideov3-x2", 2},
    {"AnimeVideo v3 (3\xC3\x97)", "realesr-animevideov3-x3", 3},
    {"AnimeVideo v3 (4\xC3\x97)", "realesr-animevideov3-x4", 4},
    {"RealESRGAN x4plus (4\xC3\x97)", "realesrgan-x4plus", 4},
    {"RealESRGAN x4plus Anime (4\xC3\x97)", "realesrgan-x4plus-anime", 4},
}};

// An empty label (after trimming) is the first model; any text that is not a label (such as the
// control's initial "realesrgan-x4plus") is "realesrgan-x4plus" at scale 4, with an empty label.
AiModel resolve_ai_model(std::string_view label);

// Fixed pre-filter texts.
inline constexpr std::string_view AI_BALANCED_PREFILTER = "unsharp=5:5:0.7,deband";
inline constexpr std::string_view AI_MAX_QUALITY_PREFILTER =
    "hqdn3d=4:3:6:6,deblock=block=8:alpha=0.125";

// The profile as compared: trimmed and lower-cased; empty becomes "balanced (b)".
std::string normalize_ai_profile(std::string_view profile);

// The filter that cleans the source frames before the engine sees them, for a profile text (raw or
// normalised): "fast..." none, "max quality..." AI_MAX_QUALITY_PREFILTER, anything else (the
// balanced profile included) AI_BALANCED_PREFILTER.
std::optional<std::string> ai_profile_prefilter(std::string_view profile);

// The rate of the image sequence: the probe record's `fps`, or 30 when it is absent, not a number
// or not positive; written as the shortest decimal that reads back as the same number
// (24000/1001 -> "23.976023976023978", 25 -> "25").
std::string ai_image_sequence_rate(const ProbeRecord& probe_record);

}  // namespace trevana
