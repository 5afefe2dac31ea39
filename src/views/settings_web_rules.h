// The fixed tables behind the settings web, shared with the details report: what each named
// video preset and hardware target sets.
// Pure functions: safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/constants.h"

namespace trevana {

// What a named Encoder / Resolution preset sets.
struct VideoPresetTarget {
  std::string encoder;
  std::string resolution;
  std::string hardware_target;
};

// The preset of that exact name ("Nvidia GPU 4K", "AMD GPU 1080p H264", ...), or nothing for
// "Custom" and any other name, from the preset and encoder tables (policy/video_presets.h): the AMD
// family uses AMF on Windows and VAAPI elsewhere; "480p" is 640x480.
std::optional<VideoPresetTarget> find_video_preset(std::string_view name, OsKind os);

// The 1080p preset a hardware target applies ("CPU" -> "CPU 1080p", "Intel GPU" ->
// "Intel QSV 1080p", ...), or nothing for any other value.
std::optional<std::string> hardware_target_preset(std::string_view target);

// ASCII upper case, for the codec names and speeds the hints and reports show.
std::string upper_ascii(std::string_view text);

}  // namespace trevana
