/*
 * Runs a queue with one runner thread that loops over three steps: join ended workers, claim
 * pending items into new worker threads, then sleep until woken or 0.1 s has passed. The button
 * handlers do no encoding themselves; they change the shared run flags and wake that loop, which
 * acts on them in its next round. Each thread carries a shared finished flag, so other code can
 * tell whether a join will be short before attempting it. A run must pass through the end step,
 * which clears the flags, before another start is accepted.
 */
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
#include "engine/probe_prefetch.h"
#include "engine/queue_statistics.h"
#include "engine/run_context.h"
#include "engine/run_flags.h"
#include "engine/settings.h"
#include "engine/source_cleanup.h"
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
      context_(deps.context),
      prefetch_(deps.prefetch) {
  // The workers read the settings only through the context pushed here: now, and after every
  // change of any setting.
  push_run_context();
  // Each subscription token is kept with its setting, because the callbacks capture this object
  // and the destructor has to withdraw them one by one.
  for (const auto& setting : settings_.all()) {
    Setting* each = setting.get();
    context_subscriptions_.emplace_back(each,
                                        each->subscribe([this](Setting&) { push_run_context(); }));
  }
  if (!prefetch_) return;
  // Asked on a worker once its job's encode has ended: the item the runner claims next (the
  // first pending one; the running items are no longer pending).
  prefetch_->set_next_source([this]() -> std::optional<std::filesystem::path> {
    // These are the flags that keep `claim_items` from claiming, so a source is not probed ahead
    // for an item that would not be started.
    if (!flags_.queue_running || flags_.paused || flags_.stopping || flags_.force_stopping)
      return std::nullopt;
    const std::optional<QueueItem> next = queue_.next_pending_in_order();
    if (!next) return std::nullopt;
    return path_from_utf8(next->src_path);
  });
}

