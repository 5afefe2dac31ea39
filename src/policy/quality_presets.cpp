/*
 * Looks up presets by name and turns an encoder plus a speed choice into a speed name and a
 * bitrate factor. resolve_encoder_speed drives the rest: it folds the choice, asks
 * automatic_encoder_speed when there is none, and only then finds the factor for the resulting
 * name. Families with reported factors read them from a shared, locked table that
 * extend_vaapi_speed_multipliers can fill, so that call must come before any lookup meant to see
 * the reported names.
 */
#include "policy/quality_presets.h"

#include <algorithm>

#include "policy/record_values.h"

namespace trevana {

using record_values::folded;

const QualityPreset* find_quality_preset(std::string_view name) {
  for (const QualityPreset& preset : QUALITY_PRESETS) {
    if (preset.name == name) return &preset;
  }
  return nullptr;
}

// ---- SpeedFactorTable -----------------------------------------------------------------------

SpeedFactorTable::SpeedFactorTable(std::vector<std::pair<std::string, double>> entries)
    : entries_(std::move(entries)) {}

// Hands the factor back by value, so the result stays valid after the lock is released and the
// table changes.
std::optional<double> SpeedFactorTable::find(std::string_view speed) const {
  std::lock_guard lock(mutex_);
  for (const auto& [name, factor] : entries_) {
    if (name == speed) return factor;
  }
  return std::nullopt;
}

// The name is matched and stored exactly as given, so callers fold it first. Overwriting keeps the
// entry's position.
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
    // A single standard name rejects the whole list. Names are only gathered in this loop and
    // written after it, so a false return leaves the table untouched.
    if (name == "speed" || name == "balanced" || name == "quality") return false;
    names.push_back(std::move(name));
  }
  if (names.empty()) return false;
  // The lower bound of 1 avoids dividing by zero for a single name, which then gets 1.15. Three
  // names give steps = 2 and the factors 1.15, 1.04 and 0.93.
  const double steps = static_cast<double>(std::max<std::size_t>(1, names.size() - 1));
  for (std::size_t index = 0; index < names.size(); ++index) {
    table.set(names[index], 1.15 - 0.22 * static_cast<double>(index) / steps);
  }
  return true;
}

// ---- Encoder speed --------------------------------------------------------------------------

std::string automatic_encoder_speed(std::string_view encoder, std::string_view quality) {
  switch (family_row_of(encoder).automatic_speed) {
    case AutomaticSpeed::QualityPreset: {
      const QualityPreset* preset = find_quality_preset(quality);
      // The "Balanced" row must stay in QUALITY_PRESETS: the pointer is dereferenced next without
      // another check.
      if (preset == nullptr) preset = find_quality_preset("Balanced");
      return record_values::lower_ascii(preset->nvenc);
    }
    case AutomaticSpeed::Medium:
      return "medium";
    case AutomaticSpeed::None:
      break;
  }
  return "";
}

EncoderSpeed resolve_encoder_speed(std::string_view encoder, std::string_view selected_speed,
                                   std::string_view quality) {
  EncoderSpeed result;
  const std::string selected = folded(selected_speed);
  result.speed = (selected.empty() || selected == "auto")
                     ? automatic_encoder_speed(encoder, quality)
                     : selected;

  const EncoderFamilyRow& family = family_row_of(encoder);
  std::optional<double> factor;
  // The lookup uses the resolved name, not the user's text: "Auto" on NVENC with "Maximum Quality"
  // becomes "p7" and so gets 0.93.
  if (family.reported_speed_factors) {
    factor = vaapi_speed_multipliers().find(result.speed);
  } else {
    for (const SpeedFactor& entry : family.speed_factors)
      if (entry.speed == result.speed) factor = entry.factor;
  }
  result.factor = factor.value_or(1.0);
  return result;
}

}  // namespace trevana
