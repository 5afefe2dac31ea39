/*
 * Checks that the change events of a QueueManager are enough to rebuild its list. Mirror replays
 * each event into its own rows, and the tests compare those rows with queue.snapshot() after
 * random edits, after edits from four threads and after delivery through QueueChangeFeed.
 * open_work_of recomputes the remaining-work totals from a snapshot, to be held against the ones
 * the queue keeps. A Mirror has to be attached before the first change, because it expects
 * sequence numbers to run from 1 without a gap.
 */
#include "queue/queue_change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include "app/ui_tasks.h"
#include "queue/queue_change_feed.h"
#include "queue/queue_model.h"
#include "support/recording_host.h"

namespace trevana {
namespace {

// A view's copy of the list, kept only from the change events.
struct Mirror {
  std::vector<QueueItem> rows;
  std::uint64_t last_sequence = 0;

  void apply(const QueueChange& change) {
    EXPECT_EQ(change.sequence, last_sequence + 1) << "changes come once each, in order";
    last_sequence = change.sequence;
    switch (change.kind) {
      case QueueChange::Kind::inserted:
        for (size_t i = 0; i < change.items.size(); ++i)
          rows.insert(rows.begin() + static_cast<long>(change.positions[i]), change.items[i]);
        break;
      case QueueChange::Kind::removed:
        // Positions are those from before the removal, in ascending order. Erasing from the back
        // keeps the earlier ones valid: with positions 0 and 3, erasing 0 first would shift the
        // second row to 2.
        for (size_t i = change.positions.size(); i-- > 0;) {
          // A fatal assertion here leaves only apply(), not the test that made the change, so a
          // test that loops has to look for the failure itself.
          ASSERT_EQ(rows[change.positions[i]].id, change.ids[i]);
          rows.erase(rows.begin() + static_cast<long>(change.positions[i]));
        }
        break;
      case QueueChange::Kind::moved:
        // Moves apply one after another: each "from" refers to the list as the previous moves left
        // it, and "to" is the index once the row has been taken out. The row is copied first
        // because the erase destroys it.
        for (const QueueMove& move : change.moves) {
          ASSERT_EQ(rows[move.from].id, move.id);
          QueueItem item = rows[move.from];
          rows.erase(rows.begin() + static_cast<long>(move.from));
          rows.insert(rows.begin() + static_cast<long>(move.to), item);
        }
        break;
      case QueueChange::Kind::updated:
        for (size_t i = 0; i < change.items.size(); ++i) {
          ASSERT_EQ(rows[change.positions[i]].id, change.ids[i]);
          rows[change.positions[i]] = change.items[i];
        }
        break;
      case QueueChange::Kind::reset:
        // A reset carries the whole new list, which is empty after a clear, so nothing of the old
        // rows is kept.
        rows = change.items;
        break;
    }
  }
};

std::vector<long long> ids_of(const std::vector<QueueItem>& items) {
  std::vector<long long> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

// The estimate's totals computed the slow way, to check the running ones.
OpenWork open_work_of(const std::vector<QueueItem>& items) {
  OpenWork work;
  for (const auto& item : items) {
    const bool pending = item.status == ItemStatus::Pending,
               running = item.status == ItemStatus::Running;
    if (!pending && !running) continue;
    double duration = 0;
    // A missing, zero or negative duration ends up as 0, which counts as unknown below.
    if (const auto stored = item.src_info.duration()) duration = std::max(0.0, *stored);
    ++work.open_count;
    // For example, pending items of 600 s and of unknown length plus a running one of 200 s give
    // open_count 3, known_count 2, known_duration_sum 800, pending_known_duration_sum 600 and
    // pending_unknown_count 1.
    if (duration > 0) {
      ++work.known_count;
      work.known_duration_sum += duration;
    }
    if (pending) {
      if (duration > 0)
        work.pending_known_duration_sum += duration;
      else
        ++work.pending_unknown_count;
    }
    if (running) work.running.push_back({item.src_path, duration});
  }
  return work;
}

// Random operations of every kind: the mirror fed only by the events always equals the queue, and
// so do the estimate's running totals.
TEST(QueueChangeTest, ReplayingTheEventsRebuildsTheQueueAfterEveryKindOfChange) {
  QueueManager queue;
  Mirror mirror;
  queue.subscribe([&](const QueueChange& change) { mirror.apply(change); });
  // The fixed seed makes a failing step repeatable. The raw generator output is used with %
  // because the standard fixes that sequence, while the results of its distributions may differ
  // between libraries.
  std::mt19937 random(7);
  auto pick_ids = [&](const std::vector<QueueItem>& items) {
    std::vector<long long> ids;
    for (const auto& item : items)
      if (random() % 3 == 0) ids.push_back(item.id);
    ids.push_back(999999);  // identifiers that are not queued change nothing
    return ids;
  };
  const ItemStatus statuses[] = {ItemStatus::Pending, ItemStatus::Running, ItemStatus::Done,
                                 ItemStatus::Failed, ItemStatus::Skipped};
  for (int step = 0; step < 3000; ++step) {
    const auto items = queue.snapshot();
    switch (random() % 10) {
      case 0:
      case 1: {
        QueueItem item;
        item.src_path = "/v/" + std::to_string(step) + ".mp4";
        // About half the items get a duration, from 0 to 899 / 7, roughly 128.4 s. A drawn 0 is
        // stored but counts as unknown in the totals.
        if (random() % 2)
          item.src_info =
              QuickRecord::from_json({{"duration", static_cast<double>(random() % 900) / 7}});
        queue.add_item(item);
        break;
      }
      case 2:
        queue.remove_ids(pick_ids(items));
        break;
      case 3:
        queue.move_up(pick_ids(items));
        break;
      case 4:
        queue.move_down(pick_ids(items));
        break;
      case 5:
      case 6:
        if (!items.empty()) {
          const long long id = items[random() % items.size()].id;
          const ItemStatus status = statuses[random() % 5];
          const bool with_duration = random() % 2;
          queue.update(id, [&](QueueItem& item) {
            item.status = status;
            if (with_duration) item.src_info.set_duration(42.5);
          });
        }
        break;
      case 7:
        queue.retry_failed();
        break;
      case 8:
        queue.claim_next_pending();
        break;
      case 9:
        // Each condition draws its own number, so a clear and a replacement each come about once
        // in 200 steps. This lets the list grow between them.
        if (random() % 20 == 0) queue.clear();
        if (random() % 20 == 1)
          queue.replace_all(std::vector<QueueItem>(items.rbegin(), items.rend()));
        break;
    }
    // Stops at the first step whose replay failed, before later steps bury it under follow-on
    // errors.
    if (HasFatalFailure()) return;
    ASSERT_EQ(mirror.rows, queue.snapshot()) << "after step " << step;
  }
  EXPECT_EQ(mirror.last_sequence, queue.change_sequence());

  const OpenWork expected = open_work_of(queue.snapshot());
  const OpenWork work = queue.open_work();
  EXPECT_EQ(work.open_count, expected.open_count);
  EXPECT_EQ(work.known_count, expected.known_count);
  // The running sum is built by adding and subtracting fractions in another order than the fresh
  // sum, so the two may differ by rounding.
  EXPECT_NEAR(work.known_duration_sum, expected.known_duration_sum, 1e-3);
  EXPECT_EQ(work.pending_unknown_count, expected.pending_unknown_count);
  EXPECT_NEAR(work.pending_known_duration_sum, expected.pending_known_duration_sum, 1e-3);
  EXPECT_EQ(work.running.size(), expected.running.size());
}

TEST(QueueChangeTest, EachChangeIsReportedOnceWithItsIdentifiers) {
  QueueManager queue;
  for (const char* path : {"a", "b", "c", "d"}) queue.add_file(path, "");
  // The four files are added before subscribing, so their insertions are not recorded and the next
  // item gets identifier 5 at index 4.
  std::vector<QueueChange> changes;
  queue.subscribe([&](const QueueChange& change) { changes.push_back(change); });
  using Kind = QueueChange::Kind;

  queue.add_file("e", "");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, Kind::inserted);
  EXPECT_EQ(changes[0].ids, std::vector<long long>{5});
  EXPECT_EQ(changes[0].positions, std::vector<size_t>{4});

  queue.update(2, [](QueueItem& item) { item.status = ItemStatus::Failed; });
  queue.update(2,
               [](QueueItem& item) { item.status = ItemStatus::Failed; });  // no change, no event
  queue.update(77, [](QueueItem& item) { item.attempts = 3; });             // not queued
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].kind, Kind::updated);
  EXPECT_EQ(changes[1].ids, std::vector<long long>{2});
  EXPECT_EQ(changes[1].items[0].status, ItemStatus::Failed);

