#include "queue/queue_rows.h"

#include <cstdint>

#include "app/host.h"
#include "app/ui_tasks.h"
#include "queue/queue_model.h"
#include "queue/queue_state_file.h"

namespace trevana {

QueueRows::QueueRows(UiTaskQueue& ui, Host& host, QueueManager& queue, QueueStateFile& state_file)
    : ui_(ui), host_(host), queue_(queue), state_file_(state_file) {}

void QueueRows::update_queue_row(long long id, bool save) { update_queue_rows({id}, save); }

void QueueRows::update_queue_rows(const std::vector<long long>& ids, bool save) {
  // The ticket is taken here, right after the caller's change, so a write that starts later (for
  // any other thread's request) also covers this one.
  const std::uint64_t ticket = save ? state_file_.note_change() : 0;
  auto work = [this, &ids, save, ticket] {
    for (long long id : ids) {
      if (auto item = queue_.get(id)) host_.show_queue_row(*item);
    }
    if (save) state_file_.schedule_save(ticket);
  };
  if (ui_.on_ui_thread()) {
    work();  // the write follows in the background; the UI thread does not wait for it
    return;
  }
  try {
    ui_.run_on_ui_thread(work, true);
  } catch (const UiQueueClosed&) {
    return;
  }
  if (save) state_file_.wait_until_saved(ticket);
}

void QueueRows::refresh_queue_rows() {
  try {
    ui_.call_on_ui_thread([this] { host_.show_queue_rows(queue_.snapshot()); });
  } catch (const UiQueueClosed&) {
  }
}

}  // namespace trevana
