/*
 * Builds the preset names by crossing the family and size tables, and finds a family's encoder by
 * searching the encoder table's candidates for its target and system.
 */
#include "policy/video_presets.h"

namespace trevana {

std::string video_preset_name(const VideoPresetFamily& family, const VideoPresetSize& size) {
  return std::string(family.label) + " " + std::string(size.name) + std::string(family.ending);
}

std::vector<std::string> video_preset_names() {
  std::vector<std::string> names = {"Custom"};
  for (const VideoPresetFamily& family : VIDEO_PRESET_FAMILIES)
    for (const VideoPresetSize& size : VIDEO_PRESET_SIZES)
      names.push_back(video_preset_name(family, size));
  return names;
}

std::string video_preset_encoder(const VideoPresetFamily& family, OsKind os) {
  const bool software = family.hardware_target == "CPU";
  const OsKind rows_of = os == OsKind::Mac && !software ? OsKind::Linux : os;
  // Software families pass an empty target and rely on the family test below to reject hardware
  // rows. The first row that fits wins, so the candidates' order matters; no fit gives an empty
  // text.
  for (const std::string_view name :
       encoders_of_target(software ? "" : family.hardware_target, rows_of)) {
    const EncoderRow* row = find_encoder(name);
    if (row != nullptr && row->codec == family.codec &&
        (!software || row->family == EncoderFamily::Software))
      return std::string(name);
  }
  return "";
}

}  // namespace trevana
