#include "policy/quality_presets.h"

#include <algorithm>

#include "policy/record_values.h"

namespace trevana {

using record_values::folded;

EncoderFamily encoder_family(std::string_view encoder) {
  const std::string name = folded(encoder);
  const auto has = [&name](std::string_view part) { return name.find(part) != std::string::npos; };
  if (has("nvenc")) return EncoderFamily::Nvenc;
  if (name == "libx264" || name == "libx265") return EncoderFamily::Software;
  if (has("qsv")) return EncoderFamily::Qsv;
  if (has("vaapi")) return EncoderFamily::Vaapi;
  if (has("amf")) return EncoderFamily::Amf;
  if (has("videotoolbox")) return EncoderFamily::VideoToolbox;
  return EncoderFamily::Other;
}

bool is_hardware_encoder_name(std::string_view encoder) {
  const std::string name = folded(encoder);
  for (const std::string_view part : {"nvenc", "qsv", "vaapi", "amf", "videotoolbox"}) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

const QualityPreset* find_quality_preset(std::string_view name) {
  for (const QualityPreset& preset : QUALITY_PRESETS) {
    if (preset.name == name) return &preset;
  }
  return nullptr;
}

// ---- SpeedFactorTable -----------------------------------------------------------------------

SpeedFactorTable::SpeedFactorTable(std::vector<std::pair<std::string, double>> entries)
    : entries_(std::move(entries)) {}

std::optional<double> SpeedFactorTable::find(std::string_view speed) const {
  std::lock_guard lock(mutex_);
  for (const auto& [name, factor] : entries_) {
    if (name == speed) return factor;
  }
  return std::nullopt;
}

void SpeedFactorTable::set(std::string_view speed, double factor) {
  std::lock_guard lock(mutex_);
  for (auto& [name, value] : entries_) {
    if (name == speed) {
      value = factor;
      return;
    }
  }
  entries_.emplace_back(std::string(speed), factor);
}

std::vector<std::pair<std::string, double>> SpeedFactorTable::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

SpeedFactorTable& vaapi_speed_multipliers() {
  // Function-local static: constructed once, thread-safely, on first use.
  static SpeedFactorTable table({{"speed", 1.15}, {"balanced", 1.0}, {"quality", 0.93}});
  return table;
}

bool extend_vaapi_speed_multipliers(const std::vector<std::string>& ffmpeg_speed_names,
                                    SpeedFactorTable& table) {
  std::vector<std::string> names;
  for (const std::string& raw : ffmpeg_speed_names) {
    std::string name = folded(raw);
    if (name.empty()) continue;
    if (name == "speed" || name == "balanced" || name == "quality") return false;
    names.push_back(std::move(name));
  }
  if (names.empty()) return false;
  const double steps = static_cast<double>(std::max<std::size_t>(1, names.size() - 1));
  for (std::size_t index = 0; index < names.size(); ++index) {
    table.set(names[index], 1.15 - 0.22 * static_cast<double>(index) / steps);
  }
  return true;
}

// ---- Encoder speed --------------------------------------------------------------------------

std::string automatic_encoder_speed(std::string_view encoder, std::string_view quality) {
  switch (encoder_family(encoder)) {
    case EncoderFamily::Nvenc: {
      const QualityPreset* preset = find_quality_preset(quality);
      if (preset == nullptr) preset = find_quality_preset("Balanced");
      return record_values::lower_ascii(preset->nvenc);
    }
    case EncoderFamily::Software:
    case EncoderFamily::Qsv:
      return "medium";
    default:
      return "";
  }
}

namespace {

template <std::size_t N>
std::optional<double> lookup(const std::array<SpeedFactor, N>& table, std::string_view speed) {
  for (const SpeedFactor& entry : table) {
    if (entry.speed == speed) return entry.factor;
  }
  return std::nullopt;
}

}  // namespace

EncoderSpeed resolve_encoder_speed(std::string_view encoder, std::string_view selected_speed,
                                   std::string_view quality) {
  EncoderSpeed result;
  const std::string selected = folded(selected_speed);
  result.speed = (selected.empty() || selected == "auto")
                     ? automatic_encoder_speed(encoder, quality)
                     : selected;

  std::optional<double> factor;
  switch (encoder_family(encoder)) {
    case EncoderFamily::Nvenc:
      factor = lookup(NVENC_SPEED_MULTIPLIERS, result.speed);
      break;
    case EncoderFamily::Software:
      factor = lookup(X265_SPEED_MULTIPLIERS, result.speed);
      break;
    case EncoderFamily::Qsv:
      factor = lookup(QSV_SPEED_MULTIPLIERS, result.speed);
      break;
    case EncoderFamily::Vaapi:
      factor = vaapi_speed_multipliers().find(result.speed);
      break;
    default:
      break;
  }
  result.factor = factor.value_or(1.0);
  return result;
}

}  // namespace trevana
