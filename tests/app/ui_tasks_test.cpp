#include "app/ui_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/recording_host.h"

namespace trevana {
namespace {

using namespace std::chrono_literals;

// Drains `queue` on this (the UI) thread until `done` holds.
template <class Pred>
void pump_until(UiTaskQueue& queue, Pred done) {
  for (int i = 0; i < 5000 && !done(); ++i) queue.wait_and_process(10ms);
  ASSERT_TRUE(done());
}

TEST(UiTaskQueue, RunsAtOnceOnTheUiThreadEvenWhenWaiting) {
  test::RecordingHost host;
  UiTaskQueue queue(&host);
  int calls = 0;
  queue.run_on_ui_thread([&] { ++calls; }, true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(queue.call_on_ui_thread([] { return 42; }), 42);
  // Errors propagate as usual on the UI thread.
  EXPECT_THROW(queue.run_on_ui_thread([] { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_EQ(host.wakes, 0);
}

TEST(UiTaskQueue, WaitingCallerGetsTheResultOrTheSameError) {
  test::RecordingHost host;
  UiTaskQueue queue(&host);
  auto value =
      std::async(std::launch::async, [&] { return queue.call_on_ui_thread([] { return 7; }); });
  auto error = std::async(std::launch::async, [&] {
    try {
      queue.run_on_ui_thread([] { throw std::invalid_argument("bad input"); }, true);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  });
  pump_until(queue, [&] {
    return value.wait_for(0s) == std::future_status::ready &&
           error.wait_for(0s) == std::future_status::ready;
  });
  EXPECT_EQ(value.get(), 7);
  EXPECT_EQ(error.get(), "bad input");
  EXPECT_GE(host.wakes, 1);
}

TEST(UiTaskQueue, CallerThatDoesNotWaitNeverSeesTheError) {
  UiTaskQueue queue;
  std::thread worker(
      [&] { EXPECT_NO_THROW(queue.run_on_ui_thread([] { throw std::runtime_error("lost"); })); });
  worker.join();
  EXPECT_EQ(queue.process_ui_tasks(), 1u);  // the pump survives the error too
}

TEST(UiTaskQueue, FirstInFirstOutAcrossThreadsAndDuringThePump) {
  UiTaskQueue queue;
  std::vector<int> order;
  std::thread producer([&] {
    for (int i = 0; i < 50; ++i) queue.run_on_ui_thread([&order, i] { order.push_back(i); });
  });
  producer.join();
  // A task queued by another thread while the pump runs is taken in the same pump.
  std::thread late;
  queue.run_on_ui_thread([] {});  // runs at once (UI thread)
  std::atomic<bool> queued{false};
  std::thread([&] {
    queue.run_on_ui_thread([&] {
      late = std::thread([&] {
        queue.run_on_ui_thread([&] { order.push_back(100); });
        queued = true;
      });
      late.join();
    });
  }).join();
  EXPECT_EQ(queue.process_ui_tasks(), 52u);
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(order.back(), 100);
}

TEST(UiTaskQueue, ClosingReleasesWaitingCallers) {
  UiTaskQueue queue;
  auto waiter = std::async(std::launch::async, [&] {
    try {
      queue.run_on_ui_thread([] {}, true);
      return std::string("ran");
    } catch (const UiQueueClosed&) {
      return std::string("closed");
    }
  });
  std::this_thread::sleep_for(20ms);
  queue.close();
  EXPECT_EQ(waiter.get(), "closed");
  // After closing, new tasks are dropped.
  std::thread([&] { queue.run_on_ui_thread([] { ADD_FAILURE() << "ran after close"; }); }).join();
  EXPECT_EQ(queue.process_ui_tasks(), 0u);
}

TEST(UiTaskQueue, WakesOncePerDrainAndPostAlwaysQueues) {
  test::RecordingHost host;
  UiTaskQueue queue(&host);
  std::thread([&] {
    for (int i = 0; i < 100; ++i) queue.post_line(UiLineView::status, "x");
    queue.post([] {});
  }).join();
  EXPECT_EQ(host.wakes, 1);  // the host drains once for all of them
  int ran = 0;
  queue.post([&] { ++ran; });  // even on the UI thread: queued, not run at once
  EXPECT_EQ(ran, 0);
  queue.process_ui_tasks();
  EXPECT_EQ(ran, 1);
  queue.post([] {});
  EXPECT_EQ(host.wakes, 2);
}

TEST(UiTaskQueue, DrainIsTimeBoxedAndReportsWorkLeft) {
  UiTaskQueue queue;
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) queue.post([&order, i] { order.push_back(i); });
  // A spent budget still runs one task per call, so every call makes progress.
  EXPECT_TRUE(queue.drain(std::chrono::milliseconds(0)));
  EXPECT_EQ(order, std::vector<int>{0});
  EXPECT_TRUE(queue.drain(std::chrono::milliseconds(0)));
  EXPECT_FALSE(queue.drain(std::chrono::milliseconds(0)));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(queue.drain(std::chrono::seconds(1)));  // nothing left: returns at once
}

// A task that runs a nested event loop (a modal dialog) drains again from inside. Lines queued
// before the task are shown before it; what the nested drain handles keeps the queue's order.
TEST(UiTaskQueue, ReentrantDrainKeepsTheOrder) {
  test::RecordingHost host;
  UiTaskQueue queue(&host);
  queue.set_line_sink(
      [&](UiLineView, std::vector<std::string>& lines) { host.append_status_lines(lines); });
  std::vector<std::string> seen_by_dialog;
  std::thread([&] {
    queue.post_line(UiLineView::status, "A");
    queue.run_on_ui_thread([&] {
      seen_by_dialog = host.status_lines;
      queue.post_line(UiLineView::status, "C");  // behind B, which is already queued
      while (queue.drain(std::chrono::milliseconds(5))) {
      }
    });
    queue.post_line(UiLineView::status, "B");
  }).join();
  queue.process_ui_tasks();
  EXPECT_EQ(seen_by_dialog, std::vector<std::string>{"A"});
  EXPECT_EQ(host.status_lines, (std::vector<std::string>{"A", "B", "C"}));
}

}  // namespace
}  // namespace trevana
