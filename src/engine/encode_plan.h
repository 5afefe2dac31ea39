// The encode plan as the encode reads it: one typed member per plan key of engine/setting_table.h.
//
// Plans travel as JSON where they enter and leave the program (the state file, the command line's
// `plan`); everything that decides an encode reads an EncodePlan, made once from that JSON by
// `from_json`, tolerantly: a truth value may be stored as a boolean, a number or a text such as
// "on"; a number may be stored as text (policy/record_values.h). A key that is absent, or holds a
// value that cannot be read as its kind, keeps the value of the base plan (the declared defaults
// unless the caller gives one). The three keys whose plan holds an internal value ("hdr_mode",
// "audio_policy", "channels") are read through their normalisers, which also give the meaning of
// an empty or null value.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/setting_table.h"
#include "engine/settings.h"
#include "policy/vocabularies.h"

namespace trevana {

// The plan value of a setting that the plan keeps as it is.
template <class T>
T as_is(T value) {
  return value;
}

struct EncodePlan {
  // Declared so that the plan is no aggregate: a brace list cannot fill its first members by
  // accident (a JSON value would silently convert to the first text member).
  EncodePlan() = default;

#define TREVANA_PLAN_MEMBER(name, plan_key, kind, value, storage, page, plan_value, ...) \
  SettingType<SettingKind::kind> plan_key = plan_value(SettingType<SettingKind::kind>(value));
#define TREVANA_NOT_IN_PLAN(...)
  TREVANA_SETTING_TABLE(TREVANA_PLAN_MEMBER, TREVANA_NOT_IN_PLAN)
#undef TREVANA_PLAN_MEMBER
#undef TREVANA_NOT_IN_PLAN

  // Set by the queue runner and the encode job on their own copy for one attempt; never stored.
  bool force_run_once = false;  // "_force_run_once": skip rules and an existing output are ignored
  bool cuda_pipeline = false;   // "_cuda_pipeline": the command decodes and scales on the GPU
  long long cuda_retry_count = 0;  // "_cuda_retry_count": CPU-decode fallbacks taken so far

  // The plan in `plan` (an object; anything else gives `base`), over `base`.
  static EncodePlan from_json(const nlohmann::ordered_json& plan, const EncodePlan& base);
  static EncodePlan from_json(const nlohmann::ordered_json& plan) { return from_json(plan, {}); }
  // The plan keys in plan order, each as a JSON value of its kind (the form the state file keeps);
  // the attempt's own keys are not written.
  nlohmann::ordered_json to_json() const;
  // The live settings as a plan. UI thread (it reads the settings).
  static EncodePlan snapshot(const Settings& settings);

  bool operator==(const EncodePlan&) const = default;
};

// A queue item's own plan as the item keeps it: for each plan key, the value the item holds, or
// nothing when it holds none (that key takes the live setting when the item is encoded). A plan
// taken when files are queued holds every key; a plan of an older version may lack some.
//
// Read from JSON by `from_json` with EncodePlan's tolerant rules. What this version cannot read
// (keys it does not know, a value that does not read as its key's kind) is kept in `unread` as it
// was stored: written back by to_json, and read by `over` as EncodePlan::from_json reads it.
struct ItemPlan {
  ItemPlan() = default;  // holds nothing (no aggregate: see EncodePlan)

#define TREVANA_ITEM_PLAN_MEMBER(name, plan_key, kind, ...) \
  std::optional<SettingType<SettingKind::kind>> plan_key;
#define TREVANA_NOT_IN_PLAN(...)
  TREVANA_SETTING_TABLE(TREVANA_ITEM_PLAN_MEMBER, TREVANA_NOT_IN_PLAN)
#undef TREVANA_ITEM_PLAN_MEMBER
#undef TREVANA_NOT_IN_PLAN

  // Members this version does not read, in stored order (an object).
  nlohmann::ordered_json unread = nlohmann::ordered_json::object();

  // A plan holding every key at `plan`'s value.
  static ItemPlan holding(const EncodePlan& plan);
  // The plan stored in `stored` (an object; anything else holds nothing).
  static ItemPlan from_json(const nlohmann::ordered_json& stored);
  // The held keys in plan order, as to_json of EncodePlan writes them, then `unread`.
  nlohmann::ordered_json to_json() const;
  // The plan an encode runs with: the held values over `live`, then `unread` read over that.
  EncodePlan over(const EncodePlan& live) const;

  bool operator==(const ItemPlan&) const = default;
};

// An item's plan, shared by the items that were given the same one (the files of one add hold
// one plan between them). It never changes: an item that needs another plan is given another.
class SharedItemPlan {
 public:
  SharedItemPlan();              // holds nothing
  SharedItemPlan(ItemPlan plan)  // NOLINT: implicit, a plan is shared by giving it
      : plan_(std::make_shared<const ItemPlan>(std::move(plan))) {}

  const ItemPlan& operator*() const { return *plan_; }
  const ItemPlan* operator->() const { return plan_.get(); }
  const ItemPlan* get() const { return plan_.get(); }

  friend bool operator==(const SharedItemPlan& a, const SharedItemPlan& b) {
    return a.plan_ == b.plan_ || *a.plan_ == *b.plan_;
  }

 private:
  std::shared_ptr<const ItemPlan> plan_;
};

// What one encode attempt runs with: the item's own plan, over the live plan, and the attempt's
// own values, which the resolved plan carries as its force_run_once, cuda_pipeline and
// cuda_retry_count.
struct AttemptPlan {
  SharedItemPlan item;
  bool force_run_once = false;
  bool cuda_pipeline = false;
  long long cuda_retry_count = 0;

  // A resolved plan attempted again: it holds every key, and its attempt values.
  static AttemptPlan of(const EncodePlan& plan);
  // The plan the attempt runs with over `live`. An attempt value that is not set leaves what the
  // item's plan gives (a plan of a test or a tool may state it as "_force_run_once" and the like).
  EncodePlan over(const EncodePlan& live) const;
};

}  // namespace trevana
