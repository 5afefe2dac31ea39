/*
 * Alternates a non-blocking check of the worker's future with short turns of the UI queue.
 */
#include "support/worker_thread.h"

#include <chrono>
#include <future>

#include "app/ui_tasks.h"

namespace trevana::test {

void run_on_worker(UiTaskQueue& ui, const std::function<void()>& fn) {
  auto done = std::async(std::launch::async, fn);
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    ui.wait_and_process(std::chrono::milliseconds(5));
  // Runs tasks posted just before `fn` ended, ahead of any rethrow.
  ui.process_ui_tasks();
  done.get();
}

}  // namespace trevana::test
