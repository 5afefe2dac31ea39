/*
 * Keeps the item list together with what is derived from it: the position index, the running
 * totals of open work and the change sequence. A change edits items_ under mutex_, brings the
 * index and the totals into line, and is then announced if anyone listens. Helpers ending in
 * _locked expect the caller to hold mutex_, which is not recursive, so they call one another and
 * not the public methods. A replaced or emptied list is recounted from scratch; other edits adjust
 * the totals by the share of the items they touch.
 */
#include "queue/queue_model.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace trevana {

namespace {

// Gives 0 for an empty list, so that one above the result is still a valid first identifier.
long long largest_id(const std::vector<QueueItem>& items) {
  long long largest = 0;
  for (const auto& item : items) largest = std::max(largest, item.id);
  return largest;
}

std::int64_t known_duration_us(const QuickRecord& src_info) {
  const auto value = src_info.duration();
  if (!value || !std::isfinite(*value) || *value <= 0) return 0;
  // A duration below half a microsecond would round to 0, which means unknown; raising it to 1
  // keeps it known.
  return std::max<std::int64_t>(1, std::llround(*value * 1e6));
}

// Whether an update left the item as it was. A quick record and a plan shared with the copy taken
// before the change compare by identity, so unchanged ones cost nothing.
bool same_item(const QueueItem& a, const QueueItem& b) { return a == b; }

}  // namespace

// --- Bookkeeping ---

QueueManager::WorkShare QueueManager::work_share(const QueueItem& item) {
  WorkShare share;
  share.pending = item.status == ItemStatus::Pending;
  share.running = item.status == ItemStatus::Running;
  share.open = share.pending || share.running;
  // Items that have reached an end, and those with an unknown status, keep an all-zero share, so
  // counting them in or out changes nothing.
  if (share.open) share.duration_us = known_duration_us(item.src_info);
  return share;
}

// Adds a share with sign +1 and takes it out with -1. The share taken out must be the one put in,
// so it has to be computed before the item's status or duration changes. A pending item of 90 s
// adds 90,000,000 to both sums; once running it counts in known_sum_us_ only, and its identifier
// joins running_ids_.
void QueueManager::count_work_locked(const WorkShare& share, long long id, int sign) {
  if (!share.open) return;
  open_count_ += sign;
  if (share.duration_us > 0) {
    known_count_ += sign;
    known_sum_us_ += sign * share.duration_us;
  }
  if (share.pending) {
    if (share.duration_us > 0)
      pending_known_sum_us_ += sign * share.duration_us;
    else
      pending_unknown_count_ += sign;
  }
  if (share.running) {
    if (sign > 0)
      running_ids_.insert(id);
    else
      running_ids_.erase(id);
  }
}

void QueueManager::recount_work_locked() {
  open_count_ = known_count_ = pending_unknown_count_ = 0;
  known_sum_us_ = pending_known_sum_us_ = 0;
  running_ids_.clear();
  for (const auto& item : items_) count_work_locked(work_share(item), item.id, +1);
}

void QueueManager::reindex_locked(std::size_t from) {
  // Only a start at 0 drops stale entries. With a later start, the caller must have erased the
  // identifiers that left the list.
  if (from == 0) index_.clear();
  for (std::size_t i = from; i < items_.size(); ++i) index_[items_[i].id] = i;
}

// Invariant: `next_id_` is above every identifier in the list (replace_all and reset_id_counter
// keep it so), so an add never reuses one.
long long QueueManager::take_id_locked() { return next_id_++; }

void QueueManager::announce_locked(QueueChange&& change) {
  change.sequence = ++sequence_;
  for (const auto& [handle, listener] : listeners_) {
    // Runs with mutex_ held, so a listener that calls back into this manager would lock the same
    // mutex twice.
    try {
      listener(change);
    } catch (...) {
      // A failing listener must not undo or block the change; the others still hear of it.
    }
  }
}

std::size_t QueueManager::subscribe(QueueChangeListener listener) {
  std::lock_guard lock(mutex_);
  // Handles start at 1 and are not reused, so 0 never names a listener and an old handle cannot
  // remove a newer one.
  const std::size_t handle = next_listener_++;
  listeners_.emplace_back(handle, std::move(listener));
  return handle;
}

void QueueManager::unsubscribe(std::size_t handle) {
  std::lock_guard lock(mutex_);
  // Listeners are called under this same mutex, so once this returns the removed one is neither
  // running nor called again.
  std::erase_if(listeners_, [&](const auto& entry) { return entry.first == handle; });
}

std::uint64_t QueueManager::change_sequence() const {
  std::lock_guard lock(mutex_);
  return sequence_;
}

// --- Structure ---

QueueItem QueueManager::add_file(const std::string& src_path, const std::string& dest_folder) {
  QueueItem item;
  item.src_path = src_path;
  item.dest_folder = dest_folder;
  return add_item(std::move(item));
}

