// The queue: the ordered list of source files to encode, and its structural operations.
//
// QueueManager owns the items as values under one mutex. Every operation is atomic with respect to
// every other one; readers get copies (a consistent snapshot of the whole list, or one item), and a
// field change goes through `update`, which runs the change on the stored item under the lock. No
// operation hands out a reference into the list, so a copy may be read on any thread at leisure.
// The mutex is held only for list work: never across a call to the UI thread, and never while a
// caller's change function could block.
//
// List order is the run order and the display order. Identifiers come from a counter of this
// manager that starts at 1 and yields the next integer on every add.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queue/shared_json.h"

namespace trevana {

// The status values, exactly as stored and shown.
inline constexpr std::string_view STATUS_PENDING = "pending";
inline constexpr std::string_view STATUS_RUNNING = "running";
inline constexpr std::string_view STATUS_DONE = "done";
inline constexpr std::string_view STATUS_SKIPPED = "skipped";
inline constexpr std::string_view STATUS_FAILED = "failed";

// Bounds of stored numbers: a loaded state file brings its values into range (an identifier past
// the largest is renumbered; attempts are clamped), and a claim never counts attempts past the
// largest, so no increment can overflow.
inline constexpr long long MAX_QUEUE_ITEM_ID = (1LL << 53) - 1;  // exact in any JSON reader
inline constexpr long long MAX_ATTEMPTS = 1'000'000'000;

// One queued source file.
struct QueueItem {
  long long id = 0;      // unique within the running program; the list view's row key
  std::string src_path;  // the source as it was added
  std::string
      dest_folder;  // per-item output root; "" means the Default Output, then next to the source
  std::string status = std::string(STATUS_PENDING);
  long long attempts = 0;  // claims since the item was added or last reset
  std::optional<std::string> last_error;
  std::optional<std::string> output_path;  // final output of the last successful encode
  std::string source_root;                 // "" means the parent of the source's folder
  long long original_size = 0;             // bytes
  long long output_size = 0;               // bytes
  bool force_run_once = false;  // the next attempt ignores skip rules and replaces an output
  // What the check of `output_path` found when the item was done: "verified", or
  // "not verified: {reason}" (engine/output_verification.h). Nothing for outputs made before the
  // check existed.
  std::optional<std::string> verification;
  SharedJson src_info;   // quick probe record (an object unless a stored file said otherwise)
  SharedJson plan_info;  // the item's own plan

  bool operator==(const QueueItem&) const = default;
};

class QueueManager {
 public:
  QueueManager() = default;
  QueueManager(const QueueManager&) = delete;
  QueueManager& operator=(const QueueManager&) = delete;

  // Appends a new item with the next identifier, the given source and folder and every other field
  // at its default; returns a copy of it.
  QueueItem add_file(const std::string& src_path, const std::string& dest_folder);
  // Appends a fully prepared item (its probe summary, plan, source root ...) in one step, under the
  // next identifier (the item's own `id` is ignored). Use this rather than add_file followed by
  // update when the item must never be seen half-filled, for instance by a runner claiming it.
  QueueItem add_item(QueueItem item);

  // Removes every item whose identifier is listed; the others keep their order.
  void remove_ids(const std::vector<long long>& ids);
  // One pass each: every contiguous block of selected items moves one place up (down); a block
  // already at the top (bottom) stays.
  void move_up(const std::vector<long long>& ids);
  void move_down(const std::vector<long long>& ids);
  void clear();
  // Every "failed" item becomes "pending" with no last error and no attempts. Returns how many.
  int retry_failed();

  // The first item in list order whose status is "pending", or nothing. Nothing else is looked at.
  std::optional<QueueItem> _next_pending_in_order() const;
  // Atomically: the first "pending" item in list order becomes "running" with attempts + 1; returns
  // a copy of it as claimed. Two callers never get the same item.
  std::optional<QueueItem> claim_next_pending();

  // Consistent copies.
  std::vector<QueueItem> snapshot() const;
  std::optional<QueueItem> get(long long id) const;
  size_t size() const;

  // Runs `change` on the stored item with that identifier under the lock; false when there is no
  // such item. The change must not call back into this manager. The identifier cannot be changed.
  bool update(long long id, const std::function<void(QueueItem&)>& change);
  // Same, for the first item in list order that `match` accepts.
  bool update_first(const std::function<bool(const QueueItem&)>& match,
                    const std::function<void(QueueItem&)>& change);

  // For restoring a saved queue: replaces the whole list, and the counter moves above every
  // identifier in it. An item whose identifier is not positive or repeats an earlier one gets a
  // fresh identifier above every other (two items sharing a key would make every later update by
  // identifier hit the wrong one). Returns how many were renumbered.
  int replace_all(std::vector<QueueItem> items);
  // The next add gets `next` (never less than one above the largest identifier in the list).
  void reset_id_counter(long long next);
  // The identifier the next add will get.
  long long next_id() const;

 private:
  long long take_id_locked();

  mutable std::mutex mutex_;
  std::vector<QueueItem> items_;
  long long next_id_ = 1;
};

}  // namespace trevana
