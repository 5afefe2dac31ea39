#include "engine/plan_values.h"

#include "engine/settings.h"
#include "policy/record_values.h"

namespace trevana::plan_values {

using json = nlohmann::ordered_json;

const json* find(const json* plan, std::string_view key) {
  if (plan == nullptr || !plan->is_object()) return nullptr;
  const auto it = plan->find(key);
  if (it == plan->end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<bool> as_bool(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0.0;
  if (value->is_string()) return parse_bool_text(value->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<double> as_real(const json* value) {
  if (value == nullptr) return std::nullopt;
  return record_values::number_of(*value);
}

std::optional<std::string> as_text(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number()) return value->dump();
  return std::nullopt;
}

bool boolean_or(const json* plan, std::string_view key, bool fallback) {
  return as_bool(find(plan, key)).value_or(fallback);
}

double real_or(const json* plan, std::string_view key, double fallback) {
  return as_real(find(plan, key)).value_or(fallback);
}

std::string text_or(const json* plan, std::string_view key, std::string_view fallback) {
  if (auto text = as_text(find(plan, key))) return *text;
  return std::string(fallback);
}

bool boolean_or_live(const json* plan, std::string_view key, const Settings& live,
                     std::string_view setting) {
  if (auto value = as_bool(find(plan, key))) return *value;
  return live.boolean(setting);
}

std::string text_or_live(const json* plan, std::string_view key, const Settings& live,
                         std::string_view setting) {
  if (auto text = as_text(find(plan, key))) return *text;
  return live.text(setting);
}

}  // namespace trevana::plan_values
