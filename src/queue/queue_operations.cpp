/*
 * Carries out the user's changes to the queue. Short edits run on the calling thread and then
 * request a save, while adding, retrying and syncing set a running mark, start one worker, post
 * progress and end with a finish step on the UI thread. An add turns paths into candidates, drops
 * what cheap checks can refuse, probes the rest in parallel and appends finished items in the
 * order given. The running mark refuses a second operation, and a separate finished flag tells
 * waiters that the worker's body has returned. Settings are read before a worker starts, so it
 * works from copies.
 */
#include "queue/queue_operations.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "app/activity_log.h"
#include "app/host.h"
#include "app/runtime_layout.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/media_probe.h"
#include "engine/plan.h"
#include "engine/settings.h"
#include "queue/queue_model.h"
#include "queue/queue_state_file.h"

namespace trevana {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The path as given when it is absolute (the window's choosers give such paths), else made
// absolute against the working folder, so that a stored item does not depend on where the program
// that added it was started.
fs::path absolute_path(const std::string& text) {
  const fs::path path = path_from_utf8(text);
  // An absolute path is returned without being normalized, which is why callers that compare or
  // split the result normalize it themselves.
  if (path.is_absolute()) return path;
  std::error_code ec;
  fs::path result = fs::absolute(path, ec);
  // If the working folder cannot be read, the relative path is kept as given rather than throwing.
  return ec ? path : result.lexically_normal();
}

// "/a/b/" and "/a/b/." name the folder "/a/b": its last component is "b".
fs::path without_trailing_separator(fs::path folder) {
  folder = folder.lexically_normal();
  // Normalizing turns "/a/b/." into "/a/b/", which has no file name, and its parent path is then
  // "/a/b". The root is left alone because it has no last component to expose.
  if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path())
    folder = folder.parent_path();
  return folder;
}

// A path as queued sources are compared: absolute and lexically normal.
std::string comparable_source(const std::string& src_path) {
  // Only the text of the paths is compared: "/v/x/../b.mp4" becomes "/v/b.mp4", but links are not
  // followed. Both sides of a comparison must go through this function.
  return path_to_utf8(absolute_path(src_path).lexically_normal());
}

// A path below `base` as the report names it ("A/e1.mp4"); its file name when it is not below.
std::string shown_below(const fs::path& path, const fs::path& base) {
  const fs::path relative = path.lexically_relative(base);
  const std::string text = path_to_utf8(relative);
  // With base "/m", "/m/A/e1.mp4" gives "A/e1.mp4", while "/x/e2.mp4" gives "../x/e2.mp4" and is
  // shown as "e2.mp4". The relative path is empty when none can be formed, for example between an
  // absolute and a relative path.
  if (text.empty() || starts_with(text, "..")) return path_to_utf8(path.filename());
  return text;
}

std::string count_text(size_t n) { return std::to_string(n); }

}  // namespace

int default_add_probe_parallelism() {
  // ffprobe spends much of a short run starting up and reading, so a few more runs than cores
  // keep the cores busy.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // The core count may be reported as 0, which the line above raises to 1, giving 2 runs. Three
  // cores give 6, and sixteen would give 32 but are held to 8.
  return static_cast<int>(std::clamp(2u * cores, 2u, 8u));
}

// --- OrderedQuickProbes ---

OrderedQuickProbes::OrderedQuickProbes(const MediaProber& prober, std::vector<fs::path> files,
                                       int parallelism)
    : prober_(prober), files_(std::move(files)), results_(files_.size()) {
  // There are never more helpers than files: a parallelism of 8 with 3 files starts 3 threads, and
  // an empty list starts none. The threads start in the body, once the result slots, mutex and
  // counters they use have been constructed.
  const size_t helpers = std::min<size_t>(std::max(1, parallelism), files_.size());
  for (size_t i = 0; i < helpers; ++i) helpers_.emplace_back([this] { run_helper(); });
}

// Helpers look at the stop mark only between files, so a probe already under way is finished
// before its thread is joined. Leaving add_items early, even by an exception, therefore waits for
// the probes in progress but starts no further ones.
OrderedQuickProbes::~OrderedQuickProbes() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (std::thread& helper : helpers_) helper.join();
}

