#include "queue/queue_model.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace trevana {

namespace {

long long largest_id(const std::vector<QueueItem>& items) {
  long long largest = 0;
  for (const auto& item : items) largest = std::max(largest, item.id);
  return largest;
}

}  // namespace

// Invariant: `next_id_` is above every identifier in the list (replace_all and reset_id_counter
// keep it so), so an add never reuses one.
long long QueueManager::take_id_locked() { return next_id_++; }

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
  return item;
}

void QueueManager::remove_ids(const std::vector<long long>& ids) {
  const std::unordered_set<long long> selected(ids.begin(), ids.end());
  std::lock_guard lock(mutex_);
  std::erase_if(items_, [&](const QueueItem& item) { return selected.count(item.id) > 0; });
}

void QueueManager::move_up(const std::vector<long long>& ids) {
  const std::unordered_set<long long> selected(ids.begin(), ids.end());
  std::lock_guard lock(mutex_);
  for (size_t i = 1; i < items_.size(); ++i) {
    if (selected.count(items_[i].id) && !selected.count(items_[i - 1].id)) {
      std::swap(items_[i], items_[i - 1]);
    }
  }
}

void QueueManager::move_down(const std::vector<long long>& ids) {
  const std::unordered_set<long long> selected(ids.begin(), ids.end());
  std::lock_guard lock(mutex_);
  if (items_.size() < 2) return;
  for (size_t i = items_.size() - 1; i-- > 0;) {
    if (selected.count(items_[i].id) && !selected.count(items_[i + 1].id)) {
      std::swap(items_[i], items_[i + 1]);
    }
  }
}

void QueueManager::clear() {
  std::lock_guard lock(mutex_);
  items_.clear();
}

int QueueManager::retry_failed() {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (auto& item : items_) {
    if (item.status != STATUS_FAILED) continue;
    item.status = STATUS_PENDING;
    item.last_error.reset();
    item.attempts = 0;
    ++count;
  }
  return count;
}

std::optional<QueueItem> QueueManager::_next_pending_in_order() const {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) {
    if (item.status == STATUS_PENDING) return item;
  }
  return std::nullopt;
}

std::optional<QueueItem> QueueManager::claim_next_pending() {
  std::lock_guard lock(mutex_);
  for (auto& item : items_) {
    if (item.status != STATUS_PENDING) continue;
    item.status = STATUS_RUNNING;
    if (item.attempts < MAX_ATTEMPTS) item.attempts += 1;
    return item;
  }
  return std::nullopt;
}

std::vector<QueueItem> QueueManager::snapshot() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::optional<QueueItem> QueueManager::get(long long id) const {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) {
    if (item.id == id) return item;
  }
  return std::nullopt;
}

size_t QueueManager::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

bool QueueManager::update(long long id, const std::function<void(QueueItem&)>& change) {
  return update_first([id](const QueueItem& item) { return item.id == id; }, change);
}

bool QueueManager::update_first(const std::function<bool(const QueueItem&)>& match,
                                const std::function<void(QueueItem&)>& change) {
  std::lock_guard lock(mutex_);
  for (auto& item : items_) {
    if (!match(item)) continue;
    const long long id = item.id;
    change(item);
    item.id = id;
    return true;
  }
  return false;
}

int QueueManager::replace_all(std::vector<QueueItem> items) {
  long long next = 1;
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
  next_id_ = std::max(next_id_, next);
  return renumbered;
}

void QueueManager::reset_id_counter(long long next) {
  std::lock_guard lock(mutex_);
  next_id_ = std::max(next, largest_id(items_) + 1);
}

long long QueueManager::next_id() const {
  std::lock_guard lock(mutex_);
  return next_id_;
}

}  // namespace trevana
