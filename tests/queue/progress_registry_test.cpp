#include "queue/progress_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "app/encode_thread_context.h"
#include "app/host.h"
#include "app/ui_tasks.h"
#include "engine/run_flags.h"
#include "policy/formatting.h"
#include "queue/queue_model.h"
#include "support/recording_host.h"
#include "support/worker_thread.h"

namespace trevana {
namespace {

using namespace std::chrono_literals;

struct ProgressFixture : ::testing::Test {
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  QueueManager queue;
  RunFlags flags;
  ProgressRegistry registry{queue, flags};

  // Runs `fn` on a worker thread (as an encode job would) while this UI thread pumps the queue.
  void on_worker(const std::function<void()>& fn) { test::run_on_worker(ui, fn); }

  // One encode job's reports, left registered when its thread ends.
  void encode_reports(const std::string& path, std::optional<double> duration, double percent,
                      std::optional<double> speed) {
    on_worker([&] {
      registry.register_active_encode(path);
      registry.set_active_encode_duration(duration);
      registry.set_progress_state(percent, std::nullopt, speed);
    });
  }

  QueueItem add(const std::string& path, ItemStatus status, std::optional<double> duration) {
    QueueItem item;
    item.src_path = path;
    item.status = status;
    if (duration)
      item.src_info = QuickRecord::from_json({{"codec", "h264"}, {"duration", *duration}});
    return queue.add_item(item);
  }