// Each helper claims the next index under the lock, probes without it so that the others can run,
// then takes the lock again to store the record. Files are claimed in order but may finish in any
// order, and the slot index keeps each record with its file.
void OrderedQuickProbes::run_helper() {
  for (;;) {
    size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || next_ >= files_.size()) return;
      index = next_++;
    }
    ProbeRecord record;
    // An exception leaving a thread function would end the process, and a slot never filled would
    // leave take() waiting forever. A blank record is stored instead, and add_items then gives
    // that file its second probe.
    try {
      record = prober_.ffprobe_info(files_[index]);
    } catch (...) {
      // The prober itself does not fail; its debug line can (the window closed meanwhile).
      record = ProbeRecord{};
    }
    {
      std::lock_guard lock(mutex_);
      results_[index] = std::move(record);
    }
    ready_.notify_all();
  }
}

// Waits for this one slot, however many later files are ready before it. The record is moved out
// and the slot emptied, so a second call with the same index would never return.
ProbeRecord OrderedQuickProbes::take(size_t index) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return results_.at(index).has_value(); });
  ProbeRecord record = std::move(*results_[index]);
  results_[index].reset();
  return record;
}

// --- QueueOperations ---

QueueOperations::QueueOperations(Dependencies deps)
    : ui_(deps.ui),
      host_(deps.host),
      logs_(deps.logs),
      settings_(deps.settings),
      queue_(deps.queue),
      prober_(deps.prober),
      state_file_(deps.state_file),
      probe_parallelism_(default_add_probe_parallelism()) {}

// The worker's finish step waits for the UI thread, so a plain join from that thread would block
// both. The loop processes UI tasks in short slices until the finished flag is set, and only then
// joins.
QueueOperations::~QueueOperations() {
  if (!worker_.joinable()) return;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!worker_finished_->load() && std::chrono::steady_clock::now() < until) {
    if (ui_.on_ui_thread())
      ui_.wait_and_process(10ms);
    else
      std::this_thread::sleep_for(10ms);
  }
  if (worker_finished_->load())
    worker_.join();
  else
    worker_.detach();  // stuck for 30 s: the process is ending anyway
}

void QueueOperations::show(std::string text, std::optional<double> percent, bool buttons_enabled) {
  // The display is copied into the posted task because that task may run after this call has
  // returned.
  Host::QueueOperationDisplay display;
  display.text = std::move(text);
  display.percent = percent;
  display.operation_buttons_enabled = buttons_enabled;
  // Progress is posted: a worker adding thousands of files never waits for the window.
  ui_.run_on_ui_thread([this, display] { host_.show_queue_operation(display); });
}

// On the UI thread the write follows in the background, so a large queue never freezes the window.
void QueueOperations::save() { state_file_.request_save(); }

bool QueueOperations::begin_queue_operation(std::string_view text, bool indeterminate) {
  // Testing and setting the mark are separate steps, which holds because both happen on the UI
  // thread. A caller that gets true must start a worker that reaches end_operation, or the mark
  // stays set and later operations are refused.
  if (queue_operation_running_) {
    logs_.feedback("⚠️ Another queue action is already running.");
    return false;
  }
  queue_operation_running_ = true;
  show(std::string(text), indeterminate ? std::nullopt : std::optional<double>(0.0), false);
  return true;
}

void QueueOperations::update_queue_operation(std::string_view text, size_t completed,
                                             size_t total) {
  // Three of four gives 75. A total of 0 is divided as 1, so the result is 0 rather than a
  // division by zero.
  const double percent =
      100.0 * static_cast<double>(completed) / static_cast<double>(std::max<size_t>(1, total));
  show(std::string(text), percent, false);
}

void QueueOperations::finish_queue_operation(std::string_view text) {
  Host::QueueOperationDisplay display;
  display.text = std::string(text);
  display.percent = 100.0;
  display.operation_buttons_enabled = true;
  // The mark is cleared in the same UI task that enables the buttons, so a click handled
  // afterwards cannot find a usable button and a mark still set. Capturing by reference works
  // because the call waits for the task.
  ui_.call_on_ui_thread([&] {
    queue_operation_running_ = false;
    host_.show_queue_operation(display);
  });
}

void QueueOperations::join_finished_worker() {
  // The previous worker has run its finish step (the only way the running mark clears), so it
  // is returning or has returned.
  if (worker_.joinable()) worker_.join();
}

