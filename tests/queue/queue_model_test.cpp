/*
 * Drives a bare QueueManager through adding, moving, claiming, retrying, updating and restoring
 * items, with no files, probes or encoder involved. Two helpers make list order readable: fill
 * adds one-letter paths and order_of joins them, so a move shows as "abcd" turning into "acbd".
 * Identifiers start at 1 in a new manager, which lets the tests name items by number. The last
 * test runs adders, claimers and a reader side by side: claim_next_pending hands out the work and
 * update records its outcome.
 */
#include "queue/queue_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace trevana {
namespace {

// Builds a queue of items named a, b, c ... (ids 1, 2, 3 ...).
void fill(QueueManager& queue, int count) {
  // The letter is 'a' plus the index, so names stay letters up to 26 items. Item i gets identifier
  // i + 1 only when the queue is new.
  for (int i = 0; i < count; ++i) queue.add_file(std::string(1, static_cast<char>('a' + i)), "");
}

// Joins the paths without a separator, which is unambiguous because fill gives each item a single
// character.
std::string order_of(const QueueManager& queue) {
  std::string order;
  for (const auto& item : queue.snapshot()) order += item.src_path;
  return order;
}

TEST(QueueModelTest, AddedItemsGetConsecutiveIdentifiersAndDefaults) {
  QueueManager queue;
  const QueueItem first = queue.add_file("/videos/a.mp4", "");
  const QueueItem second = queue.add_file("/videos/b.mp4", "/out");
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(second.id, 2);
  EXPECT_EQ(second.dest_folder, "/out");
  EXPECT_EQ(first.status, ItemStatus::Pending);
  EXPECT_EQ(first.attempts, 0);
  EXPECT_FALSE(first.last_error);
  EXPECT_FALSE(first.output_path);
  EXPECT_EQ(first.source_root, "");
  EXPECT_EQ(first.original_size, 0);
  EXPECT_FALSE(first.force_run_once);
  EXPECT_TRUE(first.src_info.empty());
  EXPECT_EQ(*first.plan, ItemPlan());
  EXPECT_EQ(queue.snapshot(), (std::vector<QueueItem>{first, second}));

  // A prepared item arrives whole, under the queue's own next identifier.
  QueueItem prepared;
  // This value must be ignored: two items exist already, so the stored item gets 3, not 99.
  prepared.id = 99;
  prepared.src_path = "/videos/c.mp4";
  prepared.plan = ItemPlan::from_json({{"crf", 22}});
  const QueueItem third = queue.add_item(prepared);
  EXPECT_EQ(third.id, 3);
  EXPECT_EQ(queue.get(3)->plan, prepared.plan);

  // Counters belong to their manager.
  QueueManager other;
  // A counter shared between managers would give 4 here.
  EXPECT_EQ(other.add_file("x", "").id, 1);
}

TEST(QueueModelTest, MovesRemovesAndClear) {
  struct Case {
    const char* what;
    int count;
    std::vector<long long> selected;
    bool up;
    const char* order;
  };
  // Selected items move one place and keep their order among themselves; one already at the edge
  // stays there. Moving {1, 3} up in abcd leaves a at the top and lets c pass b, giving acbd.
  // Moving {2, 4} down leaves d at the bottom and lets b pass c, also acbd.
  const Case cases[] = {
      {"first and third of four up", 4, {1, 3}, true, "acbd"},
      {"block of two in the middle down", 4, {2, 3}, false, "adbc"},
      {"block of two in the middle up", 4, {2, 3}, true, "bcad"},
      {"block at the top up", 4, {1, 2}, true, "abcd"},
      {"block at the bottom down", 4, {3, 4}, false, "abcd"},
      {"last and second down", 4, {2, 4}, false, "acbd"},
      {"empty selection up", 4, {}, true, "abcd"},
      {"empty selection down", 4, {}, false, "abcd"},
      {"whole list up", 3, {1, 2, 3}, true, "abc"},
      {"whole list down", 3, {1, 2, 3}, false, "abc"},
      {"unknown identifiers", 3, {7, 8}, true, "abc"},
      {"single item down", 1, {1}, false, "a"},
  };
  for (const auto& c : cases) {
    QueueManager queue;
    fill(queue, c.count);
    if (c.up)
      queue.move_up(c.selected);
    else
      queue.move_down(c.selected);
    EXPECT_EQ(order_of(queue), c.order) << c.what;
  }

  QueueManager queue;
  fill(queue, 4);
  queue.remove_ids({9, 10});
  EXPECT_EQ(order_of(queue), "abcd");
  // The unknown 42 is passed over without stopping the removal of 1 and 3.
  queue.remove_ids({1, 3, 42});
  EXPECT_EQ(order_of(queue), "bd");
  queue.clear();
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(queue.add_file("e", "").id, 5);  // identifiers are never reused
}

TEST(QueueModelTest, PendingItemsRunInListOrderAndClaimsMarkThemRunning) {
  QueueManager queue;
  fill(queue, 3);
  queue.update(1, [](QueueItem& item) { item.status = ItemStatus::Done; });
  EXPECT_EQ(queue.next_pending_in_order()->id, 2);
  // Force-run marks and attempts do not change the order.
  queue.update(3, [](QueueItem& item) {
    item.force_run_once = true;
    item.attempts = 0;
  });
  // Five earlier attempts make the count visible: the claim below must turn 5 into 6.
  queue.update(2, [](QueueItem& item) { item.attempts = 5; });

  // A claim picks the item, sets it Running and counts the attempt in one call. The returned copy
  // already shows the new state, and the stored item must agree with it.
  const auto claimed = queue.claim_next_pending();
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->id, 2);
  EXPECT_EQ(claimed->status, ItemStatus::Running);
  EXPECT_EQ(claimed->attempts, 6);
  EXPECT_EQ(queue.get(2)->status, ItemStatus::Running);
  EXPECT_EQ(queue.next_pending_in_order()->id, 3);
  EXPECT_EQ(queue.claim_next_pending()->id, 3);
  // Item 1 is Done and items 2 and 3 are Running, so nothing is left to claim.
  EXPECT_FALSE(queue.claim_next_pending());
  EXPECT_FALSE(queue.next_pending_in_order());
}

