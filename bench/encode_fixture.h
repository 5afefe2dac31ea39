// Pieces the encode benchmarks share: a host that keeps every line off the terminal, wall-clock
// seconds, and work run on a worker thread while the calling thread serves the UI queue, as a
// queue run does.
#pragma once

#include <chrono>
#include <future>
#include <string_view>

#include "app/host.h"
#include "core/app_core.h"

namespace trevana::bench {

// No views, and the debug copy of every ffmpeg line stays off the terminal.
struct QuietHost : Host {
  void write_console(std::string_view) override {}
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Work>
auto on_worker(AppCore& core, Work work) {
  auto job = std::async(std::launch::async, work);
  while (job.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    core.ui.wait_and_process(std::chrono::milliseconds(5));
  core.ui.process_ui_tasks();
  return job.get();
}

}  // namespace trevana::bench
