/*
 * Finds open queue items without a usable duration, probes them one after another on a background
 * thread and writes the results back. The starting call copies ids and paths into lists that the
 * thread then owns, and items are reached again by id. One atomic flag admits a single scan at a
 * time; the other carries the stop request, which the loop reads between items.
 */
#include "queue/duration_scan.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/media_probe.h"
#include "queue/queue_model.h"

namespace trevana {

DurationScan::DurationScan(DurationScanDependencies dependencies) : d_(std::move(dependencies)) {}

DurationScan::~DurationScan() {
  stop_.store(true);
  if (!thread_.joinable()) return;
  // The scan may be waiting for the UI thread (a save, a log line). When that is us, keep
  // running its tasks until it has noticed the stop.
  if (d_.ui.on_ui_thread()) {
    while (running_.load()) d_.ui.wait_and_process(std::chrono::milliseconds(10));
  }
  thread_.join();
}

void DurationScan::start_queue_duration_scan() {
  if (running_.load()) return;

  std::vector<long long> ids;
  std::vector<std::string> paths;
  for (const auto& item : d_.queue.snapshot()) {
    if (item.status != ItemStatus::Pending && item.status != ItemStatus::Running) continue;
    const auto duration = item.src_info.duration();
    // A stored duration of zero or less counts as missing, so that item is probed again.
    if (duration && *duration > 0) continue;
    // With an error code, a path that can't be examined makes the item drop out of the scan
    // instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_from_utf8(item.src_path), ec)) continue;
    ids.push_back(item.id);
    paths.push_back(item.src_path);
  }
  if (ids.empty()) return;

  bool idle = false;
  // Two callers can both pass the check at the top; the exchange lets just one of them go on to
  // touch `thread_`.
  if (!running_.compare_exchange_strong(idle, true)) return;
  if (thread_.joinable()) thread_.join();  // an earlier scan that has already finished its work
  // Cleared after the join, so a stop meant for the earlier scan can't end this one.
  stop_.store(false);
  thread_ = std::thread(&DurationScan::run, this, std::move(ids), std::move(paths));
}

void DurationScan::run(std::vector<long long> ids, std::vector<std::string> paths) {
  const auto stopped = [this] { return stop_.load() || d_.ui.closed(); };
  try {
    d_.logs.log("⏱️ Calculating durations for " + std::to_string(ids.size()) +
                " queued video(s)...");
    bool finished = true;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (stopped()) {
        finished = false;
        break;
      }
      const auto duration = d_.prober.get_video_duration(path_from_utf8(paths[i]));
      if (duration && std::isfinite(*duration) && *duration > 0) {
        d_.queue.update(ids[i], [&](QueueItem& item) { item.src_info.set_duration(*duration); });
      }
      // Counts items gone through, not durations found: 30 items save after the 25th and again at
      // the end.
      if ((i + 1) % SAVE_EVERY == 0 && !stopped()) {
        if (d_.save) d_.save();
        if (d_.redraw) d_.redraw();
      }
    }
    if (finished && !stopped()) {
      if (d_.save) d_.save();
      if (d_.redraw) d_.redraw();
      d_.logs.log("✅ Queue duration calculation finished.");
    }
  } catch (const std::exception& e) {
    d_.logs.debug(std::string("⚠️ Queue duration scan stopped: ") + e.what());
  } catch (...) {
  }
  // Reached after an exception too, since both handlers fall through; the destructor's wait and
  // the next start depend on it.
  running_.store(false);
}

}  // namespace trevana
