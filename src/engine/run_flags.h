// The queue's run flags, shared without a lock between the runner, its workers and the encode jobs.
// The runner writes them; encode jobs only read `paused` and `force_stopping`.
#pragma once

#include <atomic>

namespace trevana {

struct RunFlags {
  std::atomic<bool> queue_running{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> stopping{false};        // stop after the current files
  std::atomic<bool> force_stopping{false};  // kill running encodes now
  std::atomic<int> concurrent_encode_limit{1};
};

}  // namespace trevana