void QueueOperations::end_operation(bool failed, size_t changed, const std::string& finish_text) {
  // Items a failed run already changed are in the queue, so they must reach the state file too.
  if (failed && changed > 0) {
    try {
      save();
    } catch (...) {
    }
  }
  try {
    finish_queue_operation(finish_text);
  } catch (...) {
    // Without this, wait_for_operation would keep waiting for a mark that no UI task is left to
    // clear.
    queue_operation_running_ = false;  // the window is gone
  }
}

// Call this only after begin_queue_operation has returned true, since the join relies on the
// previous worker having passed its finish step. The body must catch its own exceptions: one that
// escaped would end the process.
void QueueOperations::start_worker(std::function<void()> body) {
  join_finished_worker();
  // The flag is shared with the thread, so a worker detached by the destructor can still set it
  // after this object's own pointer is gone.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  worker_finished_ = finished;
  worker_ = std::thread([body = std::move(body), finished] {
    body();
    finished->store(true);
  });
}

bool QueueOperations::wait_for_operation(std::optional<std::chrono::milliseconds> limit) {
  const auto until = limit ? std::chrono::steady_clock::now() + *limit
                           : std::chrono::steady_clock::time_point::max();
  auto busy = [&] {
    // The mark clears inside the finish step, slightly before the worker's body returns, so both
    // are checked. Before the first operation there is no flag, and the mark alone decides.
    return queue_operation_running_.load() || (worker_finished_ && !worker_finished_->load());
  };
  while (busy()) {
    // The limit is tested only while something is busy: a limit of 0 still returns true when idle,
    // and returns false at once otherwise.
    if (std::chrono::steady_clock::now() >= until) return false;
    if (ui_.on_ui_thread())
      ui_.wait_and_process(20ms);
    else
      std::this_thread::sleep_for(20ms);
  }
  // Progress and log tasks the worker posted may still be queued after it ends, so they are
  // processed before the caller continues.
  if (ui_.on_ui_thread()) ui_.process_ui_tasks();
  return true;
}

void QueueOperations::add_items(const std::vector<AddCandidate>& files, const SharedItemPlan& plan,
                                std::string_view progress_prefix, std::atomic<size_t>& added,
                                AddReport& report, const std::vector<std::string>* queued) {
  std::unordered_set<std::string> queued_sources;
  if (queued)
    for (const std::string& src : *queued) queued_sources.insert(comparable_source(src));
  // What can be said without ffprobe is settled first; the rest is probed, several at once.
  std::vector<char> to_check(files.size(), 0);
  std::vector<fs::path> to_probe;
  for (size_t i = 0; i < files.size(); ++i) {
    const AddCandidate& file = files[i];
    const std::string name = path_to_utf8(file.path);
    // The state file is UTF-8 JSON: a name that is not UTF-8 could only be stored changed, and the
    // changed name would never be found again. Such files are refused, and said so.
    if (!is_well_formed_utf8(name)) {
      logs_.log("⚠️ Not added: the name of " + utf8_with_replacement(name) +
                " is not valid UTF-8. Rename it to add it.");
      report.refuse(NotAdded::name_not_utf8, utf8_with_replacement(file.shown_name));
      continue;
    }
    if (!queued_sources.empty() && queued_sources.count(comparable_source(name))) {
      report.refuse(NotAdded::already_queued, file.shown_name);
      continue;
    }
    std::error_code ec;
    // This is also false for a folder or a path whose state cannot be read, so those are reported
    // as not found too.
    if (!fs::is_regular_file(file.path, ec)) {
      report.refuse(NotAdded::not_found, file.shown_name);
      continue;
    }
    // The size call sets the error code before it is tested. A file whose size cannot be read is
    // not called empty and goes on to the probe.
    if (fs::file_size(file.path, ec) == 0 && !ec) {
      report.refuse(NotAdded::empty, file.shown_name);
      continue;
    }
    to_check[i] = 1;
    to_probe.push_back(file.path);
  }
  OrderedQuickProbes probes(prober_, std::move(to_probe), probe_parallelism_);
  // Counts positions in the probe list, which lacks the files refused above. If file 1 of files 0
  // to 3 was refused, files 0, 2 and 3 are taken as probes 0, 1 and 2, which keeps the increasing
  // order take() needs.
  size_t probed = 0;
  const size_t total = files.size();
  for (size_t i = 0; i < total; ++i) {
    const AddCandidate& file = files[i];
    if (to_check[i]) {
      std::optional<ProbeRecord> record = probes.take(probed++);
      // A first record without video leads to one of three ends: the second probe shows video and
      // replaces it, the second probe answers without video and the file is refused, or it does
      // not answer and the first record is kept.
      if (!record_shows_video(*record)) {
        // Found nothing, or did not answer in time: ask once more, patiently, before saying
        // "not a video" of what may be a video on a busy computer.
        const std::optional<ProbeRecord> second = prober_.confirm_probe_record(file.path);
        if (second && record_shows_video(*second)) {
          record = std::move(second);
        } else if (second) {
          report.refuse(NotAdded::not_video, file.shown_name);
          record.reset();
        } else {
          // Not even the patient probe answered: queued unchecked, as ever; its encode probes it
          // again and fails once, plainly, if it is no video.
          logs_.debug("⚠️ ffprobe did not answer in time for " + path_to_utf8(file.path) +
                      "; queued without its summary.");
        }
      }
      // An empty record here means the file was refused just above.
      if (record) {
        QueueItem item;
        item.src_path = path_to_utf8(file.path);
        item.dest_folder = "";
        item.source_root = file.source_root;
        item.src_info = QuickRecord::from_json(build_quick_record(*record));
        item.plan = plan;  // one plan for every item of this add
        queue_.add_item(std::move(item));
        // Counted only after the item is in the queue, so if a later file throws, the report still
        // holds the number that end_operation needs to decide on saving.
        added += 1;
        report.added += 1;
      }
    }
    // Refused files count as progress too, so the bar reaches the full total even when few files
    // are added.
    update_queue_operation(
        std::string(progress_prefix) + count_text(i + 1) + "/" + count_text(total), i + 1, total);
  }
}

