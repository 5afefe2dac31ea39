#include "engine/probe_prefetch.h"

#include <utility>

#include "engine/media_probe.h"

namespace trevana {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

ProbePrefetch::ProbePrefetch(const MediaProber& prober, bool idle_priority, std::size_t capacity)
    : prober_(prober), idle_priority_(idle_priority), capacity_(capacity == 0 ? 1 : capacity) {
  thread_ = std::thread([this] { thread_main(); });
}

ProbePrefetch::~ProbePrefetch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ProbePrefetch::set_next_source(NextSource next) {
  std::lock_guard lock(mutex_);
  next_ = std::move(next);
}

std::deque<ProbePrefetch::Entry>::iterator ProbePrefetch::find_locked(const fs::path& source) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->source == source) return it;
  return entries_.end();
}

void ProbePrefetch::prefetch(const fs::path& source) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || find_locked(source) != entries_.end()) return;
    while (entries_.size() >= capacity_) {
      auto oldest = entries_.begin();
      while (oldest != entries_.end() && oldest->running) ++oldest;
      if (oldest == entries_.end()) return;  // only running probes: nothing to make room with
      entries_.erase(oldest);
    }
    Entry entry;
    entry.source = source;
    entries_.push_back(std::move(entry));
  }
  changed_.notify_all();
}

ordered_json ProbePrefetch::probe_source(const fs::path& source) {
  std::optional<FileStamp> stamp;
  ordered_json record;
  NextSource next;
  {
    std::lock_guard lock(mutex_);
    if (auto it = find_locked(source); it != entries_.end()) {
      if (it->done && it->stamp) {
        stamp = it->stamp;
        record = std::move(it->record);
      }
      // Not probed yet, or still being probed in the background, where the encodes that run may
      // starve it: the job probes the file itself, at its own priority.
      entries_.erase(it);
    }
    next = next_;
  }
  if (!stamp || file_stamp(source) != stamp) record = prober_.ffprobe_info(source);

  if (next) {
    if (const std::optional<fs::path> upcoming = next(); upcoming && *upcoming != source)
      prefetch(*upcoming);
  }
  return record;
}

void ProbePrefetch::clear() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    entries_.clear();
  }
}

bool ProbePrefetch::holds(const fs::path& source) const {
  std::lock_guard lock(mutex_);
  for (const Entry& entry : entries_)
    if (entry.source == source) return entry.done && entry.stamp.has_value();
  return false;
}

bool ProbePrefetch::requested(const fs::path& source) const {
  std::lock_guard lock(mutex_);
  for (const Entry& entry : entries_)
    if (entry.source == source) return true;
  return false;
}

void ProbePrefetch::thread_main() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto waiting = entries_.end();
    changed_.wait(lock, [&] {
      if (stopping_) return true;
      for (waiting = entries_.begin(); waiting != entries_.end(); ++waiting)
        if (!waiting->running && !waiting->done) return true;
      return false;
    });
    if (stopping_) return;
    waiting->running = true;
    const fs::path source = waiting->source;
    const std::size_t generation = generation_;
    lock.unlock();

    // ffprobe_full_info writes no log line; a document that cannot be read is dropped here and
    // the job's own probe reports it.
    const std::optional<FileStamp> before = file_stamp(source);
    ordered_json record;
    if (before) {
      try {
        record = build_probe_record(prober_.ffprobe_full_info(source, idle_priority_));
      } catch (const std::exception&) {
        record = ordered_json::object();
      }
    }
    const std::optional<FileStamp> after = before ? file_stamp(source) : std::nullopt;

    lock.lock();
    if (generation != generation_) continue;  // cleared meanwhile: the entry is gone
    auto it = find_locked(source);
    if (it == entries_.end() || !it->running) continue;  // taken by its job meanwhile
    it->running = false;
    it->done = true;
    if (before && after == before && record.is_object() && !record.empty()) {
      it->stamp = before;
      it->record = std::move(record);
    }
  }
}

}  // namespace trevana
