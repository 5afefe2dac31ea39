/*
 * Builds the JSON plan by way of EncodePlan, whose to_json decides keys and values.
 */
#include "engine/plan.h"

#include "engine/encode_plan.h"
#include "engine/settings.h"
#include "policy/vocabularies.h"

namespace trevana {

nlohmann::ordered_json snapshot_plan(const Settings& settings) {
  return EncodePlan::snapshot(settings).to_json();
}

}  // namespace trevana
