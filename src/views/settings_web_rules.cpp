#include "views/settings_web_rules.h"

#include <utility>

#include "app/text_util.h"

namespace trevana {

std::optional<VideoPresetTarget> find_video_preset(std::string_view name, OsKind os) {
  struct Family {
    std::string_view family;
    std::string_view ending;
    std::string_view encoder;
  };
  const bool windows = os == OsKind::Windows;
  const Family families[] = {
      {"CPU", "", "libx265"},
      {"Nvidia GPU", "", "hevc_nvenc"},
      {"Nvidia GPU", " H264", "h264_nvenc"},
      {"AMD GPU", "", windows ? "hevc_amf" : "hevc_vaapi"},
      {"AMD GPU", " H264", windows ? "h264_amf" : "h264_vaapi"},
      {"Intel QSV", "", "hevc_qsv"},
  };
  const std::pair<std::string_view, std::string_view> sizes[] = {
      {"480p", "640x480"}, {"720p", "1280x720"}, {"1080p", "1920x1080"}, {"1440p", "2560x1440"},
      {"4K", "3840x2160"}, {"5K", "5120x2880"},  {"8K", "7680x4320"}};
  for (const Family& f : families) {
    for (const auto& [size, resolution] : sizes) {
      const std::string candidate =
          std::string(f.family) + " " + std::string(size) + std::string(f.ending);
      if (candidate != name) continue;
      std::string target = "CPU";
      if (contains(name, "Nvidia")) {
        target = "Nvidia GPU";
      } else if (contains(name, "AMD")) {
        target = "AMD GPU";
      } else if (contains(name, "Intel")) {
        target = "Intel GPU";
      }
      return VideoPresetTarget{std::string(f.encoder), std::string(resolution), target};
    }
  }
  return std::nullopt;
}

std::optional<std::string> hardware_target_preset(std::string_view target) {
  if (target == "CPU") return "CPU 1080p";
  if (target == "Nvidia GPU") return "Nvidia GPU 1080p";
  if (target == "AMD GPU") return "AMD GPU 1080p";
  if (target == "Intel GPU") return "Intel QSV 1080p";
  return std::nullopt;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace trevana
