// The named Encoder / Resolution presets ("Nvidia GPU 4K", "AMD GPU 1080p H264", ...): one row per
// family of presets, each in seven sizes. A family names a Hardware Target and a codec; the
// encoder it sets is the encoder table's row of that target and codec on the system.
//
// Constant tables and pure functions: safe on any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/constants.h"
#include "policy/encoder_table.h"

namespace trevana {

struct VideoPresetFamily {
  std::string_view label;            // "Nvidia GPU"
  std::string_view ending;           // " H264" or ""
  std::string_view hardware_target;  // the Hardware Target setting's value ("CPU" for software)
  VideoCodec codec;
};

// Six families; there is no Intel family with the " H264" ending. In the order of the list.
inline constexpr std::array<VideoPresetFamily, 6> VIDEO_PRESET_FAMILIES = {{
    {"CPU", "", "CPU", VideoCodec::Hevc},
    {"Nvidia GPU", "", "Nvidia GPU", VideoCodec::Hevc},
    {"Nvidia GPU", " H264", "Nvidia GPU", VideoCodec::H264},
    {"AMD GPU", "", "AMD GPU", VideoCodec::Hevc},
    {"AMD GPU", " H264", "AMD GPU", VideoCodec::H264},
    {"Intel QSV", "", "Intel GPU", VideoCodec::Hevc},
}};

struct VideoPresetSize {
  std::string_view name;        // "480p"
  std::string_view resolution;  // "640x480"
};

inline constexpr std::array<VideoPresetSize, 7> VIDEO_PRESET_SIZES = {{
    {"480p", "640x480"},
    {"720p", "1280x720"},
    {"1080p", "1920x1080"},
    {"1440p", "2560x1440"},
    {"4K", "3840x2160"},
    {"5K", "5120x2880"},
    {"8K", "7680x4320"},
}};

// "{label} {size}{ending}".
std::string video_preset_name(const VideoPresetFamily& family, const VideoPresetSize& size);

// "Custom", then every family in every size, in table order.
std::vector<std::string> video_preset_names();

// The encoder a family sets on a system: the table's encoder of the family's codec, software for
// "CPU", else of the family's Hardware Target. macOS, which offers none of these targets' encoders,
// follows the Linux rows (AMD: VAAPI), as the encoder check's warnings do.
std::string video_preset_encoder(const VideoPresetFamily& family, OsKind os);

}  // namespace trevana
