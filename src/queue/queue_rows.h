// Keeps the queue list's rows in step with the queue items, and persists the queue after a row
// update when asked: every status change that reaches the view is saved unless the caller says
// otherwise.
//
// The rows themselves belong to the host (which decides what its filter and search show); this
// component only hands it the current items on the UI thread.
//
// Threads: any thread. Off the UI thread each call hands itself to the UI thread and waits, so a
// worker that returns from `update_queue_row(id, true)` knows the row is shown and the file
// written (the write itself runs on the state file's writer thread, not on the UI thread). On the
// UI thread the row is updated at once and the write follows in the background. Once the UI task
// queue has closed (window gone) the calls do nothing. Saves of row updates from several workers
// at once are merged.
#pragma once

#include <vector>

namespace trevana {

class Host;
class QueueManager;
class QueueStateFile;
class UiTaskQueue;

class QueueRows {
 public:
  QueueRows(UiTaskQueue& ui, Host& host, QueueManager& queue, QueueStateFile& state_file);

  // Brings the row of item `id` in line with the item as it is when the UI thread gets to it
  // (inserting a missing row, removing one the filter hides), then saves the queue state when
  // `save` is set. An identifier that is no longer queued shows nothing but still saves.
  void update_queue_row(long long id, bool save = true);
  // The same for several items, with at most one save.
  void update_queue_rows(const std::vector<long long>& ids, bool save);
  // Rebuilds every row from the queue, in queue order. Does not save.
  void refresh_queue_rows();

 private:
  UiTaskQueue& ui_;
  Host& host_;
  QueueManager& queue_;
  QueueStateFile& state_file_;
};

}  // namespace trevana