  // The first and the third of a, b, c, d: a stays, c moves above b.
  queue.move_up({1, 3});
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[2].kind, Kind::moved);
  // Identifier 3 goes from index 2 to index 1. The first row is already at the top, so it yields
  // no move.
  EXPECT_EQ(changes[2].moves, (std::vector<QueueMove>{{3, 2, 1}}));
  queue.move_up({});
  queue.move_down({1, 3, 2, 4, 5});  // the whole list: nothing moves
  queue.remove_ids({42});
  EXPECT_EQ(changes.size(), 3u);

  // The list is now a, c, b, d, e, which puts identifiers 1 and 4 at indexes 0 and 3, whatever
  // order they are asked for in.
  queue.remove_ids({4, 1});
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[3].kind, Kind::removed);
  EXPECT_EQ(changes[3].ids, (std::vector<long long>{1, 4}));  // in list order
  EXPECT_EQ(changes[3].positions, (std::vector<size_t>{0, 3}));

  EXPECT_EQ(queue.retry_failed(), 1);
  ASSERT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes[4].ids, std::vector<long long>{2});

  queue.clear();
  queue.clear();  // already empty
  ASSERT_EQ(changes.size(), 6u);
  EXPECT_EQ(changes[5].kind, Kind::reset);
  EXPECT_TRUE(changes[5].items.empty());
  EXPECT_EQ(ids_of(queue.snapshot()), std::vector<long long>{});
}

