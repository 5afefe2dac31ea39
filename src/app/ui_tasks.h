// The UI task queue: the one way for any thread to hand work to the UI thread.
//
// The UI thread is the thread that constructed the queue (the process's main thread). Work runs
// in the order it was queued, when the host drains the queue (the GUI from the Qt event loop,
// woken through Host::wake_ui_thread; the CLI and tests from their own loops).
//
// Three kinds of work, all in one first-in first-out order:
//  - posted tasks (`post`, `run_on_ui_thread` without waiting): the caller never waits;
//  - log lines (`post_line`): the caller never waits; consecutive lines reach the line sink in
//    batches (one call per view and batch) instead of one UI round trip each;
//  - waited tasks (`run_on_ui_thread` with wait, `call_on_ui_thread`): the caller blocks until the
//    task has run and gets its error raised again. Only for work whose answer the caller needs
//    (a dialog's choice, a value that lives on the UI thread).
// The UI thread never waits: calls made on it run at once (except `post`, which always queues).
//
// Draining is time-boxed (`drain`): it stops once its budget is used up and says whether work is
// left, so that a host can let the window paint before it drains again. It is re-entrant: a task
// that runs a nested event loop (a modal dialog) may drain again from inside; lines gathered by
// the outer drain are delivered before any task runs, so the order holds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace trevana {

class Host;

// Raised in a waiting caller when the queue was closed (the window is gone) before its task ran.
class UiQueueClosed : public std::runtime_error {
 public:
  UiQueueClosed() : std::runtime_error("the user interface has closed") {}
};

// The views that take posted lines.
enum class UiLineView : std::uint8_t { status, debug };

class UiTaskQueue {
 public:
  // Receives a batch of lines for one view, in order, on the UI thread. It may take the strings.
  using LineSink = std::function<void(UiLineView view, std::vector<std::string>& lines)>;

  explicit UiTaskQueue(Host* host = nullptr);
  UiTaskQueue(const UiTaskQueue&) = delete;
  UiTaskQueue& operator=(const UiTaskQueue&) = delete;

  void set_host(Host* host);
  // Where drained lines go (the activity log installs itself). Lines drained without a sink are
  // dropped. Set before other threads post lines.
  void set_line_sink(LineSink sink);
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

  // Runs `fn` on the UI thread. Without `wait` it returns at once and the task's errors are
  // discarded; with `wait` it blocks until the task has run and re-raises its error. On the UI
  // thread `fn` runs at once either way.
  void run_on_ui_thread(std::function<void()> fn, bool wait = false);

  // Queues `fn` for the UI thread from any thread, the UI thread included: it runs at a later
  // drain, after everything queued before it. Never waits; errors of `fn` are discarded. Dropped
  // once the queue has closed.
  void post(std::function<void()> fn);

  // Queues one line for a view. Any thread; never waits. On the UI thread, when nothing is queued
  // before it, the line goes to the sink at once (so the UI thread's own lines are not held back).
  void post_line(UiLineView view, std::string line);

  // Runs `fn` on the UI thread, waits, and returns its result (errors re-raised).
  template <class F>
  auto call_on_ui_thread(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_ui_thread()) return fn();
    if constexpr (std::is_void_v<R>) {
      run_on_ui_thread(std::function<void()>(std::forward<F>(fn)), true);
    } else {
      std::optional<R> result;
      run_on_ui_thread([&] { result.emplace(fn()); }, true);
      return std::move(*result);
    }
  }

  // The time-boxed drain, UI thread only: runs queued work in order until none is left or
  // `budget` has passed (at least one entry runs per call). True when work is left; the host then
  // drains again soon, after the window has had a chance to paint.
  bool drain(std::chrono::steady_clock::duration budget);

  // Drains everything, also what is queued while it runs. UI thread only. Returns the number of
  // entries handled (tasks and lines).
  size_t process_ui_tasks();

  // Blocks the UI thread until work arrives or `timeout` passes, then drains everything. For
  // hosts that drive the queue from their own loop (CLI, tests).
  size_t wait_and_process(std::chrono::milliseconds timeout);

  // Entries waiting to be drained (for diagnostics and benchmarks).
  size_t pending() const;

  // The window is gone: queued and later work is dropped; waiting callers get UiQueueClosed.
  void close();
  bool closed() const;

 private:
  struct Task {
    std::function<void()> fn;
    std::exception_ptr error;
    bool done = false;
    bool waited = false;
  };
  struct Entry {
    std::shared_ptr<Task> task;  // null for a line
    UiLineView view = UiLineView::status;
    std::string line;
  };
  struct Batches;

  void enqueue(Entry entry);
  void finish(const std::shared_ptr<Task>& task);
  size_t drain_until(std::optional<std::chrono::steady_clock::time_point> deadline, bool* more);
  void deliver(Batches& batches);

  const std::thread::id ui_thread_;
  Host* host_ = nullptr;
  LineSink line_sink_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;   // work was queued (for wait_and_process)
  std::condition_variable finished_;  // a waited-for task finished or the queue closed
  std::deque<Entry> entries_;
  bool closed_ = false;
  // Set when the host was woken and has not started draining since: further posts need no wake.
  std::atomic<bool> wake_requested_{false};
};

}  // namespace trevana