void QueueOperations::finish_add(bool failed, AddReport report) {
  const std::string text = report.text();
  try {
    // A failed add leaves its save to end_operation. If saving or logging throws here, the add is
    // marked failed, so end_operation requests the save again.
    if (report.added > 0 && !failed) save();
    logs_.log("➕ " + text);
  } catch (...) {
    failed = true;
  }
  {
    // The report is stored before the finish step, so whoever sees the operation end can already
    // read it.
    std::lock_guard lock(report_mutex_);
    last_add_report_ = report;
  }
  end_operation(failed, report.added, text);
}

std::optional<AddReport> QueueOperations::last_add_report() const {
  std::lock_guard lock(report_mutex_);
  return last_add_report_;
}

bool QueueOperations::queue_add_files(const std::vector<std::string>& files) {
  if (files.empty()) return false;
  if (!begin_queue_operation("Adding 0/" + count_text(files.size()) + " files...")) return false;
  const SharedItemPlan plan = ItemPlan::holding(EncodePlan::snapshot(settings_));
  std::vector<AddCandidate> candidates;
  for (const std::string& file : files) {
    const fs::path path = absolute_path(file);
    // The source root is two levels above the file: "/v/Show/e1.mp4" gets "/v". Choosing the
    // folder "/v/Show" gives the same root for that file.
    candidates.push_back(
        {path, path_to_utf8(path.parent_path().parent_path()), path_to_utf8(path.filename())});
  }
  start_worker([this, candidates = std::move(candidates), plan] {
    std::atomic<size_t> added{0};
    AddReport report;
    report.offered = candidates.size();
    bool failed = false;
    try {
      add_items(candidates, plan, "Adding files: ", added, report, nullptr);
    } catch (...) {
      failed = true;
    }
    finish_add(failed, std::move(report));
  });
  return true;
}

