// The start-up check of which hardware encoders the installed ffmpeg offers.
//
// It only informs: a missing family gets one warning in the status log, and the encoders stay in
// every list and preset (an encode that picks one fails in ffmpeg, which the queue runner
// recognises).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/constants.h"

namespace trevana {

class ActivityLog;

inline constexpr std::string_view NVIDIA_ENCODERS_MISSING =
    "⚠️ NVIDIA GPU encoders not detected. Either the NVIDIA driver/libnvidia-encode isn’t "
    "installed or this ffmpeg was built without NVENC.";
inline constexpr std::string_view AMD_ENCODERS_MISSING =
    "⚠️ AMD GPU encoders not detected. On Windows you need AMF; on Linux you need VAAPI and an "
    "ffmpeg built with VAAPI.";
inline constexpr std::string_view INTEL_ENCODERS_MISSING =
    "⚠️ Intel QSV encoders not detected. Ensure proper drivers and ffmpeg built with QSV.";

// The warnings for an encoder list (ffmpeg's "-encoders" output, lower-cased), in the order
// NVIDIA, AMD, Intel. AMD looks for "h264_amf"/"hevc_amf" on Windows and for
// "h264_vaapi"/"hevc_vaapi" elsewhere.
std::vector<std::string> missing_encoder_warnings(std::string_view encoder_list, OsKind os);

// Runs "ffmpeg -hide_banner -encoders" and "-hwaccels" (standard error merged) and writes the
// findings: "⚠️ Could not verify encoder support: {error}" when the first cannot run or exits
// non-zero (and nothing else); the hwaccels list (or "⚠️ Could not query -hwaccels: {error}")
// to the debug log; a status line per missing family; the encoder list and "✅ Encoder detection
// complete." to the debug log. Blocks the caller while ffmpeg runs. Never throws.
void check_encoder_support(const std::filesystem::path& ffmpeg_path, ActivityLog& logs,
                           OsKind os = CURRENT_OS);

}  // namespace trevana
