#include "engine/plan.h"

#include "app/ui_tasks.h"
#include "engine/settings.h"
#include "policy/vocabularies.h"

namespace trevana {

nlohmann::ordered_json snapshot_plan(const Settings& settings) {
  nlohmann::ordered_json plan = nlohmann::ordered_json::object();
  for (const auto& [key, setting_name] : PLAN_KEY_SOURCES) {
    const Setting& setting = settings.at(setting_name);
    const std::string name(key);
    if (key == "hdr_mode") {
      plan[name] = normalize_hdr_mode(setting.text());
    } else if (key == "audio_policy") {
      plan[name] = normalize_audio_policy(setting.text());
    } else if (key == "channels") {
      plan[name] = normalize_audio_channel_label(setting.text());
    } else {
      switch (setting.kind()) {
        case SettingKind::Boolean:
          plan[name] = setting.boolean();
          break;
        case SettingKind::Integer:
          plan[name] = setting.integer();
          break;
        case SettingKind::Real:
          plan[name] = setting.real();
          break;
        case SettingKind::Text:
          plan[name] = setting.text();
          break;
      }
    }
  }
  return plan;
}

nlohmann::ordered_json resolve_runtime_plan(UiTaskQueue& ui, const Settings& settings,
                                            const nlohmann::ordered_json* override) {
  return resolve_runtime_plan(ui.call_on_ui_thread([&] { return snapshot_plan(settings); }),
                              override);
}

nlohmann::ordered_json resolve_runtime_plan(const nlohmann::ordered_json& live_snapshot,
                                            const nlohmann::ordered_json* override) {
  nlohmann::ordered_json plan = live_snapshot;
  if (override && override->is_object()) {
    for (const auto& [key, value] : override->items()) plan[key] = value;
  }
  return plan;
}

}  // namespace trevana
