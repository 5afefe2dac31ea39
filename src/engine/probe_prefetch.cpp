#include "engine/probe_prefetch.h"

#include <utility>

#include "engine/media_probe.h"

namespace trevana {

namespace fs = std::filesystem;

ProbePrefetch::ProbePrefetch(const MediaProber& prober, std::size_t capacity)
    : prober_(prober), capacity_(capacity == 0 ? 1 : capacity) {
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

ProbeRecord ProbePrefetch::probe_source(const fs::path& source) {
  std::optional<FileStamp> stamp;
  ProbeRecord record;
  {
    std::unique_lock lock(mutex_);
    auto it = find_locked(source);
    if (it != entries_.end() && it->running) {
      // Already being probed: that is the probe this job would run, so wait for it (at most the
      // probe's time-out). A clear() meanwhile drops the entry.
      changed_.wait(lock, [&] {
        it = find_locked(source);
        return stopping_ || it == entries_.end() || !it->running;
      });
    }
    if (it != entries_.end()) {
      if (it->done && it->stamp) {
        stamp = it->stamp;
        record = std::move(it->record);
      }
      // A probe still waiting for the prefetch thread is taken over by the job.
      entries_.erase(it);
    }
  }
  if (!stamp || file_stamp(source) != stamp) record = prober_.ffprobe_info(source);
  return record;
}

void ProbePrefetch::prefetch_next() {
  NextSource next;
  {
    std::lock_guard lock(mutex_);
    next = next_;
  }
  if (!next) return;
  if (const std::optional<fs::path> upcoming = next()) prefetch(*upcoming);
}

void ProbePrefetch::clear() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    entries_.clear();
  }
  changed_.notify_all();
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
    ProbeRecord record;
    if (before) {
      try {
        record = build_probe_record(prober_.ffprobe_full_info(source));
      } catch (const std::exception&) {
        record = ProbeRecord{};
      }
    }
    const std::optional<FileStamp> after = before ? file_stamp(source) : std::nullopt;

    lock.lock();
    if (generation != generation_) {  // cleared meanwhile: the entry is gone
      changed_.notify_all();
      continue;
    }
    auto it = find_locked(source);
    if (it == entries_.end() || !it->running) continue;  // given up (the program is stopping)
    it->running = false;
    it->done = true;
    if (before && after == before && record.probed) {
      it->stamp = before;
      it->record = std::move(record);
    }
    changed_.notify_all();  // a job may be waiting for this very probe
  }
}

}  // namespace trevana
