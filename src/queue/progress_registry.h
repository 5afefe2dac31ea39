// The registry of encodes in progress, the displays drawn from it, and the remaining-time
// estimates.
//
// Owns three maps keyed by source path (percent done, speed, source duration), guarded together by
// `active_encode_lock`: a source is in all three or in none, and two running items with the same
// source share one entry. Encode jobs report through the EncodeProgress interface on their worker
// threads; each thread's key is its `src_file` (encode_thread_context.h), set by registration.
//
// Threads: every member may be called from any thread. The lock is held for map operations and
// the per-encode remaining times only, never across the hand-off to the UI thread. Redraws and the
// queue-progress setter run their widget work on the UI thread and wait for it (on the UI thread
// they run at once). `queue_progress_label_text` is touched on the UI thread only. Once the window
// is gone (UI queue closed) redraws are dropped silently: an encode must not fail for lack of one.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "engine/encode_progress.h"

namespace trevana {

class Host;
class QueueManager;
class UiTaskQueue;
struct ProgressDisplay;
struct RunFlags;

class ProgressRegistry : public EncodeProgress {
 public:
  ProgressRegistry(UiTaskQueue& ui, Host& host, QueueManager& queue, const RunFlags& flags);

  // --- EncodeProgress (called by encode jobs on their worker threads) ---
  // Sets the thread's `src_file` to the path and clears its `last_encode_failure`; registers the
  // path with progress, speed and duration 0; redraws.
  void _register_active_encode(const std::string& src_path) override;
  // Removes the path from the registry; clears the thread's `src_file`; redraws.
  void _unregister_active_encode(const std::string& src_path) override;
  // Without a `src_file` on this thread: nothing. Stores the duration (nothing counts as 0) when
  // the source is registered; a known positive duration is also written as "duration" into the
  // `src_info` of the first queue item with that `src_path`.
  void _set_active_encode_duration(std::optional<double> seconds) override;
  // On an encoding thread: stores the value (and the speed, when a value is given with it) for a
  // registered source, then redraws; the label is not used. On any other thread: shows the value
  // and the label, each when given, on the file progress bar and its label.
  void set_progress_state(std::optional<double> value, std::optional<std::string> label,
                          std::optional<double> speed) override;

  // The queue progress bar and label, on the UI thread (waiting). The label is kept in
  // `queue_progress_label_text` for later redraws. With a summary, a redraw follows.
  void set_total_progress_state(std::optional<double> value, std::optional<std::string> label,
                                std::optional<std::string> summary);

  // Redraws every display from the registry (see ProgressDisplay in app/host.h). Any thread.
  void _render_active_encode_display();

  // Seconds left of one encode: duration × max(0, 1 − percent/100) ÷ speed; nothing when the
  // duration or the speed is 0 or less.
  static std::optional<double> _estimate_encode_eta(double duration, double percent, double speed);

  // Seconds left of the whole queue at the given combined speed, and whether the figure is
  // approximate (an average duration stood in for an unknown one). Nothing when the speed is 0 or
  // less (not approximate) or when no pending or running item has a known duration (approximate).
  std::pair<std::optional<double>, bool> _estimate_remaining_queue_eta(double total_speed) const;

  // One registered source, for inspection.
  struct ActiveEncode {
    double progress = 0;  // percent
    double speed = 0;
    double duration = 0;  // seconds, 0 = unknown
  };
  std::map<std::string, ActiveEncode> active_encodes() const;

  // The queue progress label as last set ("0%" at first). UI thread only.
  const std::string& queue_progress_label_text() const { return queue_progress_label_text_; }

 private:
  ProgressDisplay build_display() const;
  void show(ProgressDisplay display, bool use_queue_label);

  UiTaskQueue& ui_;
  Host& host_;
  QueueManager& queue_;
  const RunFlags& flags_;

  mutable std::mutex active_encode_lock;
  std::map<std::string, double> active_encode_progress;
  std::map<std::string, double> active_encode_speed;
  std::map<std::string, double> active_encode_duration;

  std::string queue_progress_label_text_ = "0%";
};

}  // namespace trevana
