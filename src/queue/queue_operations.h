// The user's operations on the queue: adding picked files or a folder tree, removing, reordering,
// resetting failed items, re-applying the current plan, selecting all rows, forcing one more
// attempt and clearing. The window's buttons and dialogs call these with what the user chose (the
// files, the folder, the selected identifiers); the command line calls them the same way.
//
// Background operations (add files, add folder, retry failed, sync plan) run one at a time on one
// worker thread inside the operation frame: `_begin_queue_operation` on the UI thread refuses a
// second one ("⚠️ Another queue action is already running."), shows the status text and
// disables the operation buttons; the worker reports progress and always runs
// `_finish_queue_operation`, also when it fails, so the buttons come back. The plan is captured on
// the UI thread before the worker starts. Items are appended fully prepared (probe summary, plan,
// source root) in one step, so a running queue never claims a half-filled item.
//
// Adding probes several files at once (default_add_probe_parallelism() ffprobe runs) while the
// items still appear in the order given.
//
// Threads: every public member except `wait_for_operation` and `queue_operation_running` runs on
// the UI thread. The worker posts its progress and logs without waiting (the list follows the
// queue's change events); it waits for the UI thread only for saves and its finish step, so the
// UI thread must keep draining the task queue while an operation runs.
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

namespace trevana {

class ActivityLog;
class Host;
class MediaProber;
class QueueManager;
class QueueStateFile;
class Settings;
class UiTaskQueue;

// Folders whose lower-cased path contains one of these are never searched for videos.
inline constexpr std::array<std::string_view, 8> SYSTEM_FOLDER_KEYWORDS = {
    "$recycle.bin", ".trash-",     ".trashes",      "system volume information",
    "windows",      "programdata", "program files", "appdata"};

// Splits a comma-separated skip-word setting: each word trimmed and lower-cased, empty ones left
// out.
std::vector<std::string> split_skip_words(std::string_view text);

// True when a folder is passed over: its whole path in lower case contains one of the skip words
// or a system folder keyword, or its last component begins with ".".
bool should_skip_folder(const std::filesystem::path& path,
                        const std::vector<std::string>& skip_words);

// The videos below `folder`, walked top-down: a folder's own files first (in the order the file
// system lists them), then its sub-folders one after the other. Sub-folders for which
// should_skip_folder holds are never entered; a folder for which it holds (the chosen one too)
// contributes no files. A file is taken when is_video accepts its path and its lower-cased name
// contains none of the file skip words. Links to folders are not followed; unreadable folders are
// passed over.
std::vector<std::filesystem::path> collect_folder_videos(
    const std::filesystem::path& folder, const std::vector<std::string>& folder_skip_words,
    const std::vector<std::string>& file_skip_words);

// How many ffprobe runs the add operations keep going at once.
int default_add_probe_parallelism();

// Quick probes of many files, run `parallelism` at a time on helper threads, handed out in file
// order: `take(i)` blocks until file i is probed. Take every index once, in increasing order. The
// destructor stops the helpers (files not started yet are not probed) and joins them.
class OrderedQuickProbes {
 public:
  OrderedQuickProbes(const MediaProber& prober, std::vector<std::filesystem::path> files,
                     int parallelism);
  ~OrderedQuickProbes();
  OrderedQuickProbes(const OrderedQuickProbes&) = delete;
  OrderedQuickProbes& operator=(const OrderedQuickProbes&) = delete;

  nlohmann::ordered_json take(size_t index);

 private:
  void run_helper();

  const MediaProber& prober_;
  const std::vector<std::filesystem::path> files_;
  std::vector<std::optional<nlohmann::ordered_json>> results_;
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
  bool _begin_queue_operation(std::string_view text, bool indeterminate = false);
  // Any thread (posted): the text, and the bar at 100 × completed ÷ max(1, total).
  void _update_queue_operation(std::string_view text, size_t completed, size_t total);
  // Any thread (waits): the operation has ended; the bar at 100 and the buttons usable again.
  void _finish_queue_operation(std::string_view text);

  // --- Operations (UI thread) ---
  // Pick Files with the chosen files. Files whose names is_video refuses are passed over. Returns
  // true when the background worker was started.
  bool queue_add_files(const std::vector<std::string>& files);
  // Batch Folder with the chosen folder, using the skip-word settings.
  bool queue_add_folder(const std::string& folder);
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
    bool video = true;  // false: passed over, counted in the progress only
  };
  // The add worker's body; returns how many items were added.
  size_t add_items(const std::vector<AddCandidate>& files, const nlohmann::ordered_json& plan,
                   std::string_view progress_prefix, std::atomic<size_t>& added);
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
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> worker_finished_;
};

}  // namespace trevana
