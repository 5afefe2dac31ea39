// The queue state file: the queue, the Default Output setting and the concurrency limit, kept in
// one JSON file in the per-user configuration folder so that the queue survives restarts and
// crashes. The file is written through after every change that matters; there is no save at exit.
//
// Format: UTF-8 JSON indented by 2 spaces, every non-ASCII character written as a JSON escape (the
// file is pure ASCII), keys in a fixed order:
//   {"version": 1, "default_output": text, "concurrent_encodes": 1..8, "items": [item, ...]}
//   item: id, src_path, dest_folder, status, attempts, last_error, output_path, source_root,
//         original_size, output_size, force_run_once, src_info, plan_info
// "last_error" and "output_path" are null when absent; "src_info" keeps the key order in which it
// was built; "plan_info" holds the plan keys the item holds in plan order, then the members this
// version does not read, as they were stored (engine/encode_plan.h, ItemPlan). Readers accept
// missing, null and mistyped values (see queue_item_from_json).
//
// Durability: a save writes the complete text into a temporary sibling (path + ".tmp"), forces it
// to the disk, renames it over the state file and syncs the folder. A crash or power loss at any
// moment leaves either the previous complete file or the new one, never an empty or partial file.
//
// One writer: the program that first loads or saves takes an exclusive lock on the sibling
// "qor_video_encoder_queue.json.lock" and keeps it for its whole life. A second program (another
// Trevana window, trevana-cli) that finds the lock taken neither loads nor saves the queue: it
// starts with an empty queue and says so once in the status log. Loading read-only was rejected
// on purpose: both programs would then run the same pending items into the same outputs. The
// lock is tried once; a program refused at start never takes over later, since its (empty or
// different) queue would overwrite the other program's. When the file system cannot lock at all,
// the program saves without the lock (a debug line says so) rather than losing persistence.
//
// Every change of the queue (QueueManager's change events) asks for a save by itself; callers need
// not ask. save_queue_state, request_save and flush remain for callers that must know the file is
// written (or that change settings kept in the file).
//
// Threads: loading runs on the UI thread (the settings it writes belong to it). A save may be
// asked for on any thread, and no thread waits for the UI thread to ask: the two settings the file
// holds are copied here whenever the UI thread changes them (the Default Output through its
// setting's change handler, the concurrency limit is RunFlags' atomic), and each write takes the
// copies as they stand when it starts. The write itself (copying the queue, building the text,
// writing and syncing the file) runs on one writer thread owned by this object, so there is only
// ever one writer and a status change never keeps the UI thread busy for the length of a write (a
// queue of ten thousand items is tens of megabytes). Requests made while a write runs are merged
// into the next write: a burst of N requests costs one or two writes, not N. Every write copies the
// queue when it starts, so the file never goes back to an older state. The writer never waits for
// the UI thread. Destruction finishes a pending write before it returns. Errors: nothing here
// raises to its callers. Failures become debug lines, as documented below.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "queue/queue_model.h"
#include "queue/state_file_io.h"

namespace trevana {

class ActivityLog;
class Settings;
class UiTaskQueue;
struct RunFlags;

// The file name in the configuration folder, and the names of its two siblings.
inline constexpr std::string_view QUEUE_STATE_FILE_NAME = "qor_video_encoder_queue.json";
inline constexpr std::string_view QUEUE_STATE_TEMP_SUFFIX = ".tmp";
inline constexpr std::string_view QUEUE_STATE_LOCK_SUFFIX = ".lock";
// A state file that cannot be read, or whose items cannot all be read, is copied before the next
// save replaces it, to "{file}.unreadable-{YYYYmmdd-HHMMSS}" (with "-{n}" added when that name is
// taken: an earlier copy is never replaced).
inline constexpr std::string_view QUEUE_STATE_UNREADABLE_SUFFIX = ".unreadable";

inline constexpr int MIN_CONCURRENT_ENCODES = 1;
inline constexpr int MAX_CONCURRENT_ENCODES = 8;

inline constexpr std::string_view INTERRUPTED_ERROR = "Interrupted because the app closed.";
inline constexpr std::string_view QUEUE_LOCKED_MESSAGE =
    "⚠️ The queue is open in another Trevana window or trevana-cli; this one will not save it.";

// What the state file tells the person at once, beyond its status-log lines (a window shows a
// dialog; the command line exits with an error).
enum class StateFileNotice {
  SaveFailed,   // a save failed; the file on disk is older than the queue shown
  QueueLocked,  // another program holds the queue: this one neither loads nor saves it
};

// What a state file holds, read and normalised but not applied to anything.
struct QueueStateContents {
  // Present when the top level is an object: "default_output" ("" when missing, null or empty)
  // and "concurrent_encodes" (clamped to 1..8; missing, null, 0 or unreadable give 1).
  std::optional<std::string> default_output;
  std::optional<int> concurrent_encodes;
  // Items in file order, normalised: a missing "gpu_decode_scale" plan key added, "running" items
  // turned "failed" (counted in `interrupted`).
  std::vector<QueueItem> items;
  int interrupted = 0;
  // One text per object entry that could not be read (the entry is left out).
  std::vector<std::string> item_errors;
};

class QueueStateFile {
 public:
  // `path` is the full path of the state file (AppCore::queue_state_path). Every reference must
  // outlive this object. Nothing is read, written or locked before the first load or save.
  QueueStateFile(std::filesystem::path path, UiTaskQueue& ui, ActivityLog& logs, Settings& settings,
                 RunFlags& flags, QueueManager& queue);
  ~QueueStateFile();
  QueueStateFile(const QueueStateFile&) = delete;
  QueueStateFile& operator=(const QueueStateFile&) = delete;