TEST(QueueModelTest, RetryFailedResetsOnlyFailedItems) {
  QueueManager queue;
  fill(queue, 3);
  queue.update(1, [](QueueItem& item) {
    item.status = ItemStatus::Failed;
    item.attempts = 3;
    item.last_error = "Encoder failed";
  });
  queue.update(2, [](QueueItem& item) {
    item.status = ItemStatus::Done;
    item.attempts = 1;
    item.output_path = "/out/b.mp4";
  });
  // The result is the number of items reset: 1 here, as the Done item keeps its status and its
  // attempt count.
  EXPECT_EQ(queue.retry_failed(), 1);
  const auto items = queue.snapshot();
  EXPECT_EQ(items[0].status, ItemStatus::Pending);
  EXPECT_EQ(items[0].attempts, 0);
  EXPECT_FALSE(items[0].last_error);
  EXPECT_EQ(items[1].status, ItemStatus::Done);
  EXPECT_EQ(items[1].attempts, 1);
}

TEST(QueueModelTest, UpdatesChangeOneItemAndKeepItsIdentifier) {
  QueueManager queue;
  fill(queue, 2);
  // An unknown identifier makes update return false.
  EXPECT_FALSE(queue.update(7, [](QueueItem& item) { item.status = ItemStatus::Done; }));
  EXPECT_TRUE(queue.update(2, [](QueueItem& item) {
    item.id = 1;  // not possible: the identifier stays
    item.src_info.set_duration(12.5);
  }));
  // Had the callback's identifier been kept, both items would be number 1 and this lookup would
  // find nothing.
  EXPECT_EQ(queue.get(2)->src_info.duration(), 12.5);
  EXPECT_TRUE(queue.get(1)->src_info.empty());

  // Copies share the probe record and the plan; changing one side never shows on the other.
  const auto before = queue.snapshot();
  queue.update(2, [](QueueItem& item) { item.src_info.set_duration(99.0); });
  EXPECT_EQ(before[1].src_info.duration(), 12.5);
  QueueItem copy = *queue.get(2);
  copy.src_info.set_duration(1.0);
  EXPECT_EQ(queue.get(2)->src_info.duration(), 99.0);
  EXPECT_TRUE(queue.update_first([](const QueueItem& item) { return item.src_path == "b"; },
                                 [](QueueItem& item) { item.output_size = 7; }));
  EXPECT_EQ(queue.get(2)->output_size, 7);
}

