// Counters of the history and statistics views. The encode job adds skipped files; the queue runner
// adds finished ones; the rebuild recomputes them. Every change happens under
// `queue_accounting_lock`, which is held for the field updates only.
#pragma once

#include <mutex>

namespace trevana {

struct QueueStatistics {
  std::mutex queue_accounting_lock;
  long long total_videos = 0;
  long long completed_videos = 0;
  long long skipped_files = 0;
  double skipped_size_total = 0;   // bytes
  double original_size_total = 0;  // bytes
  double final_size_total = 0;     // bytes
};

}  // namespace trevana
