// The UI task queue: the one way for any thread to run work on the UI thread.
//
// The UI thread is the thread that constructed the queue (the process's main thread). Tasks run in
// the order they were queued, when the host drains the queue with `process_ui_tasks` (the GUI from
// the Qt event loop, woken through Host::wake_ui_thread; the CLI and tests from their own loops).
//
// A waiting caller blocks its own thread until the task has run; an error the task raised is raised
// again in the caller. The UI thread never waits: calls made on it run at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace trevana {

class Host;

// Raised in a waiting caller when the queue was closed (the window is gone) before its task ran.
class UiQueueClosed : public std::runtime_error {
 public:
  UiQueueClosed() : std::runtime_error("the user interface has closed") {}
};

class UiTaskQueue {
 public:
  explicit UiTaskQueue(Host* host = nullptr);
  UiTaskQueue(const UiTaskQueue&) = delete;
  UiTaskQueue& operator=(const UiTaskQueue&) = delete;

  void set_host(Host* host);
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

  // Runs `fn` on the UI thread. Without `wait` it returns at once and the task's errors are
  // discarded; with `wait` it blocks until the task has run and re-raises its error.
  void run_on_ui_thread(std::function<void()> fn, bool wait = false);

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

  // The pump: runs every queued task, also those queued while it runs. UI thread only. Returns the
  // number of tasks run.
  size_t process_ui_tasks();

  // Blocks the UI thread until a task arrives or `timeout` passes, then pumps. For hosts that drive
  // the queue from their own loop (CLI, tests).
  size_t wait_and_process(std::chrono::milliseconds timeout);

  // The window is gone: queued and later tasks are dropped; waiting callers get UiQueueClosed.
  void close();
  bool closed() const;

 private:
  struct Task {
    std::function<void()> fn;
    std::exception_ptr error;
    bool done = false;
    bool waited = false;
  };

  void finish(const std::shared_ptr<Task>& task);

  const std::thread::id ui_thread_;
  Host* host_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;   // a task was queued (for wait_and_process)
  std::condition_variable finished_;  // a waited-for task finished or the queue closed
  std::deque<std::shared_ptr<Task>> tasks_;
  bool closed_ = false;
};

}  // namespace trevana
