// The queue runner: turns pending queue items into encodes.
//
// Start launches one runner thread per run. Every 0.1 s (sooner when a worker ends or the limit
// changes) it claims pending items in list order while fewer workers are alive than the live
// concurrency limit, and starts one worker thread per claimed item. A worker runs the item through
// the item pipeline (the encode job, the checks, verification and proof of its output), records the
// outcome on the item (history included), applies the retry rule, stops the queue when a failure
// looks as if it would hit every later item too (a full or vanished drive, a missing encoder), and
// lets the pipeline move sources to the trash where their plan asks for it. When an item's encode
// ends, the next pending item's source is probed ahead (ProbePrefetch) while the output is checked,
// so its job does not wait for ffprobe. Pause, Stop After File and Force Stop only change the run
// flags; the encode job itself freezes (SIGSTOP) and kills its ffmpeg child when it sees them.
//
// Threads: the members documented "UI thread" run there (button and setting handlers). The runner
// and its workers never touch the views or settings themselves. What they need from the settings
// (the live plan, the Default Output, the retry limit, the concurrency limit) the UI thread pushes
// to them as a run context (engine/run_context.h) at Start and on every setting change; they read
// the latest copy and never wait for the UI thread for a value. Logs, row changes, history and
// button refreshes are posted to the UI task queue without waiting, so the UI thread must drain it
// for the views to follow (the window's event loop, the CLI's loop, or `wait_for_end` on the UI
// thread). Only the clean-up waits, when a delete option is on: the state file must be written
// before a source moves to the trash. The UI thread never waits for a worker except in the
// destructor, which drains the task queue while it waits.
//
// The runner is the scheduler (claims, workers, flags, the end step; queue_runner.cpp) and the
// queue's bookkeeping of each attempt (queue_runner_item.cpp); the attempt itself is the item
// pipeline's (queue/item_pipeline.h).
//
// Errors: nothing here throws to its caller. An unexpected error in a worker fails its item
// ("Worker error: {error}"); one in the runner ends the run through the normal end step.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/encode_failure.h"
#include "queue/queue_model.h"

namespace trevana {

class ActivityLog;
class HistoryStats;
class Host;
class ItemPipeline;
class ProbePrefetch;
class ProgressRegistry;
class QueueOperations;
class QueueStateFile;
class RunContextStore;
class Setting;
class Settings;
class UiTaskQueue;
struct CleanupContext;
struct ItemOutcome;
struct QueueStatistics;
struct RunFlags;

class QueueRunner {
 public:
  struct Dependencies {
    UiTaskQueue& ui;
    Host& host;
    ActivityLog& logs;
    Settings& settings;
    RunFlags& flags;
    QueueStatistics& statistics;
    QueueManager& queue;
    ProgressRegistry& progress;
    QueueStateFile& state_file;
    HistoryStats& history;
    const QueueOperations& operations;  // a running queue operation refuses Start
    // Encodes and settles one item (checks, verification, proof, clean-up of its sources).
    ItemPipeline& pipeline;
    // Where the runner pushes the run context for its workers and the encode jobs.
    RunContextStore& context;
    // Probes the source that comes next while the current encodes run (none: no prefetching).
    ProbePrefetch* prefetch = nullptr;
  };

  explicit QueueRunner(Dependencies deps);
  // Force-stops a run still in progress and waits for its threads (draining the UI task queue when
  // called on the UI thread).
  ~QueueRunner();
  QueueRunner(const QueueRunner&) = delete;
  QueueRunner& operator=(const QueueRunner&) = delete;

  // --- The run buttons and handlers (UI thread) ---

  // Start. Refused with a status line while a queue operation runs, while a run is in progress or
  // when the queue is empty. Returns true when a runner thread was started.
  bool start_queue_thread();
  // Pause/Resume. Every running encode is frozen at its next ffmpeg output line.
  void toggle_pause();
  // Stop After File: nothing more is claimed; running items finish and follow the usual rules.
  void soft_stop();
  // Force Stop, after the question "Are you sure you want to force stop immediately?".
  void force_stop();
  // Force Stop without the question (the command line's second Ctrl+C, the update hand-off).
  void force_stop_now();
  // Handler of the `concurrent_encodes` setting: clamps it into 1..8 (writing a clamped value back
  // to the setting), stores it as the live limit and saves the state file.
  void on_concurrent_encodes_changed();
  // Subscribes on_concurrent_encodes_changed to the `concurrent_encodes` setting. Call once, after
  // the saved queue was restored, so the restore does not trigger the handler.
  void attach_settings_handlers();
  // Hands the workers a fresh run context (the live plan, the Default Output, the retry limit,
  // the concurrency limit) read from the settings. UI thread. The runner calls it itself at
  // construction, at Start, on every setting change and after the limit handler.
  void push_run_context();

  // Brings the run buttons in line with the flags through Host::show_run_buttons. Any thread (from
  // another thread it is posted to the UI thread; nothing waits for it).
  void refresh_queue_action_buttons();

  // --- Rules (any thread) ---

