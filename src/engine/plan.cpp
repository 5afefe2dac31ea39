#include "engine/plan.h"

#include "app/ui_tasks.h"
#include "engine/encode_plan.h"
#include "engine/settings.h"
#include "policy/vocabularies.h"

namespace trevana {

nlohmann::ordered_json snapshot_plan(const Settings& settings) {
  return EncodePlan::snapshot(settings).to_json();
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
