// Probes of the sources a queue run will encode next, taken ahead on a thread of their own.
//
// Every encode job starts with a full ffprobe of its source, and on short clips that probe is a
// real part of the time per file (most of it is ffprobe starting up). When an encode ends, its
// output is checked (an ffprobe inspection, the verification decodes) before the next job starts;
// those checks leave room on the processor that a running encode does not. So a job whose encode
// has ended asks for the next source's probe (the queue runner names the source that comes next),
// and the job that later encodes it finds its probe record ready or nearly so.
//
// A prefetched record is handed out only while the file is the one that was probed: its stamp
// (FileStamp: which file, its size, its modification and change times) must be the same before the
// probe, after it and when the job asks. Anything else (the file changed, was replaced or vanished,
// the prefetch failed or was never made) gives a fresh probe on the asking thread, exactly as
// without prefetching, debug lines included.
//
// The probes taken ahead run at normal priority: each is a probe the next job needs anyway, and a
// job that finds its source's probe running waits for it rather than run a second one.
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
#include <optional>
#include <thread>

#include "app/platform.h"
#include "policy/probe_record.h"

namespace trevana {

class MediaProber;

class ProbePrefetch {
 public:
  // The source a run will encode next, or nothing. Asked by prefetch_next(), on the thread of the
  // job whose encode ended.
  using NextSource = std::function<std::optional<std::filesystem::path>()>;

  // At most `capacity` records (finished or waiting to be probed) are held; the oldest go first.
  explicit ProbePrefetch(const MediaProber& prober, std::size_t capacity = 8);
  ~ProbePrefetch();
  ProbePrefetch(const ProbePrefetch&) = delete;
  ProbePrefetch& operator=(const ProbePrefetch&) = delete;

  // Who names the next source (the queue runner during a run); an empty function ends prefetching.
  void set_next_source(NextSource next);

  // Queues a probe of `source` unless one is already held or queued for it.
  void prefetch(const std::filesystem::path& source);

  // The probe record of `source` (MediaProber::ffprobe_info): the prefetched one when the file is
  // unchanged since it was probed, else a fresh probe. A prefetch of `source` that is running is
  // waited for; one still waiting for the prefetch thread is dropped and the file probed here.
  ProbeRecord probe_source(const std::filesystem::path& source);

  // Queues a probe of the next source, if one is named. Called when an encode has ended.
  void prefetch_next();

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
    ProbeRecord record;
  };

  void thread_main();
  std::deque<Entry>::iterator find_locked(const std::filesystem::path& source);

  const MediaProber& prober_;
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
