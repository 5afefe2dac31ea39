/*
 * Answers the preset questions of the settings web by scanning the family and size tables, keeping
 * no state of its own. A preset name is not parsed: family and size pairs are spelled out and
 * compared with it until one matches.
 */
#include "views/settings_web_rules.h"

#include <utility>

#include "policy/video_presets.h"

namespace trevana {

std::optional<VideoPresetTarget> find_video_preset(std::string_view name, OsKind os) {
  for (const VideoPresetFamily& family : VIDEO_PRESET_FAMILIES) {
    for (const VideoPresetSize& size : VIDEO_PRESET_SIZES) {
      if (video_preset_name(family, size) != name) continue;
      return VideoPresetTarget{video_preset_encoder(family, os), std::string(size.resolution),
                               std::string(family.hardware_target)};
    }
  }
  return std::nullopt;
}

std::optional<std::string> hardware_target_preset(std::string_view target) {
  for (const VideoPresetFamily& family : VIDEO_PRESET_FAMILIES) {
    // A target shared by several families resolves to the one whose ending is empty.
    if (family.hardware_target == target && family.ending.empty())
      return std::string(family.label) + " 1080p";
  }
  return std::nullopt;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace trevana