TEST(QueueModelTest, RestoreReplacesTheListAndMovesTheCounterPastIt) {
  QueueManager queue;
  std::vector<QueueItem> restored(3);
  restored[0].id = 41;
  restored[1].id = 7;
  restored[2].id = 12;
  // The result counts the identifiers that had to be replaced. These three are distinct and not
  // zero, so it is 0 and their unsorted order does no harm.
  EXPECT_EQ(queue.replace_all(restored), 0);
  queue.reset_id_counter(42);
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.add_file("new", "").id, 42);

  // A counter set below the list cannot hand out an identifier that is still in use.
  queue.reset_id_counter(5);
  // The highest identifier in use is 42 by now, so the next is 43 and not 5.
  EXPECT_EQ(queue.add_file("newer", "").id, 43);

  // Missing (0) and repeated identifiers of a damaged file get fresh ones above all others.
  QueueManager damaged;
  std::vector<QueueItem> items(4);
  items[0].id = 3;
  items[1].id = 3;
  items[2].id = 0;
  items[3].id = 5;
  // The first 3 and the 5 are kept. The highest is 5, so the second 3 becomes 6 and the 0 becomes
  // 7, each in its old place, and the next added item gets 8.
  EXPECT_EQ(damaged.replace_all(items), 2);
  std::vector<long long> ids;
  for (const auto& item : damaged.snapshot()) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<long long>{3, 6, 7, 5}));
  EXPECT_EQ(damaged.add_file("x", "").id, 8);
}

TEST(QueueModelTest, ConcurrentAddsUpdatesAndClaimsLoseNothingAndClaimNothingTwice) {
  QueueManager queue;
  constexpr int ADDERS = 3;
  constexpr int PER_ADDER = 300;
  std::atomic<bool> adding_done{false};
  std::atomic<int> adders_left{ADDERS};
  std::mutex claimed_mutex;
  // A multiset keeps repeated identifiers, so an item claimed twice still shows after the run.
  std::multiset<long long> claimed;
  std::atomic<bool> inconsistent{false};

  std::vector<std::thread> threads;
  for (int a = 0; a < ADDERS; ++a) {
    threads.emplace_back([&, a] {
      for (int i = 0; i < PER_ADDER; ++i) {
        QueueItem item;
        item.src_path = "/src/" + std::to_string(a) + "/" + std::to_string(i);
        item.plan = ItemPlan::from_json({{"max_retries", 2}});
        queue.add_item(item);
      }
      // The atomic decrement lets exactly one adder see zero, and it does so after its own last
      // add.
      if (--adders_left == 0) adding_done = true;
    });
  }
  for (int c = 0; c < 3; ++c) {
    threads.emplace_back([&] {
      for (;;) {
        auto item = queue.claim_next_pending();
        if (!item) {
          // The flag must be read before the queue. Once it is true no more items can arrive, so
          // an empty queue is final; in the other order an item could slip in between the two
          // reads and be left behind.
          if (adding_done && !queue.next_pending_in_order()) return;
          std::this_thread::yield();
          continue;
        }
        {
          std::lock_guard lock(claimed_mutex);
          claimed.insert(item->id);
        }
        // The worker writes the outcome fields of its own item.
        queue.update(item->id, [](QueueItem& own) {
          own.src_info.set_duration(1.0);
          own.output_size = 100;
          own.status = ItemStatus::Done;
        });
      }
    });
  }
  threads.emplace_back([&] {
    while (!adding_done || queue.next_pending_in_order()) {
      // Every snapshot is a consistent list: unique identifiers, no half-written item.
      std::set<long long> ids;
      for (const auto& item : queue.snapshot()) {
        // insert reports false when the identifier was already in this snapshot.
        if (!ids.insert(item.id).second) inconsistent = true;
        // Size and status are written in one update call, so Done with another size would mean a
        // snapshot caught the update halfway.
        if (item.status == ItemStatus::Done && item.output_size != 100) inconsistent = true;
        if (!item.plan->max_retries) inconsistent = true;
      }
    }
  });
  // All threads must have ended before claimed is read below without its lock.
  for (auto& t : threads) t.join();

  const auto items = queue.snapshot();
  EXPECT_FALSE(inconsistent);
  ASSERT_EQ(items.size(), static_cast<size_t>(ADDERS * PER_ADDER));
  EXPECT_EQ(claimed.size(), items.size());
  std::set<long long> unique(claimed.begin(), claimed.end());
  EXPECT_EQ(unique.size(), claimed.size()) << "an item was claimed twice";
  for (const auto& item : items) {
    EXPECT_EQ(item.status, ItemStatus::Done);
    // One attempt each: a second claim would have counted another.
    EXPECT_EQ(item.attempts, 1);
  }
  // Each adder's items stay in the order it added them.
  std::map<std::string, int> last_index;
  for (const auto& item : items) {
    // "/src/2/17" splits into the adder "/src/2" and the index 17.
    const auto slash = item.src_path.rfind('/');
    const std::string adder = item.src_path.substr(0, slash);
    const int index = std::stoi(item.src_path.substr(slash + 1));
    // Without this check the lookup would create an entry of 0, and an adder's first item, index
    // 0, would fail the comparison.
    if (last_index.count(adder)) {
      EXPECT_GT(index, last_index[adder]);
    }
    last_index[adder] = index;
  }
}

}  // namespace
}  // namespace trevana
