#include "app/ui_tasks.h"

#include "app/host.h"

namespace trevana {

UiTaskQueue::UiTaskQueue(Host* host) : ui_thread_(std::this_thread::get_id()), host_(host) {}

void UiTaskQueue::set_host(Host* host) {
  std::lock_guard lock(mutex_);
  host_ = host;
}

void UiTaskQueue::run_on_ui_thread(std::function<void()> fn, bool wait) {
  if (on_ui_thread()) {
    fn();
    return;
  }
  auto task = std::make_shared<Task>();
  task->fn = std::move(fn);
  task->waited = wait;
  Host* host = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      if (wait) throw UiQueueClosed();
      return;
    }
    tasks_.push_back(task);
    host = host_;
  }
  arrived_.notify_one();
  if (host) host->wake_ui_thread();
  if (!wait) return;

  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return task->done || closed_; });
  if (!task->done) throw UiQueueClosed();
  if (task->error) std::rethrow_exception(task->error);
}

void UiTaskQueue::finish(const std::shared_ptr<Task>& task) {
  {
    std::lock_guard lock(mutex_);
    task->done = true;
  }
  if (task->waited) finished_.notify_all();
}

size_t UiTaskQueue::process_ui_tasks() {
  size_t count = 0;
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty() || closed_) return count;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task->fn();
    } catch (...) {
      task->error = std::current_exception();
    }
    finish(task);
    ++count;
  }
}

size_t UiTaskQueue::wait_and_process(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [&] { return !tasks_.empty() || closed_; });
  }
  return process_ui_tasks();
}

void UiTaskQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    tasks_.clear();
  }
  finished_.notify_all();
  arrived_.notify_all();
}

bool UiTaskQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace trevana