  // Writes the file from the current settings and queue and returns when it is on disk (or the
  // write failed). On the UI thread this blocks it for the whole write: use request_save where the
  // caller need not know that the file is written. Off the UI thread it is request_save.
  // Failures: the debug line "⚠️ Failed to save queue state: {error}" (shortly after, through
  // the UI task queue), and the previous file stays as it was; the first failure of a run of them
  // also goes to the status log and to the notice handler, and last_save_error() holds it until a
  // save succeeds. A failed write does not count as saved: the next change, flush() and the
  // destruction (the program's exit) write again. Without the lock nothing is written.
  void save_queue_state();

  // Any thread: the file will reflect every change made before this call. Off the UI thread it
  // returns once such a write has completed; on the UI thread it returns at once and the write
  // follows in the background.
  void request_save();

  // The two halves of request_save, for callers that queue their own UI task (the row update):
  // `note_change` (any thread, right after the change) gives a ticket; `schedule_save(ticket)` (any
  // thread) takes the request (nothing when a write that covers the ticket already ran or runs);
  // `wait_until_saved(ticket)` blocks until a write covering the ticket is done. Never call
  // wait_until_saved with a ticket that was not scheduled.
  std::uint64_t note_change();
  void schedule_save(std::uint64_t ticket);
  void wait_until_saved(std::uint64_t ticket);

  // Any thread: returns once every queue change made so far (and every save requested so far) is
  // on disk, or the write failed. What is still unrequested is requested here.
  void flush();

  // Reads the file into the settings and the queue (UI thread, once, at start-up):
  //  - a missing file: nothing, no message;
  //  - an unreadable file (invalid JSON, nested too deep, not a regular file):
  //    "⚠️ Failed to load queue state: {error}" in the debug log, a status line, an empty
  //    queue; a regular file is first copied beside it (QUEUE_STATE_UNREADABLE_SUFFIX);
  //  - otherwise the Default Output and concurrency settings (and `concurrent_encode_limit`) are
  //    set from the file; each entry that cannot be read gives
  //    "⚠️ Failed to deserialize queue item: {error}" and, when there are any, the file is
  //    copied as above and the status log says how many were left out; when at least one item
  //    was read the
  //    queue is replaced, the identifier counter moves above the largest restored identifier, the
  //    after-restore step runs (rows, history, duration scan) and the status log gets
  //    "↩️ Restored {n} queued item(s)." and, for items that were running,
  //    "⚠️ Marked {n} in-progress item(s) as failed after restart."
  // Without the lock the file is not read; QUEUE_LOCKED_MESSAGE goes to the status log and to
  // the notice handler.
  void load_queue_state();

  // What runs after a restore has replaced the queue and before the status lines: redraw the
  // rows, rebuild history and statistics (which saves), start the duration scan.
  void set_after_restore(std::function<void()> step) { after_restore_ = std::move(step); }

  // Reads and normalises a state file without applying it and without the lock (for a read-only
  // view). Throws std::runtime_error when the file cannot be read or is not JSON.
  static QueueStateContents read_queue_state(const std::filesystem::path& path);
  static QueueStateContents parse_queue_state(const nlohmann::ordered_json& document);
  // The same for a document read only for this: its maps are moved into the items.
  static QueueStateContents parse_queue_state(nlohmann::ordered_json&& document);
  // A state file's text read as the loader reads it: each item's probe record and plan stay as
  // their part of the text (which they keep) until first read. Throws StateJsonError.
  static QueueStateContents parse_queue_state_text(std::string text);

  // The item object of the file, keys in file order.
  static nlohmann::ordered_json queue_item_to_json(const QueueItem& item);
  // The item of an item object: nothing for a non-object; nothing with `error` set when a value
  // cannot be converted. Missing and null values give the defaults of QueueItem (an empty or
  // missing status gives "pending"); numbers, texts and truth values are read by the tolerant
  // readers of policy/record_values.h; "src_info" and "plan_info" must be objects (an empty value
  // of another kind counts as an empty map; the plan is read by ItemPlan::from_json); anything
  // else is an error naming the key. Values are
  // brought into range: an identifier past MAX_QUEUE_ITEM_ID becomes 0 (renumbered by the queue),
  // attempts are clamped to 0..MAX_ATTEMPTS, sizes below 0 become 0.
  static std::optional<QueueItem> queue_item_from_json(const nlohmann::ordered_json& object,
                                                       std::string* error = nullptr);

