/*
 * Bridges queue announcements to the UI task queue through a shared target, which lives on for as
 * long as a posted task holds it.
 */
#include "queue/queue_change_feed.h"

#include "app/ui_tasks.h"
#include "queue/queue_model.h"

namespace trevana {

QueueChangeFeed::QueueChangeFeed(QueueManager& queue, UiTaskQueue& ui,
                                 std::function<void(const QueueChange&)> on_change)
    : queue_(queue), target_(std::make_shared<Target>()) {
  target_->on_change = std::move(on_change);
  subscription_ = queue_.subscribe([&ui, target = target_](const QueueChange& change) {
    ui.post([target, change] {
      if (target->alive) target->on_change(change);
    });
  });
}

QueueChangeFeed::~QueueChangeFeed() {
  queue_.unsubscribe(subscription_);
  // Tasks already posted find false here and drop their change.
  target_->alive = false;
}

}  // namespace trevana
