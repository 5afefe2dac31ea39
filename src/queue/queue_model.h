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
// manager that starts at 1 and yields the next integer on every add. An index from identifier to
// position makes one item's lookup and update O(1).
//
// Change events: every operation that changes the list or an item's fields announces it once to
// the subscribed listeners (queue_change.h), in the order the changes happened. Listeners run on
// the thread that made the change (often a worker), while this manager's lock is held, so that no
// two changes can be announced out of order. A listener must therefore be quick, must not call
// into this manager and must not wait for another thread: it copies what it needs and hands it on
// without waiting (QueueChangeFeed delivers the changes to the UI thread that way; the state file
// takes a save request). An update that leaves the item as it was announces nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "queue/queue_change.h"
#include "queue/queue_item.h"
#include "queue/quick_record.h"

namespace trevana {

// What the queue estimate and the queue bar need of the pending and running items, kept up to date
// by every change so that reading it does not walk the list. A duration is the "duration" of the
// item's `src_info` when it is a finite number above 0 (a "known" duration); any other value counts
// as unknown.
struct OpenWork {
  long long item_count = 0;       // every item; those not open have reached an end
  long long open_count = 0;       // pending and running items
  long long known_count = 0;      // ... of which with a known duration
  double known_duration_sum = 0;  // seconds, over those
  long long pending_unknown_count = 0;
  double pending_known_duration_sum = 0;  // seconds, pending items only
  struct Running {
    std::string src_path;
    double duration = 0;  // the item's own known duration, 0 when unknown
  };
  std::vector<Running> running;  // every running item
};

using QueueChangeListener = std::function<void(const QueueChange&)>;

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
  std::optional<QueueItem> next_pending_in_order() const;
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

  // What the queue estimate and the queue bar need, without copying the list (O(running items)).
  OpenWork open_work() const;

  // Change listeners (see the top of this file). `subscribe` returns a handle for `unsubscribe`.
  // A listener added while changes happen receives every change after the one in progress.
  std::size_t subscribe(QueueChangeListener listener);
  void unsubscribe(std::size_t handle);
  // The number of changes announced so far (the `sequence` of the last one).
  std::uint64_t change_sequence() const;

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
  // How one item counts towards OpenWork.
  struct WorkShare {
    bool open = false;
    bool pending = false;
    bool running = false;
    std::int64_t duration_us = 0;  // 0: unknown
  };
  static WorkShare work_share(const QueueItem& item);
  void count_work_locked(const WorkShare& share, long long id, int sign);
  void recount_work_locked();
  void reindex_locked(std::size_t from = 0);
  long long take_id_locked();
  bool has_listeners_locked() const { return !listeners_.empty(); }
  void announce_locked(QueueChange&& change);
  // Runs `change` on the item at `position` and announces it when it changed something.
  bool update_at_locked(std::size_t position, const std::function<void(QueueItem&)>& change);

  mutable std::mutex mutex_;
  std::vector<QueueItem> items_;
  std::unordered_map<long long, std::size_t> index_;  // identifier -> position in items_
  long long next_id_ = 1;

  // OpenWork, in whole microseconds so that adding and taking away never drifts.
  long long open_count_ = 0;
  long long known_count_ = 0;
  std::int64_t known_sum_us_ = 0;
  long long pending_unknown_count_ = 0;
  std::int64_t pending_known_sum_us_ = 0;
  std::unordered_set<long long> running_ids_;

  std::vector<std::pair<std::size_t, QueueChangeListener>> listeners_;
  std::size_t next_listener_ = 1;
  std::uint64_t sequence_ = 0;
};

}  // namespace trevana