// Changes from many threads at once: the listener hears them one at a time, in the order they
// were made, so replaying them gives the final queue.
TEST(QueueChangeTest, ConcurrentChangesAreAnnouncedInTheirOrder) {
  QueueManager queue;
  // Mirror has no lock of its own: it relies on the queue calling the listener for one change at a
  // time.
  Mirror mirror;
  queue.subscribe([&](const QueueChange& change) { mirror.apply(change); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&queue, t] {
      for (int i = 0; i < 300; ++i) {
        const QueueItem item =
            queue.add_file("/t" + std::to_string(t) + "/" + std::to_string(i), "");
        queue.update(item.id, [](QueueItem& stored) { stored.attempts += 1; });
        if (i % 3 == 0) queue.move_up({item.id});
        // The preceding identifier may belong to another thread's item or be gone already, so
        // removals also hit items that other threads are still working on.
        if (i % 5 == 0) queue.remove_ids({item.id - 1});
        if (i % 7 == 0) queue.claim_next_pending();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mirror.rows, queue.snapshot());
}

TEST(QueueChangeTest, FeedDeliversOnTheUiThreadInOrderAndStopsWhenDestroyed) {
  test::RecordingHost host;
  UiTaskQueue ui(&host);
  QueueManager queue;
  Mirror mirror;
  std::vector<std::thread::id> threads_seen;
  auto feed = std::make_unique<QueueChangeFeed>(queue, ui, [&](const QueueChange& change) {
    threads_seen.push_back(std::this_thread::get_id());
    mirror.apply(change);
  });
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) queue.add_file("/w/" + std::to_string(i), "");
    queue.move_down({1, 2});
    queue.remove_ids({10, 20});
  });
  worker.join();  // the worker never waited for the UI thread
  EXPECT_TRUE(mirror.rows.empty());
  // Delivering this one directly would overtake the worker's events still waiting in the task
  // queue and break the sequence.
  queue.update(
      3, [](QueueItem& item) { item.status = ItemStatus::Done; });  // on the UI thread: posted too
  EXPECT_TRUE(mirror.rows.empty());
  ui.process_ui_tasks();
  EXPECT_EQ(mirror.rows, queue.snapshot());
  for (const auto& id : threads_seen) EXPECT_EQ(id, std::this_thread::get_id());

  queue.add_file("/late", "");
  // The event for "/late" is still waiting when the feed goes away. Running the tasks afterwards
  // must not reach the listener, so the mirror stays at 48 rows (50 added, 2 removed) while the
  // queue holds 49.
  feed.reset();
  const size_t before = mirror.rows.size();
  ui.process_ui_tasks();
  EXPECT_EQ(mirror.rows.size(), before);
}

}  // namespace
}  // namespace trevana
