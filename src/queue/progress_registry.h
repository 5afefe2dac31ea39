// The registry of encodes in progress, the displays drawn from it, and the remaining-time
// estimates.
//
// Owns three maps keyed by source path (percent done, speed, source duration), guarded together by
// `active_encode_lock`: a source is in all three or in none, and two running items with the same
// source share one entry. Encode jobs report through the EncodeProgress interface on their worker
// threads; each thread's key is its `src_file` (encode_thread_context.h), set by registration.
//
// The displays are pulled, not pushed: a report only changes the registry and counts a new
// revision; the window reads `progress_snapshot` on a timer (a few times a second) and redraws
// when the revision moved. So an encode never waits for the UI thread, however many progress
// lines its ffmpeg writes, and a busy window never stalls an ffmpeg pipe.
//
// The queue bar is not reported by anyone: it is the share of the queue's items that have reached
// an end (done, skipped or failed), read from the queue whenever a snapshot is drawn. Every change
// of the queue counts a new revision, so the bar follows an item settling, a retry, Remove, Clear
// Queue and files added during a run alike.
//
// Threads: every member may be called from any thread. `active_encode_lock` guards the maps and
// the display state and is held for a few field operations only; it is never held while the
// queue is asked (the queue estimate takes the queue's own lock afterwards), and nothing here ever
// waits for the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/encode_progress.h"

namespace trevana {

class QueueManager;
struct OpenWork;
struct RunFlags;

// One row of the Active Encodes window. Numbers are given both raw and as the texts to show.
struct ActiveEncodeRow {
  std::string src_path;      // the registry key; rows are rebuilt when the sequence of keys changes
  std::string file_name;     // without its folder
  double percent = 0;        // 0..100, the bar's value
  double speed = 0;          // multiple of real time
  std::string speed_text;    // "{speed}x", one decimal
  std::string percent_text;  // "{percent}%", one decimal
  std::string eta_text;      // "ETA {eta}"

  bool operator==(const ActiveEncodeRow&) const = default;
};

// Everything the progress displays show, complete: the current-file label, the file and queue
// progress bars with their labels, and the Active Encodes window's header and rows (in display
// order). `revision` grows with every change of what the displays would show.
struct ProgressSnapshot {
  std::uint64_t revision = 0;
  std::string current_file_text;
  double file_progress = 0;  // 0..100
  std::string file_progress_label;
  double queue_progress = 0;  // 0..100
  std::string queue_progress_label;
  std::string active_header;  // "Active encodes ({n})" or "No active encodes"
  std::vector<ActiveEncodeRow> active_rows;

  bool operator==(const ProgressSnapshot&) const = default;
};

class ProgressRegistry : public EncodeProgress {
 public:
  ProgressRegistry(QueueManager& queue, const RunFlags& flags);
  ~ProgressRegistry() override;
  ProgressRegistry(const ProgressRegistry&) = delete;
  ProgressRegistry& operator=(const ProgressRegistry&) = delete;

  // --- EncodeProgress (called by encode jobs on their worker threads) ---
  // Sets the thread's `src_file` to the path; registers the path with progress, speed and
  // duration 0; redraws.
  void register_active_encode(const std::string& src_path) override;
  // Removes the path from the registry; clears the thread's `src_file`; redraws.
  void unregister_active_encode(const std::string& src_path) override;
  // Without a `src_file` on this thread: nothing. Stores the duration (nothing counts as 0) when
  // the source is registered; a known positive duration is also written as "duration" into the
  // `src_info` of the first queue item with that `src_path`.
  void set_active_encode_duration(std::optional<double> seconds) override;
  // On an encoding thread: stores the value (and the speed, when a value is given with it) for a
  // registered source, then redraws; the label is not used. On any other thread: the file
  // progress bar shows the value and its label the label, each when given, until the next redraw.
  void set_progress_state(std::optional<double> value, std::optional<std::string> label,
                          std::optional<double> speed) override;

  // The current-file label: on an encoding thread a redraw (the label names the active encodes);
  // elsewhere the text, until the next redraw.
  void set_current_file_text(std::string_view text);

  // Marks every display as changed: the next snapshot is drawn from the registry, and texts set
  // outside an encode (current file, file progress) give way to it. Also for a change of the run
  // flags, which decide "Paused", "Done" and "Ready".
  void render_active_encode_display();

  // What the displays show now. Any thread; costs O(active encodes + running items), not O(queue).
  // The current-file label reads "Paused" while a running queue is paused; the queue's remaining
  // time is never shorter than the longest remaining time of an active encode that has one.
  ProgressSnapshot progress_snapshot() const;
  // The revision the next snapshot would carry: a cheap test whether redrawing is needed.
  std::uint64_t revision() const { return revision_.load(); }

  // Seconds left of one encode: duration × max(0, 1 − percent/100) ÷ speed; nothing when the
  // duration or the speed is 0 or less.
  static std::optional<double> estimate_encode_eta(double duration, double percent, double speed);

  // Seconds left of the whole queue at the given combined speed, and whether the figure is
  // approximate (an average duration stood in for an unknown one). Nothing when the speed is 0 or
  // less (not approximate) or when no pending or running item has a known duration (approximate).
  // Reads the queue's running totals (QueueManager::open_work), never a copy of the queue.
  std::pair<std::optional<double>, bool> estimate_remaining_queue_eta(double total_speed) const;

  // The queue bar: the finished items (done, skipped or failed) as a percentage of all items, 0
  // for an empty queue; and its label, the whole-number part followed by "%".
  static double queue_finished_percent(long long finished, long long total);
  static std::string queue_percent_text(double percent);

  // One registered source, for inspection.
  struct ActiveEncode {
    double progress = 0;  // percent
    double speed = 0;
    double duration = 0;  // seconds, 0 = unknown
  };
  std::map<std::string, ActiveEncode> active_encodes() const;
  // True while any encode is registered (the close request waits for this to become false).
  bool has_active_encodes() const;

 private:
  void changed_locked() { revision_.fetch_add(1); }
  std::pair<std::optional<double>, bool> remaining_queue_eta(const OpenWork& work,
                                                             double total_speed) const;

  QueueManager& queue_;
  const RunFlags& flags_;

  mutable std::mutex active_encode_lock;
  std::map<std::string, double> active_encode_progress;
  std::map<std::string, double> active_encode_speed;
  std::map<std::string, double> active_encode_duration;

  // Display state, under active_encode_lock.
  std::optional<std::string> current_file_text_;  // set outside an encode, until the next redraw
  std::optional<double> file_progress_;           // the same
  std::optional<std::string> file_progress_label_;
  std::atomic<std::uint64_t> revision_{1};
  std::size_t queue_subscription_ = 0;
};

}  // namespace trevana