  // A problem with the item's storage that would fail every later item too, or nothing: the
  // source's drive or folder is gone ("Source drive or folder is unavailable: {path}"), or the
  // output root (the item's `dest_folder`, else the trimmed Default Output) is missing ("Custom
  // destination is unavailable: {path}") or not writable ("Custom destination is not writable:
  // {path}"). A leading "~" in the output root is the home folder. The Default Output is the
  // pushed run context's.
  std::optional<std::string> queue_storage_issue(const QueueItem& item);
  // The explanation of the first QUEUE_ISSUE_MARKERS row whose marker occurs in the lower-cased
  // failure text, or nothing. Pure.
  static std::optional<std::string> systemic_issue(const std::optional<std::string>& failure_text);
  // Stops claiming items: unless the queue is already stopping, sets `stopping`, clears `paused`,
  // logs the explanation and the hint, and refreshes the buttons.
  void stop_for_queue_issue(const std::string& explanation);
  // The folder an item's output goes to below a custom output root: the root joined with the
  // source folder's path relative to the item's source root (its `source_root`, or the parent of
  // the source folder), or with the source folder's own name when no such relative path exists or
  // it would leave the root. A leading "~" in the root is the home folder.
  static std::filesystem::path custom_destination_for_item(const QueueItem& item,
                                                           const std::string& output_root);

  // --- Run bodies (public for the threads and for tests) ---

  void queue_worker();
  void queue_item_worker_entry(const QueueItem& item);
  // One attempt at a claimed item: the encode, the checks of its output, and the item settled
  // (done, skipped, back to pending for a retry, or failed), then its sources cleaned up.
  void process_queue_item(const QueueItem& item);

  // --- Waiting and inspection (for the command line and tests) ---

  // Waits until the runner thread of the last start has ended (at once when none was started).
  // On the UI thread it drains the UI task queue meanwhile. False when `limit` passed first.
  bool wait_for_end(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // True from a successful start until the runner thread has ended.
  bool runner_active() const { return runner_active_.load(); }
  // Identifiers claimed by the current (or last) run, in claim order, repeats included.
  std::vector<long long> claimed_ids() const;
  // True when the current (or last) run stopped for a queue issue.
  bool stopped_for_issue() const { return stopped_for_issue_.load(); }

  // A retry limit for every item of the following runs in place of each item's own `max_retries`
  // (the command line's --max-retries). Nothing restores the item's own limit. UI thread; the
  // workers read it from the pushed run context.
  void set_retry_limit_override(std::optional<long long> limit);

 private:
  struct Worker {
    long long id = 0;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  // The trimmed Default Output of the latest pushed run context.
  std::string default_output();
  // The queue's bookkeeping of an attempt's outcome (queue/item_pipeline.h): the item's fields,
  // the history, the retry rule and a stop for a queue issue.
  void settle_done(const QueueItem& item, const ItemOutcome& outcome);
  void settle_skipped(const QueueItem& item, const ItemOutcome& outcome);
  void settle_failed(const QueueItem& item, bool forced, const ItemOutcome& outcome);
  // The clean-up's view of the queue for the item `id`: every item as a source, the output
  // folders (each item's own and the Default Output) to keep, the state file written first.
  CleanupContext cleanup_context(long long id);
  long long retry_limit(const QueueItem& item);
  void forget_finished_workers();
  bool any_worker_alive();
  void claim_items();
  void end_step();
  void wake_runner();
  void retire(std::thread thread, std::shared_ptr<std::atomic<bool>> finished);
  void join_retired(bool all);

  UiTaskQueue& ui_;
  Host& host_;
  ActivityLog& logs_;
  Settings& settings_;
  RunFlags& flags_;
  QueueStatistics& statistics_;
  QueueManager& queue_;
  ProgressRegistry& progress_;
  QueueStateFile& state_file_;
  HistoryStats& history_;
  const QueueOperations& operations_;
  ItemPipeline& pipeline_;
  RunContextStore& context_;
  ProbePrefetch* const prefetch_;

  std::optional<long long> retry_limit_override_;
  std::atomic<bool> runner_active_{false};
  std::atomic<bool> stopped_for_issue_{false};
  bool applying_limit_ = false;  // on_concurrent_encodes_changed writing its clamped value back
  int limit_subscription_ = 0;
  std::vector<std::pair<Setting*, int>> context_subscriptions_;  // push_run_context on a change
  // Read by posted button refreshes on the UI thread: false once the runner is destroyed.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // The runner thread and its workers. `workers_` belongs to the runner thread; the other fields
  // are guarded by `threads_mutex_`.
  std::thread runner_thread_;
  std::shared_ptr<std::atomic<bool>> runner_finished_;
  std::vector<Worker> workers_;
  mutable std::mutex threads_mutex_;
  std::condition_variable wake_;  // a worker ended, the limit or a flag changed
  bool wake_pending_ = false;
  std::condition_variable runner_ended_;
  std::vector<long long> claimed_ids_;
  // Threads that outlived the wait of the end step, or a runner that had not quite returned when
  // the next run started; joined once finished, and all of them by the destructor.
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> retired_;
};

}  // namespace trevana
