// Probes of the sources a queue run will encode next, taken ahead on a thread of their own while
// the current encodes run.
//
// Every encode job starts with a full ffprobe of its source, and on short clips that probe is a
// real part of the time per file (most of it is ffprobe starting up). While one encode runs, the
// machine usually has room for the next source's probe, so the queue runner names the source that
// comes next and the job that later encodes it finds its probe record ready.
//
// A prefetched record is handed out only while the file is the one that was probed: its stamp
// (FileStamp: which file, its size, its modification and change times) must be the same before the
// probe, after it and when the job asks. Anything else (the file changed, was replaced or vanished,
// the prefetch failed or was never made) gives a fresh probe on the asking thread, exactly as
// without prefetching, debug lines included.
//
// The probes taken ahead run at idle priority, so they use only what the encodes leave of the
// processor and never slow them down.
//
// Threads: every member may be called from any thread. The prefetch thread writes no log line (a
// failed prefetch is simply dropped), so it never waits for the UI thread, and the destructor can
// join it from there; it waits for a probe still running (at most the full probe's time-out).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "app/platform.h"

namespace trevana {

class MediaProber;

class ProbePrefetch {
 public:
  // The source a run will encode next, or nothing. Asked each time a job has taken its source's
  // probe, on that job's thread.
  using NextSource = std::function<std::optional<std::filesystem::path>()>;

  // At most `capacity` records (finished or waiting to be probed) are held; the oldest go first.
  // `idle_priority` false: the probes run at normal priority (tests that must not depend on the
  // machine having a free core).
  explicit ProbePrefetch(const MediaProber& prober, bool idle_priority = true,
                         std::size_t capacity = 8);
  ~ProbePrefetch();
  ProbePrefetch(const ProbePrefetch&) = delete;
  ProbePrefetch& operator=(const ProbePrefetch&) = delete;

  // Who names the next source (the queue runner during a run); an empty function ends prefetching.
  void set_next_source(NextSource next);

  // Queues a probe of `source` unless one is already held or queued for it.
  void prefetch(const std::filesystem::path& source);

  // The probe record of `source` (MediaProber::ffprobe_info): the prefetched one when the file is
  // unchanged since it was probed, else a fresh probe (also when the prefetch has not finished: it
  // runs at idle priority and may be starved by the encodes). Then queues a probe of the next
  // source, if one is named.
  nlohmann::ordered_json probe_source(const std::filesystem::path& source);

  // Drops every held and queued record (a run ended). A probe already running finishes and is
  // dropped too.
  void clear();

  // Whether a finished, usable record of `source` is held (for tests).
  bool holds(const std::filesystem::path& source) const;
  // Whether a probe of `source` is queued, running or held (for tests).
  bool requested(const std::filesystem::path& source) const;

 private:
  struct Entry {
    std::filesystem::path source;
    bool running = false;
    bool done = false;
    std::optional<FileStamp> stamp;  // the same before and after the probe; else no record
    nlohmann::ordered_json record;
  };

  void thread_main();
  std::deque<Entry>::iterator find_locked(const std::filesystem::path& source);

  const MediaProber& prober_;
  const bool idle_priority_;
  const std::size_t capacity_;
  NextSource next_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> entries_;
  std::size_t generation_ = 0;  // counts clear(): a probe started before it is not kept
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace trevana
