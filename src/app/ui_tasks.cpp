/*
 * Producers append entries under one mutex, and the drain takes them off the front under that
 * mutex but releases it before running a task or the line sink, so both may call back into the
 * queue. A waiting caller shares its Task with the queue and sleeps on finished_ until the task is
 * done or the queue closes. wake_requested_ limits a burst of posts to one host wake until the
 * next drain starts.
 */
#include "app/ui_tasks.h"

#include "app/host.h"

namespace trevana {

namespace {
// With 2500 lines at the front and the budget already spent, one step takes 1000 and the drain
// ends with 1500 still queued.
constexpr size_t LINES_PER_STEP = 1000;
}  // namespace

// Lines gathered by one drain since the last task, per view, delivered before the next task runs
// and at the end of the drain.
struct UiTaskQueue::Batches {
  std::vector<std::string> status;
  std::vector<std::string> debug;
  bool empty() const { return status.empty() && debug.empty(); }
};

UiTaskQueue::UiTaskQueue(Host* host) : ui_thread_(std::this_thread::get_id()), host_(host) {}

void UiTaskQueue::set_host(Host* host) {
  std::lock_guard lock(mutex_);
  host_ = host;
}

void UiTaskQueue::set_line_sink(LineSink sink) {
  std::lock_guard lock(mutex_);
  line_sink_ = std::move(sink);
}

void UiTaskQueue::enqueue(Entry entry) {
  Host* host = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    entries_.push_back(std::move(entry));
    // exchange returns the old value, so only the first entry since a drain began picks up the
    // host. The host is called after the lock is released, since it may come back into the queue.
    if (!wake_requested_.exchange(true)) host = host_;
  }
  arrived_.notify_one();
  if (host) host->wake_ui_thread();
}

void UiTaskQueue::post(std::function<void()> fn) {
  auto task = std::make_shared<Task>();
  task->fn = std::move(fn);
  enqueue(Entry{std::move(task), UiLineView::status, {}});
}

void UiTaskQueue::post_line(UiLineView view, std::string line) {
  if (on_ui_thread()) {
    LineSink sink;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      // The direct path is open only while nothing is queued; otherwise this line would overtake
      // older ones.
      if (entries_.empty()) sink = line_sink_;
    }
    if (sink) {
      std::vector<std::string> lines;
      lines.push_back(std::move(line));
      sink(view, lines);
      return;
    }
  }
  enqueue(Entry{nullptr, view, std::move(line)});
}

void UiTaskQueue::run_on_ui_thread(std::function<void()> fn, bool wait) {
  if (on_ui_thread()) {
    fn();
    return;
  }
  auto task = std::make_shared<Task>();
  task->fn = std::move(fn);
  task->waited = wait;
  {
    std::lock_guard lock(mutex_);
    if (closed_ && wait) throw UiQueueClosed();
  }
  enqueue(Entry{task, UiLineView::status, {}});
  if (!wait) return;

  std::unique_lock lock(mutex_);
  // close() can drop the entry after the check above, and done would then stay false for good, so
  // closed_ has to end the wait too. A task that finished before the close still returns normally,
  // because done is tested first afterwards.
  finished_.wait(lock, [&] { return task->done || closed_; });
  if (!task->done) throw UiQueueClosed();
  if (task->error) std::rethrow_exception(task->error);
}

void UiTaskQueue::finish(const std::shared_ptr<Task>& task) {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex the waiter checks it with, so the notification cannot fall between its
    // check and its sleep. The lock also makes the error stored before it visible to the waiter.
    task->done = true;
  }
  if (task->waited) finished_.notify_all();
}

void UiTaskQueue::deliver(Batches& batches) {
  if (batches.empty()) return;
  LineSink sink;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the call runs unlocked: a sink that posts a line would otherwise lock the
    // same mutex twice.
    sink = line_sink_;
  }
  if (sink) {
    if (!batches.status.empty()) sink(UiLineView::status, batches.status);
    if (!batches.debug.empty()) sink(UiLineView::debug, batches.debug);
  }
  // The drain goes on using the same batches, so lines left here would be delivered a second time.
  batches.status.clear();
  batches.debug.clear();
}

size_t UiTaskQueue::drain_until(std::optional<std::chrono::steady_clock::time_point> deadline,
                                bool* more) {
  // Posts from now on wake the host again, so nothing queued during this drain is stranded.
  wake_requested_.store(false);
  // Local to this call, so a nested drain gathers its own lines.
  Batches batches;
  size_t count = 0;
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard lock(mutex_);
      if (entries_.empty() || closed_) break;
      // Take the lines at the front in one go (a bounded number, so that a backlog still respects
      // the budget); stop at a task.
      size_t taken = 0;
      while (!entries_.empty() && !entries_.front().task && taken++ < LINES_PER_STEP) {
        Entry& entry = entries_.front();
        (entry.view == UiLineView::status ? batches.status : batches.debug)
            .push_back(std::move(entry.line));
        entries_.pop_front();
        ++count;
      }
      if (!entries_.empty() && entries_.front().task) {
        task = std::move(entries_.front().task);
        entries_.pop_front();
        ++count;
      }
    }
    if (task) {
      // Lines queued before the task are shown before it runs (it may open a dialog).
      deliver(batches);
      try {
        task->fn();
      } catch (...) {
        task->error = std::current_exception();
      }
      finish(task);
    }
    // Checked after the work, so even a zero budget makes progress on a queue that is not empty.
    if (deadline && std::chrono::steady_clock::now() >= *deadline) break;
  }
  deliver(batches);
  if (more) {
    std::lock_guard lock(mutex_);
    *more = !entries_.empty() && !closed_;
  }
  return count;
}

bool UiTaskQueue::drain(std::chrono::steady_clock::duration budget) {
  bool more = false;
  drain_until(std::chrono::steady_clock::now() + budget, &more);
  return more;
}

size_t UiTaskQueue::process_ui_tasks() { return drain_until(std::nullopt, nullptr); }

size_t UiTaskQueue::wait_and_process(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [&] { return !entries_.empty() || closed_; });
  }
  return process_ui_tasks();
}

size_t UiTaskQueue::pending() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void UiTaskQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // A waiting caller holds its own reference to its Task, so it can still read done after the
    // entry is gone.
    entries_.clear();
  }
  finished_.notify_all();
  arrived_.notify_all();
}

bool UiTaskQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace trevana