  // The complete file text for these values (2-space indent, ASCII with escapes). Invalid UTF-8
  // in a text is written as U+FFFD instead of failing the whole save.
  static std::string serialize_queue_state(const std::string& default_output,
                                           int concurrent_encodes, std::vector<QueueItem> items);

  // Called on the UI thread for each notice: SaveFailed once for each run of failing saves (again
  // only after a save succeeded in between), QueueLocked once, when the lock is found taken. The
  // message is the status-log line. Set before the first load or save.
  void set_notice_handler(
      std::function<void(StateFileNotice, const std::string& message)> handler) {
    notice_handler_ = std::move(handler);
  }

  // The error of the latest write, or nothing when it succeeded (or none ran). Any thread; call
  // flush() first to see the outcome of every save asked for so far.
  std::optional<std::string> last_save_error();

  // True when another program holds the queue (changes to it would never be saved, so a host
  // refuses them).
  bool locked_elsewhere();

  // The lock, taken on first use (any thread). True when this program holds it.
  bool has_lock();
  // True unless another program holds the lock (an unlockable file system still allows saving).
  bool may_save();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path temporary_path() const;
  std::filesystem::path lock_path() const;

  // Files written completely since construction (for tests and diagnostics).
  std::uint64_t save_count() const { return save_count_.load(); }

  // Runs after the temporary file is complete and synced, right before the rename. Tests use it
  // to simulate a crash or a failing rename (by throwing). Not for production use.
  void set_before_commit_hook(std::function<void()> hook) { before_commit_ = std::move(hook); }

 private:
  void ensure_lock();
  // Any thread: marks a write pending. Returns the ticket the write will cover.
  // `urgent` false: a request that only follows a queue change; the writer may wait a little
  // before it starts (see writer_loop), so a burst of changes on a long queue does not keep the
  // disk busy with back-to-back writes. A waiter makes any pending request urgent.
  std::uint64_t take_request(std::optional<std::uint64_t> ticket, bool urgent = true);
  void writer_loop();
  // One complete write; the error text, or "" on success. Writer thread.
  std::string write_file(const std::string& default_output, int concurrent_encodes);
  bool unrequested_changes();
  std::uint64_t requested_now();
  // Copies the state file to a new "unreadable" sibling; its path, or nothing when it failed.
  std::optional<std::filesystem::path> keep_original_copy();

  const std::filesystem::path path_;
  UiTaskQueue& ui_;
  ActivityLog& logs_;
  Settings& settings_;
  RunFlags& flags_;
  QueueManager& queue_;

  std::unique_ptr<StateFileLock> lock_;  // created on first use, then read only
  std::once_flag lock_tried_;
  std::atomic<bool> lock_refusal_reported_{false};

  // Every change that asks for a save takes the next ticket. A write covers every ticket taken
  // before it copied the queue.
  std::atomic<std::uint64_t> tickets_{0};
  std::atomic<std::uint64_t> save_count_{0};

  // Guarded by write_mutex_: the request for the writer and the progress of writes.
  std::mutex write_mutex_;
  std::condition_variable request_arrived_;
  std::condition_variable write_done_;
  bool pending_ = false;
  bool stop_ = false;
  std::string default_output_;        // the trimmed Default Output, as the UI thread last set it
  std::uint64_t writing_covers_ = 0;  // tickets covered by the write in progress
  bool writing_ = false;              // a write is in progress
  std::uint64_t completed_ = 0;       // tickets covered by finished writes
  std::uint64_t saved_ = 0;           // tickets covered by writes that succeeded
  std::uint64_t requested_ = 0;       // highest ticket a write was asked for
  bool urgent_ = false;               // someone waits for the pending write
  std::chrono::steady_clock::duration last_write_{};  // how long the last write took
  std::chrono::steady_clock::time_point last_write_end_{};
  std::optional<std::string> last_save_error_;  // of the latest finished write
  std::thread writer_;

  std::function<void()> after_restore_;
  std::function<void()> before_commit_;

  // The queue change listener: its handle, whether a request is posted and not yet taken, and
  // what posted requests check before they touch this object (it may be gone by then).
  std::size_t subscription_ = 0;
  int default_output_subscription_ = 0;
  std::atomic<bool> request_posted_{false};
  std::shared_ptr<bool> alive_;
  std::function<void(StateFileNotice, const std::string&)> notice_handler_;
};

}  // namespace trevana
