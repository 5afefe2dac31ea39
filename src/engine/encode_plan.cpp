/*
 * Converts encode settings between typed plans, stored JSON and the live settings, and lays plans
 * over each other. The setting table drives the conversions: each function defines a row macro,
 * expands the table and so handles every setting of the plan in one place. A run starts from a
 * full live plan, an item plan replaces the members it holds, and an attempt adds its run flags
 * last. Stored values that cannot be read never stop a load: a full plan keeps its base value, and
 * an item plan sets them aside to write them back unchanged.
 */
#include "engine/encode_plan.h"

#include "policy/record_values.h"

namespace trevana {

namespace {

using json = nlohmann::ordered_json;

// Tolerant reads of one stored value as a member's kind.
bool read_value(const json& value, std::string& out) {
  // The four overloads are chosen by the member's type. On failure `out` stays untouched, which is
  // how a base value survives an unreadable one.
  auto text = record_values::text_of(value);
  if (text) out = std::move(*text);
  return text.has_value();
}
bool read_value(const json& value, bool& out) {
  // Tests whether a value was read, not whether it is true, so a stored false is still taken over.
  auto truth = record_values::truth_of(value);
  if (truth) out = *truth;
  return truth.has_value();
}
bool read_value(const json& value, long long& out) {
  auto number = record_values::integer_of(value);
  if (number) out = *number;
  return number.has_value();
}
bool read_value(const json& value, double& out) {
  auto number = record_values::number_of(value);
  if (number) out = *number;
  return number.has_value();
}

// A member kept as it is: a readable value replaces the base's.
template <class T>
void read_member(const json& plan, const char* key, T (*)(T), T& member) {
  // The unnamed function pointer only selects this overload and is not called. The result is
  // ignored because an unreadable value simply leaves the member alone.
  if (const json* value = record_values::member_value(plan, key)) read_value(*value, member);
}

// A member kept as an internal value: its normaliser reads whatever the key holds, null included.
void read_member(const json& plan, const char* key, std::string (*normalise)(const json&),
                 std::string& member) {
  // An absent key must not reach the normaliser, or its result would replace the base's value.
  auto it = plan.find(key);
  if (it != plan.end()) member = normalise(*it);
}

}  // namespace

// Starts as a copy of `base`, so keys missing from the JSON keep the base's values; anything but
// an object returns the base unchanged.
EncodePlan EncodePlan::from_json(const json& plan, const EncodePlan& base) {
  EncodePlan typed = base;
  if (!plan.is_object()) return typed;
#define TREVANA_READ_MEMBER(name, plan_key, kind, value, storage, page, plan_value, ...) \
  read_member(plan, #plan_key, &plan_value, typed.plan_key);
// Rows for settings outside the plan expand to nothing. This definition stays in force until after
// to_json, which expands the table with it too.
#define TREVANA_NOT_IN_PLAN(...)
  TREVANA_SETTING_TABLE(TREVANA_READ_MEMBER, TREVANA_NOT_IN_PLAN)
#undef TREVANA_READ_MEMBER
  if (const json* value = record_values::member_value(plan, "_force_run_once"))
    read_value(*value, typed.force_run_once);
  // The underscore keys are run state outside the table. to_json does not write them, so they are
  // lost in a round trip.
  if (const json* value = record_values::member_value(plan, "_cuda_pipeline"))
    read_value(*value, typed.cuda_pipeline);
  if (const json* value = record_values::member_value(plan, "_cuda_retry_count"))
    read_value(*value, typed.cuda_retry_count);
  return typed;
}

json EncodePlan::to_json() const {
  json plan = json::object();
// The JSON key is the member's own name, so renaming a member also changes the stored format.
#define TREVANA_WRITE_MEMBER(name, plan_key, ...) plan[#plan_key] = plan_key;
  TREVANA_SETTING_TABLE(TREVANA_WRITE_MEMBER, TREVANA_NOT_IN_PLAN)
#undef TREVANA_WRITE_MEMBER
#undef TREVANA_NOT_IN_PLAN
  return plan;
}

namespace {

// One stored member read into an item plan; false when this version cannot read it.
template <class T>
bool read_held(const json& value, T (*)(T), std::optional<T>& member) {
  // Read into a local first, so the member stays empty when the value is null or unreadable.
  T read{};
  if (value.is_null() || !read_value(value, read)) return false;
  member = std::move(read);
  return true;
}

bool read_held(const json& value, std::string (*normalise)(const json&),
               std::optional<std::string>& member) {
  // The normaliser accepts any value, null included, so a key of this kind is always held and
  // never ends up among the unread ones.
  member = normalise(value);
  return true;
}

// Returns false both for an unknown key and for a known key whose value cannot be read; the caller
// treats the two alike.
bool read_held_key(ItemPlan& plan, std::string_view key, const json& value) {
#define TREVANA_READ_HELD(name, plan_key, kind, value_, storage, page, plan_value, ...) \
  if (key == #plan_key) return read_held(value, &plan_value, plan.plan_key);
#define TREVANA_NOT_IN_PLAN(...)
  TREVANA_SETTING_TABLE(TREVANA_READ_HELD, TREVANA_NOT_IN_PLAN)
#undef TREVANA_READ_HELD
#undef TREVANA_NOT_IN_PLAN
  return false;
}

}  // namespace

// Sets every table member, so laying the result over another live plan gives this plan's settings
// back. The run flags are not carried.
ItemPlan ItemPlan::holding(const EncodePlan& plan) {
  ItemPlan held;
#define TREVANA_HOLD_MEMBER(name, plan_key, ...) held.plan_key = plan.plan_key;
#define TREVANA_NOT_IN_PLAN(...)
  TREVANA_SETTING_TABLE(TREVANA_HOLD_MEMBER, TREVANA_NOT_IN_PLAN)
#undef TREVANA_HOLD_MEMBER
#undef TREVANA_NOT_IN_PLAN
  return held;
}

ItemPlan ItemPlan::from_json(const json& stored) {
  ItemPlan plan;
  if (!stored.is_object()) return plan;
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    if (!read_held_key(plan, it.key(), it.value())) plan.unread[it.key()] = it.value();
  }
  return plan;
}

json ItemPlan::to_json() const {
  json stored = json::object();
// Only held members get a key, so a setting that follows the live plan stays distinguishable from
// one set to the same value.
#define TREVANA_WRITE_HELD(name, plan_key, ...) \
  if (plan_key) stored[#plan_key] = *plan_key;
#define TREVANA_NOT_IN_PLAN(...)
  TREVANA_SETTING_TABLE(TREVANA_WRITE_HELD, TREVANA_NOT_IN_PLAN)
#undef TREVANA_WRITE_HELD
#undef TREVANA_NOT_IN_PLAN
  for (auto it = unread.begin(); it != unread.end(); ++it) stored[it.key()] = it.value();
  return stored;
}

// With a live crf of 23 and a held crf of 20 the result has 20, and members not held stay live.
// Unread keys go through EncodePlan::from_json last, so underscore keys stored with an item still
// take effect.
EncodePlan ItemPlan::over(const EncodePlan& live) const {
  EncodePlan plan = live;
#define TREVANA_LAY_HELD(name, plan_key, ...) \
  if (plan_key) plan.plan_key = *plan_key;
#define TREVANA_NOT_IN_PLAN(...)
  TREVANA_SETTING_TABLE(TREVANA_LAY_HELD, TREVANA_NOT_IN_PLAN)
#undef TREVANA_LAY_HELD
#undef TREVANA_NOT_IN_PLAN
  return unread.empty() ? plan : EncodePlan::from_json(unread, plan);
}

AttemptPlan AttemptPlan::of(const EncodePlan& plan) {
  AttemptPlan attempt;
  attempt.item = ItemPlan::holding(plan);
  // Copied separately, since the item plan has no members for them.
  attempt.force_run_once = plan.force_run_once;
  attempt.cuda_pipeline = plan.cuda_pipeline;
  attempt.cuda_retry_count = plan.cuda_retry_count;
  return attempt;
}

EncodePlan AttemptPlan::over(const EncodePlan& live) const {
  EncodePlan plan = item->over(live);
  // The flags can only switch on: false leaves what the item or live plan says. Likewise a retry
  // count of 0 keeps the plan's count, while 2 replaces it.
  if (force_run_once) plan.force_run_once = true;
  if (cuda_pipeline) plan.cuda_pipeline = true;
  if (cuda_retry_count != 0) plan.cuda_retry_count = cuda_retry_count;
  return plan;
}

SharedItemPlan::SharedItemPlan() {
  // Built once, on first use; all default-constructed objects then share this one empty, constant
  // plan instead of allocating their own.
  static const std::shared_ptr<const ItemPlan> nothing_held = std::make_shared<const ItemPlan>();
  plan_ = nothing_held;
}

EncodePlan EncodePlan::snapshot(const Settings& settings) {
  EncodePlan plan;
// Each setting passes through its table function, so the plan holds converted values. The run
// flags are not settings and keep their defaults.
#define TREVANA_SNAPSHOT_MEMBER(name, plan_key, kind, value, storage, page, plan_value, ...) \
  plan.plan_key = plan_value(settings.get(setting::name));
#define TREVANA_NOT_IN_PLAN(...)
  TREVANA_SETTING_TABLE(TREVANA_SNAPSHOT_MEMBER, TREVANA_NOT_IN_PLAN)
#undef TREVANA_SNAPSHOT_MEMBER
#undef TREVANA_NOT_IN_PLAN
  return plan;
}

}  // namespace trevana
