// Reading encode-plan values, with the live settings as the fallback for keys a plan lacks.
//
// A plan is an ordered JSON object (see engine/plan.h). The functions that build encoder arguments
// take an optional plan (nullptr = none): a key the plan lacks, or holds as null, is read from the
// live setting of the same meaning instead, and a key without such a setting gets the caller's
// default. Values of an unexpected JSON type are read tolerantly, by the readers of
// policy/record_values.h (stored plans come from older versions and from hand-edited state files):
// a truth value may be stored as a boolean, a number or a text such as "true" or "on"; a number may
// be stored as text.
//
// Pure functions of their arguments. The fallback readers touch the Settings, which belong to the
// UI thread: a worker thread must pass complete plans, so that no fallback is ever taken there.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trevana {

class Settings;

namespace plan_values {

// The value of `key`, or nullptr when `plan` is null, not an object, lacks the key or holds null.
const nlohmann::ordered_json* find(const nlohmann::ordered_json* plan, std::string_view key);

// Tolerant conversions (record_values::truth_of, integer_of, number_of, text_of); nothing when
// `value` is null or cannot be read as the kind.
std::optional<bool> as_bool(const nlohmann::ordered_json* value);
std::optional<long long> as_integer(const nlohmann::ordered_json* value);
std::optional<double> as_real(const nlohmann::ordered_json* value);
std::optional<std::string> as_text(const nlohmann::ordered_json* value);

// Plan value or default (no live setting behind the key).
bool boolean_or(const nlohmann::ordered_json* plan, std::string_view key, bool fallback);
long long integer_or(const nlohmann::ordered_json* plan, std::string_view key, long long fallback);
double real_or(const nlohmann::ordered_json* plan, std::string_view key, double fallback);
std::string text_or(const nlohmann::ordered_json* plan, std::string_view key,
                    std::string_view fallback);

// Plan value, else the live setting `setting` (a name of engine/settings.h).
bool boolean_or_live(const nlohmann::ordered_json* plan, std::string_view key, const Settings& live,
                     std::string_view setting);
std::string text_or_live(const nlohmann::ordered_json* plan, std::string_view key,
                         const Settings& live, std::string_view setting);

}  // namespace plan_values
}  // namespace trevana