// Callbacks that capture this object are withdrawn first, so none can fire during the teardown.
// The thread handles are then collected and waited for.
QueueRunner::~QueueRunner() {
  if (prefetch_) prefetch_->set_next_source({});
  for (const auto& [setting, token] : context_subscriptions_) setting->unsubscribe(token);
  if (limit_subscription_ != 0) {
    if (Setting* setting = settings_.find("concurrent_encodes"))
      setting->unsubscribe(limit_subscription_);
  }
  // The handles are moved out under the lock but waited for after it is released: the runner
  // thread needs `threads_mutex_` to mark itself finished, so holding it here would block the very
  // end being awaited.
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
  // Destroying a joinable std::thread terminates the process, so each handle is either joined or
  // detached. With its flag set, a thread has only its last few statements left to run.
  for (auto& [thread, finished] : threads) {
    if (finished->load())
      thread.join();
    else
      thread.detach();  // stuck for 30 s: the process is ending anyway
  }
  *alive_ = false;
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
  // Pushed before the clean-up of stale outputs below, which takes the Default Output from the
  // latest pushed context.
  push_run_context();
  // Hidden files of encodes killed since the last start (their program died) go first.
  remove_stale_outputs_of(queue_.snapshot(), default_output(), logs_);
  // The history and statistics views start from the queue as it stands.
  history_.restore_queue_history_and_stats();
  // Stop flags left set would make `claim_items` return at once, so they are cleared before the
  // run is announced. `queue_running` is set before the thread exists, which makes a second Start
  // refuse straight away.
  flags_.paused = false;
  flags_.stopping = false;
  flags_.force_stopping = false;
  flags_.queue_running = true;
  refresh_queue_action_buttons();

  join_retired(false);
  // Each run gets its own flag object. The thread keeps a copy of the pointer, so the flag also
  // identifies which run the thread belongs to.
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
  // Set before the thread is created, so a `wait_for_end` called right after Start cannot take the
  // run for one that has already ended.
  runner_active_ = true;
  runner_thread_ = std::thread([this, finished] {
    queue_worker();
    {
      std::lock_guard lock(threads_mutex_);
      // A late runner must not end its successor's run. If run 1 has cleared the flags and run 2
      // starts before run 1 gets here, `runner_finished_` already holds run 2's flag; the pointers
      // differ and `runner_active_` stays true for run 2.
      if (runner_finished_ == finished) runner_active_ = false;
      finished->store(true);
    }
    runner_ended_.notify_all();
    // An exception that left the thread function would terminate the process, so a failed post to
    // the UI queue is dropped.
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
  // The exchange clears the pause and reports whether there was one. Paused encodes are frozen, so
  // without resuming them the current files would never finish and the stop would never complete.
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

// Checks `queue_running` again even when called from `force_stop`, because the run can end on its
// own thread while the question is open.
void QueueRunner::force_stop_now() {
  if (!flags_.queue_running) {
    logs_.feedback("⚠️ Queue is not running.");
    return;
  }
  // Set before `stopping` is cleared, so a runner that looks between the two writes still finds a
  // stop requested and claims nothing. Clearing `stopping` also selects the force-stop message at
  // the end of `queue_worker`.
  flags_.force_stopping = true;
  flags_.stopping = false;
  flags_.paused = false;
  logs_.log("💥 Force stopping immediately...");
  refresh_queue_action_buttons();
  wake_runner();
}

void QueueRunner::on_concurrent_encodes_changed() {
  // Writing the clamped value back can notify this handler again; the nested call ends here.
  if (applying_limit_) return;
  Setting* setting = settings_.find("concurrent_encodes");
  if (setting == nullptr) return;
  long long requested = 0;
  try {
    requested = setting->integer();
  } catch (const std::exception&) {
    return;  // not a whole number (yet)
  }
  // With the range 1..8, a request for 12 becomes 8 and a request for 0 becomes 1; 5 stays 5 and
  // nothing is written back.
  const long long clamped =
      std::clamp<long long>(requested, MIN_CONCURRENT_ENCODES, MAX_CONCURRENT_ENCODES);
  if (clamped != requested) {
    // The write notifies this handler only when it is not already running for this setting, so
    // the clamped value is applied here rather than left to a second call.
    applying_limit_ = true;
    try {
      setting->set(clamped);
    } catch (...) {
      // Without this reset a failed write would leave the guard set, and every later change of the
      // limit would be ignored.
      applying_limit_ = false;
      throw;
    }
    applying_limit_ = false;
  }
  // Stored before the push, since `push_run_context` reads the limit from the flags. The old value
  // returned by the exchange keeps the log line to real changes.
  const int old_limit = flags_.concurrent_encode_limit.exchange(static_cast<int>(clamped));
  push_run_context();
  state_file_.request_save();  // written in the background; the window stays free
  if (flags_.queue_running && old_limit != clamped) {
    logs_.log("⚙️ Concurrent encode limit changed to " + std::to_string(clamped) +
              "; applied to the running queue.");
  }
  wake_runner();
}

void QueueRunner::attach_settings_handlers() {
  if (limit_subscription_ != 0) return;
  limit_subscription_ = settings_.at(setting::concurrent_encodes).subscribe([this](Setting&) {
    on_concurrent_encodes_changed();
  });
}

void QueueRunner::push_run_context() {
  RunContext context = capture_run_context(settings_, flags_.concurrent_encode_limit.load());
  context.retry_limit_override = retry_limit_override_;
  context_.push(std::move(context));
}

void QueueRunner::set_retry_limit_override(std::optional<long long> limit) {
  retry_limit_override_ = limit;
  if (context_.latest()) push_run_context();  // a run already under way takes it at once
}

void QueueRunner::refresh_queue_action_buttons() {
  // Posted, never waited for: the buttons show the flags as they are when the UI thread gets to it.
  ui_.run_on_ui_thread([this, alive = alive_] {
    // The shared flag is captured by value, so a refresh that runs after the destructor can still
    // read it without touching the runner.
    if (!*alive) return;  // the runner is gone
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

// --- The runner ---

void QueueRunner::wake_runner() {
  {
    // Setting the flag under the lock keeps a wake-up that arrives while the runner is busy
    // claiming: its next wait sees the flag and returns at once.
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
  // The list size counts as the number of used slots. With a limit of 3 and two workers, one item
  // is claimed; if the limit drops to 1 while three run, none is interrupted and nothing is
  // claimed until all three have ended.
  while (static_cast<int>(workers_.size()) < flags_.concurrent_encode_limit.load()) {
    if (flags_.paused || flags_.stopping || flags_.force_stopping) return;
    const std::optional<QueueItem> next = queue_.next_pending_in_order();
    if (!next) return;
    // Checked before the claim, so an item held back by a storage problem stays pending and does
    // not use up an attempt.
    if (auto issue = queue_storage_issue(*next)) {
      stop_for_queue_issue(*issue);
      return;
    }
    // The item may have changed since it was looked at (removed, reset by the user): claim it only
    // while it is still pending.
    std::optional<QueueItem> claimed;
    // The status test and the change to Running happen in the same update. When the item is no
    // longer pending, `claimed` stays empty and the loop looks for the next one.
    queue_.update(next->id, [&](QueueItem& item) {
      if (item.status != ItemStatus::Pending) return;
      item.status = ItemStatus::Running;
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
    // The worker owns copies of the item and the flag, so it does not depend on this function's
    // locals. The flag is set before the wake-up, so the woken runner finds the worker ended and
    // can reuse its slot.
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
    // Only pending items count towards the deletion notice, and one with an option set is enough
    // to trigger it. An unset option counts as off.
    for (const QueueItem& item : queue_.snapshot()) {
      if (item.status != ItemStatus::Pending) continue;
      ++pending;
      delete_input_file = delete_input_file || item.plan->delete_input_file.value_or(false);
      delete_original = delete_original || item.plan->delete_original.value_or(false);
    }
    if (delete_input_file || delete_original)
      logs_.log(SourceCleanup::start_notice(delete_input_file, delete_original));

    if (pending == 0) {
      logs_.log("⚠️ Nothing to do (no pending items).");
    } else {
      for (;;) {
        // Ended workers are removed first, because a leftover entry would still occupy a slot in
        // `claim_items`.
        forget_finished_workers();
        claim_items();
        const bool stop_requested = flags_.stopping || flags_.force_stopping;
        // Workers are tested before the queue: one that returns its item to pending for a retry
        // does so before it counts as finished, so the retry is seen here and the run goes on. A
        // paused run with pending items also keeps looping.
        if (!any_worker_alive() && (!queue_.next_pending_in_order() || stop_requested)) break;
        std::unique_lock lock(threads_mutex_);
        // The timeout picks up changes that nobody signals, such as an item that became pending
        // during the run.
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

// Runs on the runner thread after normal ends and errors alike. After a normal end the workers
// have all finished; after an error some may still run, so each gets up to one second before its
// thread is set aside in `retired_`.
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
  // Cleared last: Start is accepted as soon as this is false, and resetting the other flags
  // afterwards could overwrite those of the new run.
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
  // Joined after the lock is released, because with `all` set a thread may still need the mutex to
  // reach its end.
  for (auto& [thread, finished] : done) thread.join();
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
    // One last drain runs what was posted just before the end, such as the button refresh of the
    // end step.
    ui_.process_ui_tasks();
    return true;
  }
  std::unique_lock lock(threads_mutex_);
  if (!limit) {
    runner_ended_.wait(lock, [this] { return !runner_active_; });
    return true;
  }
  // The result is the predicate's value, so a run that ends right at the deadline still counts as
  // ended.
  return runner_ended_.wait_until(lock, until, [this] { return !runner_active_; });
}

std::vector<long long> QueueRunner::claimed_ids() const {
  // Returns a copy made under the lock, because the runner thread may be appending to the list
  // meanwhile.
  std::lock_guard lock(threads_mutex_);
  return claimed_ids_;
}

}  // namespace trevana
