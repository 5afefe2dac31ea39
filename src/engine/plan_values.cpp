/*
 * Reads single plan values in two steps that both pass absence along. A missing plan, key or value
 * becomes a null pointer in find, and the converters turn that pointer into an empty optional. The
 * readers with a fallback chain the two, so they need no checks of their own.
 */
#include "engine/plan_values.h"

#include "engine/settings.h"
#include "policy/record_values.h"

namespace trevana::plan_values {

using json = nlohmann::ordered_json;

const json* find(const json* plan, std::string_view key) {
  return plan == nullptr ? nullptr : record_values::member_value(*plan, key);
}

std::optional<bool> as_bool(const json* value) {
  if (value == nullptr) return std::nullopt;
  return record_values::truth_of(*value);
}

std::optional<long long> as_integer(const json* value) {
  if (value == nullptr) return std::nullopt;
  return record_values::integer_of(*value);
}

std::optional<double> as_real(const json* value) {
  if (value == nullptr) return std::nullopt;
  return record_values::number_of(*value);
}

std::optional<std::string> as_text(const json* value) {
  if (value == nullptr) return std::nullopt;
  return record_values::text_of(*value);
}

bool boolean_or(const json* plan, std::string_view key, bool fallback) {
  // A value that is present but unreadable as a truth value also gives the fallback, while a
  // stored false is kept.
  return as_bool(find(plan, key)).value_or(fallback);
}

long long integer_or(const json* plan, std::string_view key, long long fallback) {
  return as_integer(find(plan, key)).value_or(fallback);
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
  // The live setting is read only once the plan has given nothing. With value_or it would be read
  // on every call, even on a worker thread whose plan is complete.
  if (auto value = as_bool(find(plan, key))) return *value;
  return live.boolean(setting);
}

std::string text_or_live(const json* plan, std::string_view key, const Settings& live,
                         std::string_view setting) {
  if (auto text = as_text(find(plan, key))) return *text;
  return live.text(setting);
}

}  // namespace trevana::plan_values
