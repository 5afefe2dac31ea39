#include "queue/queue_runner.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "app/activity_log.h"
#include "app/host.h"
#include "app/platform.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/encode_job.h"
#include "engine/media_probe.h"
#include "engine/output_checks.h"
#include "engine/output_paths.h"
#include "engine/plan.h"
#include "engine/plan_values.h"
#include "engine/probe_prefetch.h"
#include "engine/queue_statistics.h"
#include "engine/run_flags.h"
#include "engine/settings.h"
#include "engine/source_cleanup.h"
#include "policy/record_values.h"
#include "queue/history.h"
#include "queue/item_pipeline.h"
#include "queue/item_verification.h"
#include "queue/progress_registry.h"
#include "queue/queue_operations.h"
#include "queue/queue_state_file.h"
#include "queue/stale_outputs.h"

namespace trevana {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

std::string file_name_of(const std::string& src_path) {
  return path_to_utf8(path_from_utf8(src_path).filename());
}

// "~" or "~/..." names the home folder; everything else stays as written.
fs::path expand_home(const std::string& root) {
  if (root.empty() || root[0] != '~') return path_from_utf8(root);
  if (root.size() > 1 && root[1] != '/' && root[1] != '\\') return path_from_utf8(root);
  const fs::path home = user_home_dir();
  if (home.empty()) return path_from_utf8(root);
  const std::string rest = root.size() > 2 ? root.substr(2) : std::string();
  return rest.empty() ? home : home / path_from_utf8(rest);
}

fs::path absolute_normal(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::absolute(path, ec);
  if (ec) result = path;
  return result.lexically_normal();
}

// Whether the current user may create files in the folder, found out by creating (and removing)
// one: this also sees read-only mounts and access lists that permission bits do not show.
bool folder_is_writable(const fs::path& folder) {
  const fs::path probe = folder / path_from_utf8(".trevana-write-test-" + random_hex_id());
  {
    std::ofstream out(probe, std::ios::binary);
    if (!out) return false;
  }
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

long long file_size_or_zero(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return 0;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<long long>(size);
}

bool plan_bool_of(const QueueItem& item, const char* key) {
  const json* value = plan_values::find(&item.plan_info.get(), key);
  return plan_values::as_bool(value).value_or(false);
}

// The queue's items as the source clean-up sees them.
std::vector<CleanupSource> cleanup_sources_of(const std::vector<QueueItem>& items) {
  std::vector<CleanupSource> sources;
  sources.reserve(items.size());
  for (const QueueItem& each : items) {
    CleanupSource source;
    source.src_path = each.src_path;
    source.settled =
        each.status == STATUS_DONE || each.status == STATUS_SKIPPED || each.status == STATUS_FAILED;
    source.verified_done = is_verified_done(each);
    source.proof = each.proof;
    source.output_path = each.output_path;
    source.delete_input_file = plan_bool_of(each, "delete_input_file");
    source.delete_original = plan_bool_of(each, "delete_original");
    sources.push_back(std::move(source));
  }
  return sources;
}

}  // namespace

QueueRunner::QueueRunner(Dependencies deps)
    : ui_(deps.ui),
      host_(deps.host),
      logs_(deps.logs),
      settings_(deps.settings),
      flags_(deps.flags),
      statistics_(deps.statistics),
      queue_(deps.queue),
      progress_(deps.progress),
      state_file_(deps.state_file),
      history_(deps.history),
      operations_(deps.operations),
      pipeline_(deps.pipeline),
      prefetch_(deps.prefetch) {
  if (!prefetch_) return;
  // Asked on a worker once its job's encode has ended: the item the runner claims next (the
  // first pending one; the running items are no longer pending).
  prefetch_->set_next_source([this]() -> std::optional<std::filesystem::path> {
    if (!flags_.queue_running || flags_.paused || flags_.stopping || flags_.force_stopping)
      return std::nullopt;
    const std::optional<QueueItem> next = queue_.next_pending_in_order();
    if (!next) return std::nullopt;
    return path_from_utf8(next->src_path);
  });
}

QueueRunner::~QueueRunner() {
  if (prefetch_) prefetch_->set_next_source({});
  if (limit_subscription_ != 0) {
    if (Setting* setting = settings_.find("concurrent_encodes"))
      setting->unsubscribe(limit_subscription_);
  }
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
  {
    std::lock_guard lock(threads_mutex_);
    if (runner_thread_.joinable())
      threads.emplace_back(std::move(runner_thread_), runner_finished_);
    for (auto& retired : retired_) threads.push_back(std::move(retired));
    retired_.clear();
  }
  const bool any_running =
      std::any_of(threads.begin(), threads.end(), [](const auto& t) { return !t.second->load(); });
  if (any_running) {
    flags_.force_stopping = true;
    wake_runner();
  }
  // The runner ends its own workers; threads blocked on the UI queue need it drained.
  const auto until = std::chrono::steady_clock::now() + 30s;
  auto all_finished = [&] {
    return std::all_of(threads.begin(), threads.end(),
                       [](const auto& t) { return t.second->load(); });
  };
  while (!all_finished() && std::chrono::steady_clock::now() < until) {
    if (ui_.on_ui_thread())
      ui_.wait_and_process(10ms);
    else
      std::this_thread::sleep_for(10ms);
  }
  for (auto& [thread, finished] : threads) {
    if (finished->load())
      thread.join();
    else
      thread.detach();  // stuck for 30 s: the process is ending anyway
  }
}

// --- Buttons and handlers ---

bool QueueRunner::start_queue_thread() {
  if (operations_.queue_operation_running()) {
    logs_.feedback("⚠️ Wait for the current queue action to finish before starting the queue.");
    return false;
  }
  if (flags_.queue_running) {
    logs_.feedback("⚠️ Queue is already running.");
    return false;
  }
  if (queue_.size() == 0) {
    logs_.feedback("⚠️ Queue is empty.");
    return false;
  }
  // Hidden files of encodes killed since the last start (their program died) go first.
  remove_stale_outputs_of(queue_.snapshot(), default_output(), logs_);
  flags_.paused = false;
  flags_.stopping = false;
  flags_.force_stopping = false;
  flags_.queue_running = true;
  refresh_queue_action_buttons();

  join_retired(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(threads_mutex_);
    // A runner that has passed its end step but not yet returned is joined later.
    if (runner_thread_.joinable())
      retired_.emplace_back(std::move(runner_thread_), runner_finished_);
    claimed_ids_.clear();
    runner_finished_ = finished;
  }
  stopped_for_issue_ = false;
  runner_active_ = true;
  runner_thread_ = std::thread([this, finished] {
    queue_worker();
    {
      std::lock_guard lock(threads_mutex_);
      if (runner_finished_ == finished) runner_active_ = false;
      finished->store(true);
    }
    runner_ended_.notify_all();
    try {
      ui_.run_on_ui_thread([] {});  // wakes a UI loop that waits for the end
    } catch (...) {
    }
  });
  return true;
}

void QueueRunner::toggle_pause() {
  if (!flags_.queue_running) {
    logs_.feedback("⚠️ Queue is not running.");
    return;
  }
  const bool paused = !flags_.paused;
  flags_.paused = paused;
  logs_.log(paused ? "⏸️ Paused" : "▶️ Resumed");
  refresh_queue_action_buttons();
  wake_runner();
}

void QueueRunner::soft_stop() {
  if (!flags_.queue_running) {
    logs_.feedback("⚠️ Queue is not running.");
    return;
  }
  flags_.stopping = true;
  if (flags_.paused.exchange(false)) {
    logs_.log("🛑 Stopping after current file. Resuming current work first...");
  } else {
    logs_.log("🛑 Stopping after current file...");
  }
  refresh_queue_action_buttons();
  wake_runner();
}

void QueueRunner::force_stop() {
  if (!flags_.queue_running) {
    logs_.feedback("⚠️ Queue is not running.");
    return;
  }
  if (!host_.ask_yes_no("Force Stop", "Are you sure you want to force stop immediately?")) return;
  force_stop_now();
}

void QueueRunner::force_stop_now() {
  if (!flags_.queue_running) {
    logs_.feedback("⚠️ Queue is not running.");
    return;
  }
  flags_.force_stopping = true;
  flags_.stopping = false;
  flags_.paused = false;
  logs_.log("💥 Force stopping immediately...");
  refresh_queue_action_buttons();
  wake_runner();
}

void QueueRunner::on_concurrent_encodes_changed() {
  if (applying_limit_) return;
  Setting* setting = settings_.find("concurrent_encodes");
  if (setting == nullptr) return;
  long long requested = 0;
  try {
    requested = setting->integer();
  } catch (const std::exception&) {
    return;  // not a whole number (yet)
  }
  const long long clamped =
      std::clamp<long long>(requested, MIN_CONCURRENT_ENCODES, MAX_CONCURRENT_ENCODES);
  if (clamped != requested) {
    // The write notifies this handler only when it is not already running for this setting, so
    // the clamped value is applied here rather than left to a second call.
    applying_limit_ = true;
    try {
      setting->set(clamped);
    } catch (...) {
      applying_limit_ = false;
      throw;
    }
    applying_limit_ = false;
  }
  const int old_limit = flags_.concurrent_encode_limit.exchange(static_cast<int>(clamped));
  state_file_.request_save();  // written in the background; the window stays free
  if (flags_.queue_running && old_limit != clamped) {
    logs_.log("⚙️ Concurrent encode limit changed to " + std::to_string(clamped) +
              "; applied to the running queue.");
  }
  wake_runner();
}

void QueueRunner::attach_settings_handlers() {
  if (limit_subscription_ != 0) return;
  limit_subscription_ = settings_.at("concurrent_encodes").subscribe([this](Setting&) {
    on_concurrent_encodes_changed();
  });
}

void QueueRunner::refresh_queue_action_buttons() {
  ui_.call_on_ui_thread([this] {
    Host::RunButtons buttons;
    buttons.start = flags_.queue_running ? Host::RunButton{"Running", "Primary.Running"}
                                         : Host::RunButton{"Start", "Primary"};
    buttons.pause =
        flags_.paused ? Host::RunButton{"Resume", "Primary"} : Host::RunButton{"Pause", ""};
    buttons.soft_stop = flags_.stopping ? Host::RunButton{"Stopping After File", "StopAfter.Active"}
                                        : Host::RunButton{"Stop After File", "StopAfter"};
    buttons.force_stop = {"Force Stop", "Danger"};
    buttons.clear_queue = {"Clear Queue", "Danger"};
    host_.show_run_buttons(buttons);
  });
  // The flags also decide what the current-file label says ("Paused", "Done", "Ready").
  progress_.render_active_encode_display();
}

// --- Rules ---

std::string QueueRunner::default_output() {
  return ui_.call_on_ui_thread([this] { return std::string(trim(settings_.text("dest_folder"))); });
}

std::optional<std::string> QueueRunner::queue_storage_issue(const QueueItem& item) {
  std::error_code ec;
  const fs::path src = path_from_utf8(item.src_path);
  if (!fs::is_regular_file(src, ec)) {
    const fs::path base = item.source_root.empty()
                              ? absolute_normal(src).parent_path()
                              : absolute_normal(path_from_utf8(item.source_root));
    if (!fs::is_directory(base, ec))
      return "Source drive or folder is unavailable: " + path_to_utf8(base);
  }
  const std::string root = item.dest_folder.empty() ? default_output() : item.dest_folder;
  if (root.empty()) return std::nullopt;
  const fs::path folder = absolute_normal(expand_home(root));
  if (!fs::is_directory(folder, ec))
    return "Custom destination is unavailable: " + path_to_utf8(folder);
  if (!folder_is_writable(folder))
    return "Custom destination is not writable: " + path_to_utf8(folder);
  return std::nullopt;
}

std::optional<std::string> QueueRunner::systemic_issue(
    const std::optional<std::string>& failure_text) {
  if (!failure_text) return std::nullopt;
  return systemic_encode_issue(*failure_text);
}

void QueueRunner::stop_for_queue_issue(const std::string& explanation) {
  if (flags_.stopping.exchange(true)) return;
  flags_.paused = false;
  stopped_for_issue_ = true;
  logs_.feedback("🛑 " + explanation);
  logs_.log(
      "🛑 Queue stopped to prevent additional failures. Correct the issue, use Retry Failed, "
      "then "
      "press Start.");
  refresh_queue_action_buttons();
  wake_runner();
}

fs::path QueueRunner::custom_destination_for_item(const QueueItem& item,
                                                  const std::string& output_root) {
  const fs::path source_folder = absolute_normal(path_from_utf8(item.src_path)).parent_path();
  const fs::path source_root = item.source_root.empty()
                                   ? source_folder.parent_path()
                                   : absolute_normal(path_from_utf8(item.source_root));
  fs::path relative = source_folder.lexically_relative(source_root);
  const std::string text = path_to_utf8(relative);
  const bool leaves_root = text.empty() || text == "." || text == ".." ||
                           starts_with(text, "../") || starts_with(text, "..\\");
  if (leaves_root) relative = source_folder.filename();
  return absolute_normal(expand_home(output_root)) / relative;
}

// --- The runner ---

void QueueRunner::wake_runner() {
  {
    std::lock_guard lock(threads_mutex_);
    wake_pending_ = true;
  }
  wake_.notify_all();
}

void QueueRunner::forget_finished_workers() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool QueueRunner::any_worker_alive() {
  return std::any_of(workers_.begin(), workers_.end(),
                     [](const Worker& w) { return !w.finished->load(); });
}

void QueueRunner::claim_items() {
  while (static_cast<int>(workers_.size()) < flags_.concurrent_encode_limit.load()) {
    if (flags_.paused || flags_.stopping || flags_.force_stopping) return;
    const std::optional<QueueItem> next = queue_.next_pending_in_order();
    if (!next) return;
    if (auto issue = queue_storage_issue(*next)) {
      stop_for_queue_issue(*issue);
      return;
    }
    // The item may have changed since it was looked at (removed, reset by the user): claim it only
    // while it is still pending.
    std::optional<QueueItem> claimed;
    queue_.update(next->id, [&](QueueItem& item) {
      if (item.status != STATUS_PENDING) return;
      item.status = std::string(STATUS_RUNNING);
      if (item.attempts < MAX_ATTEMPTS) item.attempts += 1;
      claimed = item;
    });
    if (!claimed) continue;
    {
      std::lock_guard lock(threads_mutex_);
      claimed_ids_.push_back(claimed->id);
    }
    Worker worker;
    worker.id = claimed->id;
    worker.finished = std::make_shared<std::atomic<bool>>(false);
    worker.thread = std::thread([this, item = *claimed, finished = worker.finished] {
      queue_item_worker_entry(item);
      finished->store(true);
      wake_runner();
    });
    workers_.push_back(std::move(worker));
  }
}

void QueueRunner::queue_worker() {
  try {
    logs_.log("🚚 Queue started (up to " + std::to_string(flags_.concurrent_encode_limit.load()) +
              " concurrent encode(s)).");
    size_t pending = 0;
    bool delete_input_file = false, delete_original = false;
    for (const QueueItem& item : queue_.snapshot()) {
      if (item.status != STATUS_PENDING) continue;
      ++pending;
      delete_input_file = delete_input_file || plan_bool_of(item, "delete_input_file");
      delete_original = delete_original || plan_bool_of(item, "delete_original");
    }
    history_.restore_queue_history_and_stats();
    if (delete_input_file || delete_original)
      logs_.log(SourceCleanup::start_notice(delete_input_file, delete_original));

    if (pending == 0) {
      logs_.log("⚠️ Nothing to do (no pending items).");
    } else {
      for (;;) {
        forget_finished_workers();
        claim_items();
        const bool stop_requested = flags_.stopping || flags_.force_stopping;
        if (!any_worker_alive() && (!queue_.next_pending_in_order() || stop_requested)) break;
        std::unique_lock lock(threads_mutex_);
        wake_.wait_for(lock, 100ms, [this] { return wake_pending_; });
        wake_pending_ = false;
      }
      if (flags_.stopping) {
        logs_.log("🛑 Queue stopped after active file(s) finished.");
      } else if (flags_.force_stopping) {
        logs_.log("💥 Queue force-stopped.");
      } else {
        logs_.log("🎉 Queue finished.");
      }
    }
  } catch (const UiQueueClosed&) {
    // The window is gone; the end step below still clears the flags.
  } catch (const std::exception& e) {
    try {
      logs_.log(std::string("❌ Queue runner error: ") + e.what());
    } catch (...) {
    }
  } catch (...) {
  }
  end_step();
}

void QueueRunner::end_step() {
  for (Worker& worker : workers_) {
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (!worker.finished->load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    if (worker.finished->load())
      worker.thread.join();
    else
      retire(std::move(worker.thread), worker.finished);
  }
  workers_.clear();
  if (prefetch_) prefetch_->clear();
  flags_.paused = false;
  flags_.stopping = false;
  flags_.force_stopping = false;
  flags_.queue_running = false;
  try {
    refresh_queue_action_buttons();
  } catch (...) {
  }
}

void QueueRunner::retire(std::thread thread, std::shared_ptr<std::atomic<bool>> finished) {
  std::lock_guard lock(threads_mutex_);
  retired_.emplace_back(std::move(thread), std::move(finished));
}

void QueueRunner::join_retired(bool all) {
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> done;
  {
    std::lock_guard lock(threads_mutex_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      if (all || it->second->load()) {
        done.push_back(std::move(*it));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [thread, finished] : done) thread.join();
}

// --- One item ---

void QueueRunner::queue_item_worker_entry(const QueueItem& item) {
  std::string error;
  try {
    process_queue_item(item);
    return;
  } catch (const UiQueueClosed&) {
    return;  // the window is gone: nothing left to record the outcome in
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  try {
    queue_.update(item.id, [&](QueueItem& stored) {
      stored.status = std::string(STATUS_FAILED);
      stored.last_error = "Worker error: " + error;
      stored.force_run_once = false;
    });
    logs_.log("❌ Worker failed for " + file_name_of(item.src_path) + ": " + error);
  } catch (...) {
  }
}

// The upper end of the Max retries setting.
constexpr long long MAX_RETRIES_LIMIT = 10;

long long QueueRunner::retry_limit(const QueueItem& item) {
  if (retry_limit_override_) return std::max<long long>(0, *retry_limit_override_);
  auto setting = [this] {
    return ui_.call_on_ui_thread([this] { return settings_.integer("max_retries"); });
  };
  if (!item.plan_info.is_object() || !item.plan_info.contains("max_retries")) return setting();
  // Clamped to the range of the Max retries setting: a stored -1e6 or 1e18 must not mean
  // "never retry" by overflow, or "retry for ever".
  if (auto value = record_values::integer_of(item.plan_info.get().at("max_retries")))
    return std::clamp<long long>(*value, 0, MAX_RETRIES_LIMIT);
  return setting();
}

// The queue's side of the clean-up: every item as a source, and the output folders to keep.
CleanupContext QueueRunner::cleanup_context(long long id) {
  CleanupContext context;
  context.snapshot = [this, id] {
    const std::vector<QueueItem> items = queue_.snapshot();
    CleanupSnapshot snapshot;
    snapshot.sources = cleanup_sources_of(items);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].id == id) snapshot.own = i;
    return snapshot;
  };
  context.protected_folders = [this] {
    std::vector<ProtectedFolder> folders;
    for (const QueueItem& each : queue_.snapshot()) {
      if (!each.dest_folder.empty())
        folders.push_back({expand_home(each.dest_folder), "the output folder"});
    }
    const std::string root = default_output();
    if (!root.empty()) folders.push_back({expand_home(root), "the default output folder"});
    return folders;
  };
  // The settled state is on disk before any source moves to the trash.
  context.before_moving = [this] { state_file_.flush(); };
  return context;
}

void QueueRunner::process_queue_item(const QueueItem& item) {
  const long long id = item.id;

  // Storage that vanished since the claim puts the item back.
  if (auto issue = queue_storage_issue(item)) {
    queue_.update(id, [&](QueueItem& stored) {
      stored.status = std::string(STATUS_PENDING);
      stored.last_error = *issue;
    });
    stop_for_queue_issue(*issue);
    return;
  }

  // Destination: empty lets the encode job choose a folder beside the source.
  ItemRequest request;
  request.src_path = item.src_path;
  const std::string root = item.dest_folder.empty() ? default_output() : item.dest_folder;
  if (!root.empty()) request.destination = path_to_utf8(custom_destination_for_item(item, root));
  if (item.plan_info.is_object()) request.plan = item.plan_info.get();
  request.forced = item.force_run_once;

  // The attempt; a forced attempt is used up whatever its result.
  const CleanupContext context = cleanup_context(id);
  ItemOutcome outcome;
  try {
    outcome = pipeline_.run(request, context);
  } catch (...) {
    queue_.update(id, [](QueueItem& stored) { stored.force_run_once = false; });
    throw;
  }
  queue_.update(id, [](QueueItem& stored) { stored.force_run_once = false; });

  switch (outcome.kind) {
    case ItemOutcomeKind::done:
      settle_done(item, outcome);
      break;
    case ItemOutcomeKind::skipped:
      settle_skipped(item, outcome);
      break;
    case ItemOutcomeKind::failed:
    case ItemOutcomeKind::rejected:
      settle_failed(item, request.forced, outcome);
      break;
  }

  // The state file and the queue bar follow the change by themselves; sources the plan asks to
  // delete go now.
  if (const std::optional<QueueItem> settled = queue_.get(id))
    pipeline_.clean_up_sources(settled->src_path, settled->status == STATUS_DONE, context);
}

void QueueRunner::settle_done(const QueueItem& item, const ItemOutcome& outcome) {
  const std::string& output_path = *outcome.output_path;
  const long long output_size = file_size_or_zero(path_from_utf8(output_path));
  queue_.update(item.id, [&](QueueItem& stored) {
    stored.status = std::string(STATUS_DONE);
    stored.output_path = output_path;
    stored.original_size = outcome.source_size;
    stored.output_size = output_size;
    stored.verification = outcome.verification;
    stored.proof = outcome.proof;
    stored.skip_reason.reset();
  });
  {
    std::lock_guard lock(statistics_.queue_accounting_lock);
    statistics_.completed_videos += 1;
  }
  history_.record_history_and_stats(item.src_path, output_path, outcome.source_size,
                                    outcome.checked_plan, &outcome.result.source_record,
                                    &outcome.output_probe, outcome.verification);
}

void QueueRunner::settle_skipped(const QueueItem& item, const ItemOutcome& outcome) {
  // The job has counted the skip.
  queue_.update(item.id, [&](QueueItem& stored) {
    stored.status = std::string(STATUS_SKIPPED);
    stored.skip_reason = outcome.skip_reason;
  });
  history_.update_stats_tab();
}

void QueueRunner::settle_failed(const QueueItem& item, bool forced, const ItemOutcome& outcome) {
  // The item keeps the one line that says what went wrong (the whole output is in the debug log);
  // a reason that would fail every later item too stops the queue.
  const std::string& failure_text = outcome.result.failure;
  std::string error = outcome.error;
  const std::optional<QueueItem> current = queue_.get(item.id);
  std::optional<std::string> issue = queue_storage_issue(current ? *current : item);
  if (!issue && !failure_text.empty()) issue = systemic_issue(failure_text);
  if (issue) {
    error = *issue;
    stop_for_queue_issue(*issue);
  }
  const long long limit = retry_limit(current ? *current : item);
  queue_.update(item.id, [&](QueueItem& stored) {
    const bool retry = !forced && !outcome.failure_is_final && stored.attempts <= limit &&
                       !flags_.force_stopping && !issue;
    stored.status = std::string(retry ? STATUS_PENDING : STATUS_FAILED);
    stored.last_error = error;
  });
}

// --- Waiting ---

bool QueueRunner::wait_for_end(std::optional<std::chrono::milliseconds> limit) {
  const auto until = limit ? std::chrono::steady_clock::now() + *limit
                           : std::chrono::steady_clock::time_point::max();
  if (ui_.on_ui_thread()) {
    while (runner_active_) {
      if (std::chrono::steady_clock::now() >= until) return false;
      ui_.wait_and_process(20ms);
    }
    ui_.process_ui_tasks();
    return true;
  }
  std::unique_lock lock(threads_mutex_);
  if (!limit) {
    runner_ended_.wait(lock, [this] { return !runner_active_; });
    return true;
  }
  return runner_ended_.wait_until(lock, until, [this] { return !runner_active_; });
}

std::vector<long long> QueueRunner::claimed_ids() const {
  std::lock_guard lock(threads_mutex_);
  return claimed_ids_;
}

}  // namespace trevana