bool QueueOperations::queue_add_folder(const std::string& folder) {
  if (trim(folder).empty()) return false;
  // The skip words and the plan are read here, on the UI thread, so changing the settings during a
  // long scan does not affect this add.
  const std::vector<std::string> folder_words =
      split_skip_words(settings_.get(setting::skip_folder_words));
  const std::vector<std::string> file_words =
      split_skip_words(settings_.get(setting::skip_file_words));
  const SharedItemPlan plan = ItemPlan::holding(EncodePlan::snapshot(settings_));
  if (!begin_queue_operation("Scanning folder...", true)) return false;
  const fs::path chosen = without_trailing_separator(absolute_path(folder));
  start_worker([this, chosen, folder_words, file_words, plan] {
    std::atomic<size_t> added{0};
    AddReport report;
    report.from_folder = true;
    report.folder_name = path_to_utf8(chosen.filename());
    // A file system root has no last component, so its whole path serves as the name.
    if (report.folder_name.empty()) report.folder_name = path_to_utf8(chosen);
    bool failed = false;
    try {
      const FolderWalk walk = walk_folder_for_videos(chosen, folder_words, file_words);
      for (const auto& skipped : walk.skipped_folders) {
        const std::string name =
            skipped.path == chosen ? report.folder_name : shown_below(skipped.path, chosen);
        report.skipped_folders.emplace_back(name, skipped.reason);
      }
      for (const fs::path& file : walk.skipped_by_word)
        report.skipped_by_word.push_back(shown_below(file, chosen));
      report.other_files = walk.other_files;
      report.offered = walk.videos.size();
      std::vector<AddCandidate> candidates;
      // Every video gets the parent of the chosen folder as its root, however deep it lies. With
      // "/v/Show" chosen, "/v/Show/S1/e1.mp4" has the root "/v" and is shown as "S1/e1.mp4".
      const std::string source_root = path_to_utf8(chosen.parent_path());
      for (const fs::path& file : walk.videos)
        candidates.push_back({file, source_root, shown_below(file, chosen)});
      std::vector<std::string> queued;
      // The queue is read after the walk, so items that entered it during a long scan count as
      // already queued.
      for (const QueueItem& item : queue_.snapshot()) queued.push_back(item.src_path);
      add_items(candidates, plan, "Adding folder videos: ", added, report, &queued);
    } catch (...) {
      failed = true;
    }
    finish_add(failed, std::move(report));
  });
  return true;
}

void QueueOperations::queue_remove_selected(const std::vector<long long>& ids) {
  if (ids.empty()) return;
  // Repeated identifiers and items no longer queued do not count towards the question. For 5, 5
  // and 9, with 9 already gone, the count is 1 and the item is removed without asking.
  const std::set<long long> distinct(ids.begin(), ids.end());
  const auto queued = std::count_if(distinct.begin(), distinct.end(),
                                    [this](long long id) { return queue_.get(id).has_value(); });
  if (static_cast<size_t>(queued) >= REMOVE_ASKS_FROM &&
      !host_.ask_yes_no("Remove Items",
                        "Remove " + group_thousands(queued) + " items from the queue?"))
    return;
  queue_.remove_ids(ids);
  save();
}

void QueueOperations::queue_move_up(const std::vector<long long>& ids) {
  if (ids.empty()) return;
  queue_.move_up(ids);
  save();
}

void QueueOperations::queue_move_down(const std::vector<long long>& ids) {
  if (ids.empty()) return;
  queue_.move_down(ids);
  save();
}

void QueueOperations::queue_clear() {
  const std::vector<QueueItem> items = queue_.snapshot();
  if (!items.empty()) {
    // Running items change only the wording of the question; they are cleared from the queue with
    // the others.
    const auto running = std::count_if(items.begin(), items.end(), [](const QueueItem& item) {
      return item.status == ItemStatus::Running;
    });
    std::string question =
        items.size() == 1 ? std::string("Remove the one item from the queue?")
                          : "Remove all " + group_thousands(static_cast<long long>(items.size())) +
                                " items from the queue?";
    if (running == 1) question += " The running encode finishes on its own.";
    if (running > 1)
      question += " The " + group_thousands(running) + " running encodes finish on their own.";
    if (!host_.ask_yes_no("Clear Queue", question)) return;
  }
  // An empty queue skips the question but is still cleared, saved and logged.
  queue_.clear();
  save();
  logs_.log("🧼 Queue cleared.");
}

