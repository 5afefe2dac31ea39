// The duration scan: after a saved queue is restored, fills in the source durations that the
// queue's remaining-time estimate needs, in the background.
//
// It collects the "pending" and "running" items whose `src_info` has no positive "duration" and
// whose source exists, asks ffprobe for each duration on its own thread, stores it as "duration"
// in the item's `src_info`, and persists and redraws after every 25th item and at the end.
//
// Threads: `start_queue_duration_scan` may be called from any thread (the restore calls it on the
// UI thread). The scan thread writes only the "duration" key of `src_info`, through the queue's
// atomic update. Saves and redraws are handed to the UI thread and waited for. At most one scan
// runs at a time. The destructor stops a running scan between two items and waits for it; called
// on the UI thread, it keeps running UI tasks meanwhile so the scan can never wait on it forever.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace trevana {

class ActivityLog;
class MediaProber;
class QueueManager;
class UiTaskQueue;

struct DurationScanDependencies {
  UiTaskQueue& ui;
  ActivityLog& logs;
  QueueManager& queue;
  const MediaProber& prober;
  std::function<void()> save;    // saves the state file, waiting for the write
  std::function<void()> redraw;  // redraws the progress displays (the queue estimate)
};

class DurationScan {
 public:
  // Items between two saves of the scan.
  static constexpr int SAVE_EVERY = 25;

  explicit DurationScan(DurationScanDependencies dependencies);
  ~DurationScan();
  DurationScan(const DurationScan&) = delete;
  DurationScan& operator=(const DurationScan&) = delete;

  // Starts the scan when there is something to scan and no scan runs. Logs
  // "⏱️ Calculating durations for {n} queued video(s)..." when it starts and
  // "✅ Queue duration calculation finished." when it has gone through every item.
  void start_queue_duration_scan();

  // True from the start of a scan until its thread has finished its work.
  bool queue_duration_scan_running() const { return running_.load(); }

  // Asks a running scan to stop before its next item (no further save). Any thread.
  void request_stop() { stop_.store(true); }

 private:
  void run(std::vector<long long> ids, std::vector<std::string> paths);

  DurationScanDependencies d_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace trevana
