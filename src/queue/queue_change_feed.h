// Delivers the queue's change events on the UI thread, in the order the changes happened.
//
// QueueManager announces a change on the thread that made it, under its lock. This feed copies
// each change and posts it to the UI task queue without waiting (UiTaskQueue::post), so a worker
// never waits for the window; the UI thread's drain hands the changes to `on_change` one by one,
// in order. A view model fed this way mirrors the queue as it was after the last change it got
// (QueueChange explains how to apply each kind) and can update one row instead of all of them.
//
// Threads: construct and destroy on the UI thread. After destruction no further change reaches
// `on_change`, not even one that was already posted.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "queue/queue_change.h"

namespace trevana {

class QueueManager;
class UiTaskQueue;

class QueueChangeFeed {
 public:
  QueueChangeFeed(QueueManager& queue, UiTaskQueue& ui,
                  std::function<void(const QueueChange&)> on_change);
  ~QueueChangeFeed();
  QueueChangeFeed(const QueueChangeFeed&) = delete;
  QueueChangeFeed& operator=(const QueueChangeFeed&) = delete;

 private:
  struct Target {
    std::function<void(const QueueChange&)> on_change;
    bool alive = true;  // UI thread only
  };

  QueueManager& queue_;
  std::shared_ptr<Target> target_;
  std::size_t subscription_ = 0;
};

}  // namespace trevana