QueueItem QueueManager::add_item(QueueItem item) {
  std::lock_guard lock(mutex_);
  item.id = take_id_locked();
  items_.push_back(item);
  // Appending shifts no other item, so one new index entry is enough.
  index_[item.id] = items_.size() - 1;
  count_work_locked(work_share(item), item.id, +1);
  if (has_listeners_locked()) {
    QueueChange change;
    change.kind = QueueChange::Kind::inserted;
    change.ids = {item.id};
    change.positions = {items_.size() - 1};
    change.items = {item};
    announce_locked(std::move(change));
  }
  return item;
}

void QueueManager::remove_ids(const std::vector<long long>& ids) {
  const std::unordered_set<long long> selected(ids.begin(), ids.end());
  std::lock_guard lock(mutex_);
  QueueChange change;
  change.kind = QueueChange::Kind::removed;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!selected.count(items_[i].id)) continue;
    change.ids.push_back(items_[i].id);
    change.positions.push_back(i);
  }
  if (change.ids.empty()) return;
  // The shares are taken out while the recorded positions still fit the list; the erase below
  // shifts them.
  for (std::size_t i : change.positions) count_work_locked(work_share(items_[i]), items_[i].id, -1);
  std::erase_if(items_, [&](const QueueItem& item) { return selected.count(item.id) > 0; });
  for (long long id : change.ids) index_.erase(id);
  // Items before the first removed one keep their places: removing positions 2 and 4 leaves
  // entries 0 and 1 valid, and numbering resumes at 2.
  reindex_locked(change.positions.front() == 0 ? 0 : change.positions.front());
  if (has_listeners_locked()) announce_locked(std::move(change));
}

void QueueManager::move_up(const std::vector<long long>& ids) {
  const std::unordered_set<long long> selected(ids.begin(), ids.end());
  std::lock_guard lock(mutex_);
  QueueChange change;
  change.kind = QueueChange::Kind::moved;
  // Going from the front lets a block move as a whole. With A B C D and B, C selected, B passes A,
  // then C finds A before it and passes it too, giving B C A D. With A and B selected nothing
  // moves, as A has no place above it and B sees a selected neighbour.
  for (std::size_t i = 1; i < items_.size(); ++i) {
    if (selected.count(items_[i].id) && !selected.count(items_[i - 1].id)) {
      change.moves.push_back({items_[i].id, i, i - 1});
      change.ids.push_back(items_[i].id);
      std::swap(items_[i], items_[i - 1]);
      index_[items_[i].id] = i;
      index_[items_[i - 1].id] = i - 1;
    }
  }
  if (!change.moves.empty() && has_listeners_locked()) announce_locked(std::move(change));
}

void QueueManager::move_down(const std::vector<long long>& ids) {
  const std::unordered_set<long long> selected(ids.begin(), ids.end());
  std::lock_guard lock(mutex_);
  // On an empty list size() - 1 below would wrap round to a huge index.
  if (items_.size() < 2) return;
  QueueChange change;
  change.kind = QueueChange::Kind::moved;
  // Runs from the last but one item back to 0, the mirror of move_up; the test decrements i first,
  // so four items start at index 2.
  for (std::size_t i = items_.size() - 1; i-- > 0;) {
    if (selected.count(items_[i].id) && !selected.count(items_[i + 1].id)) {
      change.moves.push_back({items_[i].id, i, i + 1});
      change.ids.push_back(items_[i].id);
      std::swap(items_[i], items_[i + 1]);
      index_[items_[i].id] = i;
      index_[items_[i + 1].id] = i + 1;
    }
  }
  if (!change.moves.empty() && has_listeners_locked()) announce_locked(std::move(change));
}

void QueueManager::clear() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return;
  // next_id_ stays as it is, so later adds do not reuse the identifiers of the cleared items.
  items_.clear();
  index_.clear();
  recount_work_locked();
  if (has_listeners_locked()) {
    QueueChange change;
    change.kind = QueueChange::Kind::reset;
    announce_locked(std::move(change));
  }
}

int QueueManager::retry_failed() {
  std::lock_guard lock(mutex_);
  QueueChange change;
  change.kind = QueueChange::Kind::updated;
  int count = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    QueueItem& item = items_[i];
    if (item.status != ItemStatus::Failed) continue;
    // The items are edited directly rather than through update_at_locked, so that all retried
    // items go out in one change instead of one each.
    const WorkShare before = work_share(item);
    item.status = ItemStatus::Pending;
    item.last_error.reset();
    item.attempts = 0;
    count_work_locked(before, item.id, -1);
    count_work_locked(work_share(item), item.id, +1);
    ++count;
    change.ids.push_back(item.id);
    change.positions.push_back(i);
    change.items.push_back(item);
  }
  if (count > 0 && has_listeners_locked()) announce_locked(std::move(change));
  return count;
}