bool QueueOperations::queue_retry_failed() {
  // The identifiers are collected on the UI thread, but the queue can change before the worker
  // reaches them, so each status is tested again inside the update.
  std::vector<long long> ids;
  for (const QueueItem& item : queue_.snapshot())
    if (item.status == ItemStatus::Failed) ids.push_back(item.id);
  if (ids.empty()) {
    logs_.feedback("ℹ️ No failed items to retry.");
    return false;
  }
  const size_t total = ids.size();
  if (!begin_queue_operation("Resetting 0/" + count_text(total) + " failed items...")) return false;
  start_worker([this, ids, total] {
    size_t reset = 0;
    bool failed = false;
    try {
      for (size_t i = 0; i < total; ++i) {
        bool changed = false;
        // Only an item that is still failed: one forced meanwhile may already be running.
        queue_.update(ids[i], [&](QueueItem& item) {
          if (item.status != ItemStatus::Failed) return;
          item.status = ItemStatus::Pending;
          item.last_error.reset();
          item.attempts = 0;
          changed = true;
        });
        // The update can reach an item and leave it alone, so the count follows what the edit did,
        // not whether the item was found.
        if (changed) ++reset;
        update_queue_operation(
            "Resetting failed items: " + count_text(i + 1) + "/" + count_text(total), i + 1, total);
      }
      save();
      logs_.log("🔁 " + count_text(reset) + " failed item(s) marked as pending.");
    } catch (...) {
      failed = true;
    }
    end_operation(failed, reset, "Retry reset complete: " + count_text(reset) + " item(s)");
  });
  return true;
}

bool QueueOperations::queue_sync_plan_selected(const std::vector<long long>& ids) {
  const SharedItemPlan plan = ItemPlan::holding(EncodePlan::snapshot(settings_));
  std::vector<long long> selected;
  std::unordered_set<long long> seen;
  for (long long id : ids)
    if (seen.insert(id).second && queue_.get(id)) selected.push_back(id);
  if (selected.empty()) {
    logs_.feedback("ℹ️ Select one or more queue items to sync.");
    return false;
  }
  const size_t total = selected.size();
  if (!begin_queue_operation("Syncing plan: 0/" + count_text(total))) return false;
  start_worker([this, selected, total, plan] {
    size_t synced = 0;
    bool failed = false;
    try {
      for (size_t i = 0; i < total; ++i) {
        // All selected items end up sharing one plan object. Status is not looked at, so a running
        // item gets the new plan as well.
        if (queue_.update(selected[i], [&](QueueItem& item) { item.plan = plan; })) {
          ++synced;
        }
        update_queue_operation("Syncing plan: " + count_text(i + 1) + "/" + count_text(total),
                               i + 1, total);
      }
      save();
      logs_.log("🔄 Plan synced to " + count_text(synced) + " item(s).");
    } catch (...) {
      failed = true;
    }
    end_operation(failed, synced, "Plan sync complete: " + count_text(synced) + " item(s)");
  });
  return true;
}

void QueueOperations::queue_select_all(long long visible_rows) {
  if (visible_rows <= 0) return;
  logs_.log("✅ Selected all " + group_thousands(visible_rows) + " visible queue item(s).");
}

void QueueOperations::queue_force_run_selected(const std::vector<long long>& ids) {
  const std::set<long long> wanted(ids.begin(), ids.end());
  std::vector<long long> selected;
  // Walking the snapshot drops repeated and vanished identifiers and puts the rest in the
  // snapshot's order.
  for (const QueueItem& item : queue_.snapshot())
    if (wanted.count(item.id)) selected.push_back(item.id);
  if (selected.empty()) {
    logs_.feedback("ℹ️ Select one or more queue items to force run.");
    return;
  }
  for (long long id : selected) {
    // This runs directly on the calling thread without the operation frame, so it can happen while
    // a worker is busy. A running item is left untouched; any other becomes pending with the
    // one-time mark. Unlike a retry, the attempt count is kept.
    queue_.update(id, [&](QueueItem& item) {
      if (item.status == ItemStatus::Running) return;
      item.status = ItemStatus::Pending;
      item.last_error.reset();
      item.skip_reason.reset();
      item.force_run_once = true;
    });
  }
  save();
  // The items are read back rather than counted during the update, so the message leaves out those
  // that were running, have been removed or are no longer pending.
  size_t forced = 0;
  for (long long id : selected) {
    const auto item = queue_.get(id);
    if (item && item->status == ItemStatus::Pending && item->force_run_once) ++forced;
  }
  logs_.log("⚡ " + count_text(forced) +
            " item(s) queued for one forced attempt. Press Start if the queue is not running.");
}

}  // namespace trevana
