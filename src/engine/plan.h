// The encode plan: a snapshot of the encode-relevant settings as an ordered mapping.
//
// Settings hold display labels; a plan holds internal values ("Preserve Source" becomes "Preserve",
// "Compress Audio" becomes "Compact"). A plan is taken when files are queued and again at the start
// of every encode, where the item's stored plan is read over the live plan so that only keys the
// stored plan lacks come from the live settings (engine/run_context.h, resolve_plan_for_run).
// Stored plans may carry keys this version does not know (engine keys such as
// "_force_run_once", keys of older versions); an item keeps them (engine/encode_plan.h, ItemPlan).
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "engine/setting_table.h"

namespace trevana {

class Settings;

// A plan key and the setting it is copied from.
struct PlanKeySource {
  std::string_view key;
  std::string_view setting;
};

// Every plan key in plan order, with its setting (engine/setting_table.h). Three keys are named
// apart from their settings: "crf" (quality), "channels" (audio_channels) and "volume"
// (audio_volume).
#define TREVANA_PLAN_KEY_SOURCE(name, plan_key, ...) PlanKeySource{#plan_key, #name},
#define TREVANA_NOT_IN_PLAN(...)
inline constexpr auto PLAN_KEY_SOURCES = std::to_array<PlanKeySource>(
    {TREVANA_SETTING_TABLE(TREVANA_PLAN_KEY_SOURCE, TREVANA_NOT_IN_PLAN)});
#undef TREVANA_PLAN_KEY_SOURCE
#undef TREVANA_NOT_IN_PLAN

// The plan keys alone, in plan order.
inline constexpr std::array<std::string_view, PLAN_KEY_SOURCES.size()> PLAN_KEYS = [] {
  std::array<std::string_view, PLAN_KEY_SOURCES.size()> keys{};
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = PLAN_KEY_SOURCES[i].key;
  return keys;
}();

// A new plan with exactly the PLAN_KEYS, in that order. "hdr_mode", "audio_policy" and "channels"
// hold their normalised internal values; integer, real and boolean settings are stored as JSON
// numbers and truth values of that kind; every other value is the setting's text.
// UI thread only (it reads the settings).
nlohmann::ordered_json snapshot_plan(const Settings& settings);

}  // namespace trevana
