// The user's operations on the queue: adding picked files or a folder tree, removing, reordering,
// resetting failed items, re-applying the current plan, selecting all rows, forcing one more
// attempt and clearing. The window's buttons and dialogs call these with what the user chose (the
// files, the folder, the selected identifiers); the command line calls them the same way.
//
// Background operations (add files, add folder, retry failed, sync plan) run one at a time on one
// worker thread inside the operation frame: `begin_queue_operation` on the UI thread refuses a
// second one ("⚠️ Another queue action is already running."), shows the status text and
// disables the operation buttons; the worker reports progress and always runs
// `finish_queue_operation`, also when it fails, so the buttons come back. The plan is captured on
// the UI thread before the worker starts. Items are appended fully prepared (probe summary, plan,
// source root) in one step, so a running queue never claims a half-filled item.
//
// Adding probes several files at once (default_add_probe_parallelism() ffprobe runs) while the
// items still appear in the order given. Only what ffprobe reads as a video is added; the add
// ends with one line (AddReport) that says how many files were added and why the others were
// not. A folder add takes no file that is queued already.
//
// Threads: every public member except `wait_for_operation` and `queue_operation_running` runs on
// the UI thread. The worker posts its progress and logs without waiting (the list follows the
// queue's change events); it waits for the UI thread only for its finish step, so the UI thread
// must keep draining the task queue while an operation runs.
// Errors: nothing throws to the caller; a failing worker ends early with its finish text.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/encode_plan.h"
#include "policy/probe_record.h"
#include "queue/add_report.h"
#include "queue/folder_walk.h"

namespace trevana {

class ActivityLog;
class Host;
class MediaProber;
class QueueManager;
class QueueStateFile;
class Settings;
class UiTaskQueue;

// How many ffprobe runs the add operations keep going at once.
int default_add_probe_parallelism();

// Probes of many files (the probe whose record becomes an added item's quick record), run
// `parallelism` at a time on helper threads, handed out in file order: `take(i)` blocks until file
// i is probed; a file that could not be probed gives an unprobed record. Take every index once, in
// increasing order. The destructor stops the helpers (files not started yet are not probed) and
// joins them.
class OrderedQuickProbes {
 public:
  OrderedQuickProbes(const MediaProber& prober, std::vector<std::filesystem::path> files,
                     int parallelism);
  ~OrderedQuickProbes();
  OrderedQuickProbes(const OrderedQuickProbes&) = delete;
  OrderedQuickProbes& operator=(const OrderedQuickProbes&) = delete;

  ProbeRecord take(size_t index);

 private:
  void run_helper();

  const MediaProber& prober_;
  const std::vector<std::filesystem::path> files_;
  std::vector<std::optional<ProbeRecord>> results_;
  std::mutex mutex_;
  std::condition_variable ready_;
  size_t next_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

class QueueOperations {
 public:
  struct Dependencies {
    UiTaskQueue& ui;
    Host& host;
    ActivityLog& logs;
    Settings& settings;
    QueueManager& queue;
    const MediaProber& prober;
    QueueStateFile& state_file;
  };

  explicit QueueOperations(Dependencies deps);
  // Waits for a running operation (draining the UI task queue when on the UI thread).
  ~QueueOperations();
  QueueOperations(const QueueOperations&) = delete;
  QueueOperations& operator=(const QueueOperations&) = delete;

  // ffprobe runs at once while adding (at least 1). UI thread, between operations.
  void set_probe_parallelism(int parallelism) { probe_parallelism_ = std::max(1, parallelism); }

  // True while a background operation runs. Changed on the UI thread only; read anywhere.
  bool queue_operation_running() const { return queue_operation_running_.load(); }

  // --- The operation frame ---
  // UI thread. False (and the log line) when another operation runs.
  bool begin_queue_operation(std::string_view text, bool indeterminate = false);
  // Any thread (posted): the text, and the bar at 100 × completed ÷ max(1, total).
  void update_queue_operation(std::string_view text, size_t completed, size_t total);
  // Any thread (waits): the operation has ended; the bar at 100 and the buttons usable again.
  void finish_queue_operation(std::string_view text);

  // --- Operations (UI thread) ---
  // Pick Files with the chosen files, whatever their names: each is added when ffprobe reads it
  // as a video. Returns true when the background worker was started.
  bool queue_add_files(const std::vector<std::string>& files);
  // Batch Folder with the chosen folder, using the skip-word settings: the videos below it in
  // natural name order, without the files already queued.
  bool queue_add_folder(const std::string& folder);
  // The report of the last add that has ended (nothing before the first). Any thread.
  std::optional<AddReport> last_add_report() const;
  // Remove asks the host first ("Remove Items") when it would take REMOVE_ASKS_FROM items or
  // more; Clear Queue asks whenever the queue holds items. A "no" changes nothing.
  static constexpr size_t REMOVE_ASKS_FROM = 2;
  void queue_remove_selected(const std::vector<long long>& ids);
  void queue_move_up(const std::vector<long long>& ids);
  void queue_move_down(const std::vector<long long>& ids);
  void queue_clear();
  bool queue_retry_failed();
  bool queue_sync_plan_selected(const std::vector<long long>& ids);
  // Logs the Select All line for the rows the view selected (nothing for none).
  void queue_select_all(long long visible_rows);
  void queue_force_run_selected(const std::vector<long long>& ids);

  // Waits until no background operation runs (at once when none does). On the UI thread it
  // drains the UI task queue meanwhile. False when `limit` passed first.
  bool wait_for_operation(std::optional<std::chrono::milliseconds> limit = std::nullopt);

 private:
  // The end of every background operation, also after a failure: saves what a failed run already
  // changed, then runs the finish step with `finish_text`.
  void end_operation(bool failed, size_t changed, const std::string& finish_text);
  void start_worker(std::function<void()> body);
  void join_finished_worker();
  struct AddCandidate {
    std::filesystem::path path;
    std::string source_root;
    std::string shown_name;  // in the report: the file's name, or its path below the folder
  };
  // The add worker's body: checks, probes and adds the candidates in order, counting in `added`
  // and noting in `report` what was not added. `queued` (a folder add) holds the sources queued
  // before the add, which are not added again.
  void add_items(const std::vector<AddCandidate>& files, const SharedItemPlan& plan,
                 std::string_view progress_prefix, std::atomic<size_t>& added, AddReport& report,
                 const std::vector<std::string>* queued);
  // The end of an add: the report line, the state file, the finish step.
  void finish_add(bool failed, AddReport report);
  void show(std::string text, std::optional<double> percent, bool buttons_enabled);
  void save();

  UiTaskQueue& ui_;
  Host& host_;
  ActivityLog& logs_;
  Settings& settings_;
  QueueManager& queue_;
  const MediaProber& prober_;
  QueueStateFile& state_file_;
  int probe_parallelism_;

  std::atomic<bool> queue_operation_running_{false};
  mutable std::mutex report_mutex_;
  std::optional<AddReport> last_add_report_;  // guarded by report_mutex_
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> worker_finished_;
};

}  // namespace trevana