  // What a window reading the registry on its timer would show now.
  ProgressSnapshot shown() const { return registry.progress_snapshot(); }
};

TEST(EtaTest, OneEncodeRemainingTime) {
  struct Case {
    double duration, percent, speed;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {600, 40, 2.0, 180.0},      {600, 0, 1.0, 600.0},        {600, 100, 2.0, 0.0},
      {600, 130, 2.0, 0.0},       {0, 40, 2.0, std::nullopt},  {-5, 40, 2.0, std::nullopt},
      {600, 40, 0, std::nullopt}, {600, 40, -1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressRegistry::estimate_encode_eta(c.duration, c.percent, c.speed), c.seconds)
        << c.duration << " " << c.percent << " " << c.speed;
  }
  EXPECT_EQ(format_eta(ProgressRegistry::estimate_encode_eta(600, 40, 2.0)), "03:00");
}

TEST(EtaTest, FormatRoundsHalfToEvenAndShowsHoursFromOneHourOn) {
  const std::pair<std::optional<double>, const char*> cases[] = {
      {std::nullopt, "--:--"}, {-1.0, "--:--"},   {NAN, "--:--"},      {0.0, "00:00"},
      {0.5, "00:00"},          {1.5, "00:02"},    {59.4, "00:59"},     {59.5, "01:00"},
      {180.0, "03:00"},        {3599.4, "59:59"}, {3599.5, "1:00:00"}, {3725.0, "1:02:05"},
      {360000.0, "100:00:00"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(format_eta(seconds), text) << (seconds ? *seconds : -999);
  }
}

TEST_F(ProgressFixture, RegistrationSetsTheThreadsSourceAndRedrawsEveryDisplay) {
  flags.queue_running = true;
  on_worker([&] {
    registry.register_active_encode("/videos/Movie.mkv");
    EXPECT_EQ(encode_thread_context().src_file, "/videos/Movie.mkv");
    registry.set_active_encode_duration(600.0);
    registry.set_progress_state(40.0, "40.0%", 2.0);
  });
  const auto active = registry.active_encodes();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active.at("/videos/Movie.mkv").progress, 40.0);
  EXPECT_EQ(active.at("/videos/Movie.mkv").speed, 2.0);
  EXPECT_EQ(active.at("/videos/Movie.mkv").duration, 600.0);

  EXPECT_EQ(shown().current_file_text, "Encoding: Movie.mkv");
  EXPECT_EQ(shown().file_progress, 40.0);
  EXPECT_EQ(shown().file_progress_label, "Total 2.0x  |  Avg 40.0%  |  Active ETA 03:00");
  EXPECT_EQ(shown().active_header, "Active encodes (1)");
  ASSERT_EQ(shown().active_rows.size(), 1u);
  const ActiveEncodeRow row = shown().active_rows[0];  // a copy: the snapshot is a temporary
  EXPECT_EQ(row.file_name, "Movie.mkv");
  EXPECT_EQ(row.speed_text, "2.0x");
  EXPECT_EQ(row.percent_text, "40.0%");
  EXPECT_EQ(row.eta_text, "ETA 03:00");

  on_worker([&] {
    EncodeThreadScope scope("/videos/Movie.mkv");
    registry.unregister_active_encode("/videos/Movie.mkv");
    EXPECT_FALSE(encode_thread_context().src_file);
  });
  EXPECT_TRUE(registry.active_encodes().empty());
  EXPECT_EQ(shown().current_file_text, "Done");  // between items of a running queue
  EXPECT_EQ(shown().file_progress, 0.0);
  EXPECT_EQ(shown().file_progress_label, "0.0%");
  EXPECT_EQ(shown().queue_progress_label, "0%");
  EXPECT_EQ(shown().active_header, "No active encodes");
  EXPECT_TRUE(shown().active_rows.empty());

  flags.queue_running = false;
  registry.render_active_encode_display();
  EXPECT_EQ(shown().current_file_text, "Ready");
}

TEST_F(ProgressFixture, TwoEncodesOneWithoutSpeedHaveNoActiveEta) {
  encode_reports("/b/beta.mp4", 600.0, 40.0, 2.0);
  encode_reports("/a/Alpha.mp4", 300.0, 20.0, std::nullopt);

  EXPECT_EQ(shown().current_file_text, "Encoding 2 files concurrently");
  EXPECT_EQ(shown().file_progress, 30.0);
  EXPECT_EQ(shown().file_progress_label, "Total 2.0x  |  Avg 30.0%  |  Active ETA --:--");
  EXPECT_EQ(shown().active_header, "Active encodes (2)");
  ASSERT_EQ(shown().active_rows.size(), 2u);
  // Sorted by file name without regard to case.
  EXPECT_EQ(shown().active_rows[0].file_name, "Alpha.mp4");
  EXPECT_EQ(shown().active_rows[0].eta_text, "ETA --:--");
  EXPECT_EQ(shown().active_rows[0].speed_text, "0.0x");
  EXPECT_EQ(shown().active_rows[1].file_name, "beta.mp4");
  EXPECT_EQ(shown().active_rows[1].eta_text, "ETA 03:00");

  // Once both have a speed the active ETA is the longer of the two.
  on_worker([&] {
    EncodeThreadScope scope("/a/Alpha.mp4");
    registry.set_progress_state(20.0, std::nullopt, 0.5);  // 300 × 0.8 ÷ 0.5 = 480 s
  });
  EXPECT_EQ(shown().file_progress_label, "Total 2.5x  |  Avg 30.0%  |  Active ETA 08:00");
}

TEST_F(ProgressFixture, QueueEstimateUsesTheAverageForUnknownDurations) {
  add("/v/running.mp4", ItemStatus::Running, 600.0);
  add("/v/done.mp4", ItemStatus::Done, 5000.0);  // finished items do not count
  add("/v/pending1.mp4", ItemStatus::Pending, 600.0);
  add("/v/pending2.mp4", ItemStatus::Pending, std::nullopt);
  encode_reports("/v/running.mp4", 600.0, 50.0, 3.0);

  const auto [seconds, approximate] = registry.estimate_remaining_queue_eta(3.0);
  ASSERT_TRUE(seconds);
  EXPECT_DOUBLE_EQ(*seconds, 500.0);  // (300 + 600 + 600) ÷ 3
  EXPECT_TRUE(approximate);
  EXPECT_EQ(shown().queue_progress_label, "25%  |  Queue ETA ~08:20");  // one of four done

  // Every duration known: exact.
  queue.update_first([](const QueueItem& i) { return i.src_path == "/v/pending2.mp4"; },
                     [](QueueItem& i) { i.src_info.set_duration(300.0); });
  const auto exact = registry.estimate_remaining_queue_eta(3.0);
  EXPECT_DOUBLE_EQ(exact.first.value_or(-1), 400.0);
  EXPECT_FALSE(exact.second);

  // While the total speed is still 0 there is no estimate, and it is not approximate.
  EXPECT_EQ(registry.estimate_remaining_queue_eta(0.0),
            (std::pair<std::optional<double>, bool>{std::nullopt, false}));
}

TEST_F(ProgressFixture, QueueEstimateWithoutAnyKnownDurationIsUnknownAndApproximate) {
  add("/v/a.mp4", ItemStatus::Running, std::nullopt);
  add("/v/b.mp4", ItemStatus::Pending, std::nullopt);
  encode_reports("/v/a.mp4", std::nullopt, 10.0, 1.5);
  EXPECT_EQ(registry.estimate_remaining_queue_eta(1.5),
            (std::pair<std::optional<double>, bool>{std::nullopt, true}));
  EXPECT_EQ(shown().queue_progress_label, "0%  |  Queue ETA ~--:--");

  // No speed yet: plain "--:--".
  on_worker([&] {
    EncodeThreadScope scope("/v/a.mp4");
    registry.set_progress_state(10.0, std::nullopt, 0.0);
  });
  EXPECT_EQ(shown().queue_progress_label, "0%  |  Queue ETA --:--");
}

TEST_F(ProgressFixture, RunningItemWithUnknownRegistryDurationCountsAsAverage) {
  add("/v/a.mp4", ItemStatus::Running, 200.0);
  add("/v/b.mp4", ItemStatus::Pending, 400.0);
  // Registered, but its duration probe has not answered yet (0 in the registry).
  on_worker([&] {
    registry.register_active_encode("/v/a.mp4");
    registry.set_progress_state(50.0, std::nullopt, 1.0);
  });
  const auto [seconds, approximate] = registry.estimate_remaining_queue_eta(1.0);
  EXPECT_DOUBLE_EQ(seconds.value_or(-1), 300.0 * 0.5 + 400.0);  // average of 200 and 400
  EXPECT_TRUE(approximate);
}

TEST_F(ProgressFixture, DurationGoesToTheRegistryAndTheFirstMatchingItem) {
  add("/v/same.mp4", ItemStatus::Running, std::nullopt);
  queue.update(1, [](QueueItem& i) {
    i.src_info = QuickRecord::from_json({{"codec", "hevc"}, {"width", 320}});
  });
  add("/v/same.mp4", ItemStatus::Pending, std::nullopt);

  // A thread that is not encoding changes nothing.
  on_worker([&] { registry.set_active_encode_duration(42.0); });
  EXPECT_EQ(queue.get(1)->src_info.to_json().count("duration"), 0u);

  on_worker([&] {
    registry.register_active_encode("/v/same.mp4");
    registry.set_active_encode_duration(std::nullopt);  // unknown: 0, queue untouched
  });
  EXPECT_EQ(registry.active_encodes().at("/v/same.mp4").duration, 0.0);
  EXPECT_EQ(queue.get(1)->src_info.to_json().count("duration"), 0u);

  on_worker([&] {
    EncodeThreadScope scope("/v/same.mp4");
    registry.set_active_encode_duration(61.5);
  });
  EXPECT_EQ(registry.active_encodes().at("/v/same.mp4").duration, 61.5);
  const nlohmann::ordered_json expected = {{"codec", "hevc"}, {"width", 320}, {"duration", 61.5}};
  EXPECT_EQ(queue.get(1)->src_info.to_json(), expected);
  EXPECT_TRUE(queue.get(2)->src_info.empty());
}

TEST_F(ProgressFixture, ProgressOutsideAnEncodeShowsUntilTheNextRedraw) {
  const auto before = registry.revision();
  on_worker([&] { registry.set_progress_state(12.0, "12.0%", 3.0); });
  EXPECT_GT(registry.revision(), before);
  EXPECT_EQ(shown().file_progress, 12.0);
  EXPECT_EQ(shown().file_progress_label, "12.0%");
  EXPECT_EQ(shown().current_file_text, "Ready");

  registry.set_progress_state(std::nullopt, "Preparing", std::nullopt);  // on the UI thread
  EXPECT_EQ(shown().file_progress_label, "Preparing");
  EXPECT_EQ(shown().file_progress, 12.0);  // a missing value leaves the bar as it was
  registry.set_current_file_text("Scanning folder");
  EXPECT_EQ(shown().current_file_text, "Scanning folder");
  EXPECT_TRUE(registry.active_encodes().empty());

  // On an encoding thread a speed without a value is not stored, and an unregistered source
  // gets no entry. The registration redraws: the texts set outside an encode give way.
  on_worker([&] {
    registry.register_active_encode("/v/x.mp4");
    registry.set_progress_state(std::nullopt, std::nullopt, 4.0);
    registry.set_current_file_text("ignored on an encoding thread");
  });
  EXPECT_EQ(registry.active_encodes().at("/v/x.mp4").speed, 0.0);
  EXPECT_EQ(shown().current_file_text, "Encoding: x.mp4");
  EXPECT_EQ(shown().file_progress_label, "Total 0.0x  |  Avg 0.0%  |  Active ETA --:--");
  on_worker([&] {
    EncodeThreadScope scope("/v/not-registered.mp4");
    registry.set_progress_state(50.0, std::nullopt, 1.0);
  });
  EXPECT_EQ(registry.active_encodes().count("/v/not-registered.mp4"), 0u);
}

// The queue bar counts every item that has reached an end, whatever the end, so a queue that
// finishes with failures or skips reads 100 %, and it follows the queue's own changes.
TEST_F(ProgressFixture, QueueBarCountsDoneSkippedAndFailedItemsAsFinished) {
  struct Case {
    std::vector<ItemStatus> statuses;
    double percent;
    const char* label;
  };
  const Case cases[] = {
      {{}, 0.0, "0%"},
      {{ItemStatus::Pending, ItemStatus::Running}, 0.0, "0%"},
      {{ItemStatus::Done, ItemStatus::Failed, ItemStatus::Skipped}, 100.0, "100%"},
      {{ItemStatus::Failed, ItemStatus::Pending, ItemStatus::Pending, ItemStatus::Pending},
       25.0,
       "25%"},
      {{ItemStatus::Done, ItemStatus::Skipped, ItemStatus::Running},
       200.0 / 3,
       "66%"},  // never rounded up
  };
  for (const Case& c : cases) {
    queue.clear();
    for (ItemStatus status : c.statuses) add("/v/x.mp4", status, 60.0);
    EXPECT_DOUBLE_EQ(shown().queue_progress, c.percent) << c.label;
    EXPECT_EQ(shown().queue_progress_label, c.label);
  }

  // A retried item is open again; Clear Queue leaves nothing done: each change is a new revision.
  const long long failed = add("/v/f.mp4", ItemStatus::Failed, 60.0).id;
  EXPECT_EQ(shown().queue_progress_label, "75%");
  auto before = registry.revision();
  queue.update(failed, [](QueueItem& i) { i.status = ItemStatus::Pending; });
  EXPECT_GT(registry.revision(), before);
  EXPECT_EQ(shown().queue_progress_label, "50%");
  before = registry.revision();
  queue.clear();
  EXPECT_GT(registry.revision(), before);
  EXPECT_EQ(shown().queue_progress, 0.0);
  EXPECT_EQ(shown().queue_progress_label, "0%");
}

// The queue's estimate spreads the combined speed over everything left; a slow encode that will
// outlast that figure sets the floor.
TEST_F(ProgressFixture, QueueEtaIsNeverBelowTheLongestActiveEta) {
  add("/v/slow.mp4", ItemStatus::Running, 600.0);
  add("/v/fast.mp4", ItemStatus::Running, 60.0);
  encode_reports("/v/slow.mp4", 600.0, 0.0, 0.5);  // 1200 s left
  encode_reports("/v/fast.mp4", 60.0, 0.0, 9.5);   // 6.3 s left
  // (600 + 60) ÷ 10 = 66 s by the combined speed alone.
  EXPECT_DOUBLE_EQ(registry.estimate_remaining_queue_eta(10.0).first.value_or(-1), 66.0);
  EXPECT_EQ(shown().file_progress_label, "Total 10.0x  |  Avg 0.0%  |  Active ETA 20:00");
  EXPECT_EQ(shown().queue_progress_label, "0%  |  Queue ETA 20:00");

  // One encode without a speed yet: the others still set the floor.
  add("/v/new.mp4", ItemStatus::Running, 60.0);
  encode_reports("/v/new.mp4", 60.0, 0.0, std::nullopt);
  EXPECT_EQ(shown().file_progress_label, "Total 10.0x  |  Avg 0.0%  |  Active ETA --:--");
  EXPECT_EQ(shown().queue_progress_label, "0%  |  Queue ETA 20:00");
}

TEST_F(ProgressFixture, PausedQueueSaysPaused) {
  flags.queue_running = true;
  encode_reports("/v/a.mp4", 100.0, 50.0, 1.0);
  EXPECT_EQ(shown().current_file_text, "Encoding: a.mp4");
  flags.paused = true;
  registry.render_active_encode_display();
  EXPECT_EQ(shown().current_file_text, "Paused");
  EXPECT_EQ(shown().file_progress, 50.0);  // the figures stay as they were
  on_worker([&] {
    EncodeThreadScope scope("/v/a.mp4");
    registry.unregister_active_encode("/v/a.mp4");
  });
  EXPECT_EQ(shown().current_file_text, "Paused");  // not "Done" between items
  flags.paused = false;
  registry.render_active_encode_display();
  EXPECT_EQ(shown().current_file_text, "Done");
  flags.queue_running = false;
  flags.paused = true;  // a stale flag of a stopped queue
  EXPECT_EQ(shown().current_file_text, "Ready");
}

// Encodes report without the window: nothing here waits for the UI thread, so reports made while
// the UI thread is busy elsewhere (or gone) return at once.
TEST_F(ProgressFixture, ReportsNeverWaitForTheUiThread) {
  std::thread encode([&] {
    registry.register_active_encode("/v/a.mp4");
    for (int i = 1; i <= 1000; ++i) registry.set_progress_state(i / 10.0, std::nullopt, 1.0);
  });
  encode.join();  // never drained: a waiting report would hang here
  EXPECT_EQ(shown().file_progress, 100.0);
  EXPECT_EQ(shown().queue_progress_label, "0%  |  Queue ETA 00:00");  // nothing queued
  EXPECT_EQ(ui.pending(), 0u);
}

}  // namespace
}  // namespace trevana