// --- Reading ---

std::optional<QueueItem> QueueManager::next_pending_in_order() const {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) {
    if (item.status == ItemStatus::Pending) return item;
  }
  return std::nullopt;
}

std::optional<QueueItem> QueueManager::claim_next_pending() {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].status != ItemStatus::Pending) continue;
    std::optional<QueueItem> claimed;
    // Finding the item and marking it happen under one lock, which is why two workers cannot claim
    // the same one. The copy is taken after both edits, so it shows the new status and attempt
    // count.
    update_at_locked(i, [&](QueueItem& item) {
      item.status = ItemStatus::Running;
      if (item.attempts < MAX_ATTEMPTS) item.attempts += 1;
      claimed = item;
    });
    return claimed;
  }
  return std::nullopt;
}

std::vector<QueueItem> QueueManager::snapshot() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::optional<QueueItem> QueueManager::get(long long id) const {
  std::lock_guard lock(mutex_);
  auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  return items_[it->second];
}

size_t QueueManager::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

OpenWork QueueManager::open_work() const {
  std::lock_guard lock(mutex_);
  OpenWork work;
  work.item_count = static_cast<long long>(items_.size());
  work.open_count = open_count_;
  work.known_count = known_count_;
  work.known_duration_sum = static_cast<double>(known_sum_us_) / 1e6;
  work.pending_unknown_count = pending_unknown_count_;
  work.pending_known_duration_sum = static_cast<double>(pending_known_sum_us_) / 1e6;
  work.running.reserve(running_ids_.size());
  for (long long id : running_ids_) {
    // Relies on each identifier in running_ids_ also being in index_; at() throws if the two ever
    // disagree. The set has no defined order, so neither do the rows of `running`.
    const QueueItem& item = items_[index_.at(id)];
    work.running.push_back(
        {item.src_path, static_cast<double>(known_duration_us(item.src_info)) / 1e6});
  }
  return work;
}

// --- Field changes ---

bool QueueManager::update_at_locked(std::size_t position,
                                    const std::function<void(QueueItem&)>& change) {
  QueueItem& item = items_[position];
  const QueueItem before = item;
  change(item);
  // Undoes any change to the identifier, which index_ and running_ids_ use as their key.
  item.id = before.id;
  // True means the item was found, not that it changed.
  if (same_item(before, item)) return true;
  count_work_locked(work_share(before), before.id, -1);
  count_work_locked(work_share(item), item.id, +1);
  if (has_listeners_locked()) {
    QueueChange announced;
    announced.kind = QueueChange::Kind::updated;
    announced.ids = {item.id};
    announced.positions = {position};
    announced.items = {item};
    announce_locked(std::move(announced));
  }
  return true;
}

bool QueueManager::update(long long id, const std::function<void(QueueItem&)>& change) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(id);
  if (it == index_.end()) return false;
  return update_at_locked(it->second, change);
}

bool QueueManager::update_first(const std::function<bool(const QueueItem&)>& match,
                                const std::function<void(QueueItem&)>& change) {
  // `match` runs under the lock as well, so it must not call into this manager either.
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (match(items_[i])) return update_at_locked(i, change);
  }
  return false;
}

// --- Restore ---

int QueueManager::replace_all(std::vector<QueueItem> items) {
  long long next = 1;
  // Starts above the largest identifier, so a fresh one cannot collide with an item further on.
  // Identifiers 5, 5, 0 start at 6: the first 5 stays, the second becomes 6, the 0 becomes 7, and
  // 2 is returned.
  for (const auto& item : items) next = std::max(next, item.id + 1);
  std::set<long long> seen;
  int renumbered = 0;
  for (auto& item : items) {
    if (item.id <= 0 || !seen.insert(item.id).second) {
      item.id = next++;
      seen.insert(item.id);
      ++renumbered;
    }
  }
  std::lock_guard lock(mutex_);
  items_ = std::move(items);
  reindex_locked();
  recount_work_locked();
  // The counter never goes back here, even when the restored list has only small identifiers.
  next_id_ = std::max(next_id_, next);
  if (has_listeners_locked()) {
    QueueChange change;
    change.kind = QueueChange::Kind::reset;
    change.items = items_;
    announce_locked(std::move(change));
  }
  return renumbered;
}

void QueueManager::reset_id_counter(long long next) {
  std::lock_guard lock(mutex_);
  // Unlike replace_all this can lower the counter, but not into the list: asking for 3 while the
  // largest identifier is 10 gives 11.
  next_id_ = std::max(next, largest_id(items_) + 1);
}

long long QueueManager::next_id() const {
  std::lock_guard lock(mutex_);
  return next_id_;
}

}  // namespace trevana
