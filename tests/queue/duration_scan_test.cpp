/*
 * Runs a DurationScan with the real ffprobe over a filled queue and checks which items it
 * measures, when it saves and what it logs. The scan hands its log lines, saves and redraws to the
 * UI thread, which here is the test thread, so a test has to serve the UI queue for the scan to
 * move on. The save callback also notes how many durations the queue held at that moment. The last
 * case destroys a scan without serving the queue at all.
 */
#include "queue/duration_scan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/media_probe.h"
#include "queue/queue_model.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using json = nlohmann::ordered_json;

class DurationScanTest : public ::testing::Test {
 protected:
  void run_scan_to_the_end() {
    scan.start_queue_duration_scan();
    while (scan.queue_duration_scan_running()) ui.wait_and_process(std::chrono::milliseconds(5));
  }

  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  QueueManager queue;
  MediaProber prober{logs, test::ffprobe_path()};
  int saves = 0;
  int redraws = 0;
  std::vector<size_t> known_at_save;  // durations known when each save ran
  // Declared last so that it is destroyed first, while the queue, prober, logs and counters its
  // callbacks use still exist.
  DurationScan scan{{ui, logs, queue, prober,
                     [this] {
                       ui.call_on_ui_thread([&] {
                         ++saves;
                         size_t known = 0;
                         for (const auto& item : queue.snapshot()) {
                           if (item.src_info.duration().value_or(0.0) > 0) ++known;
                         }
                         known_at_save.push_back(known);
                       });
                     },
                     [this] { ui.call_on_ui_thread([&] { ++redraws; }); }}};
};

TEST_F(DurationScanTest, SixtyItemsAreSavedAfterTheTwentyFifthAndFiftiethAndAtTheEnd) {
  const std::string clip = path_to_utf8(test::media::sdr_h264_aac());
  std::vector<long long> scanned;
  for (int i = 0; i < 60; ++i) {
    QueueItem item;
    item.src_path = clip;
    // A running item is scanned like the pending ones.
    item.status = i == 0 ? ItemStatus::Running : ItemStatus::Pending;
    // A stored duration of 0 counts as unknown. The codec comes first so that the key order can be
    // checked once the duration is filled in.
    item.src_info = QuickRecord::from_json(json::object({{"codec", "h264"}, {"duration", 0}}));
    scanned.push_back(queue.add_item(item).id);
  }
  // Not scanned: finished, already known, source missing.
  QueueItem done;
  done.src_path = clip;
  done.status = ItemStatus::Done;
  const long long done_id = queue.add_item(done).id;
  QueueItem known;
  known.src_path = clip;
  known.src_info = QuickRecord::from_json(json::object({{"duration", 7.5}}));
  const long long known_id = queue.add_item(known).id;
  queue.add_file("/nowhere/missing.mkv", "");

  run_scan_to_the_end();

  EXPECT_EQ(saves, 3);
  EXPECT_EQ(redraws, 3);
  // The extra one in each count is the 7.5 second item, known from the start; the finished and
  // missing ones hold no duration and add nothing.
  EXPECT_EQ(known_at_save, (std::vector<size_t>{25 + 1, 50 + 1, 60 + 1}));
  for (long long id : scanned) {
    const auto item = queue.get(id);
    EXPECT_EQ(item->src_info.to_json().begin().key(), "codec");  // the record keeps its key order
    EXPECT_NEAR(item->src_info.duration().value_or(0.0), 2.0, 0.1);
  }
  EXPECT_FALSE(queue.get(done_id)->src_info.to_json().contains("duration"));
  EXPECT_EQ(queue.get(known_id)->src_info.duration(), 7.5);
  EXPECT_EQ(host.status_lines,
            (std::vector<std::string>{"⏱️ Calculating durations for 60 queued video(s)...",
                                      "✅ Queue duration calculation finished."}));

  // Nothing left to scan: no second run.
  run_scan_to_the_end();
  EXPECT_EQ(saves, 3);
  EXPECT_EQ(host.status_lines.size(), 2u);
}

TEST_F(DurationScanTest, DestroyingAScanThatWaitsForTheUiThreadDoesNotHang) {
  const std::string clip = path_to_utf8(test::media::sdr_h264_aac());
  for (int i = 0; i < 3; ++i) queue.add_file(clip, "");
  auto local = std::make_unique<DurationScan>(DurationScanDependencies{
      ui, logs, queue, prober, [this] { ui.call_on_ui_thread([] {}); }, [] {}});
  local->start_queue_duration_scan();
  // Certain to hold, since the UI queue is not served between the start and this check.
  EXPECT_TRUE(local->queue_duration_scan_running());
  local.reset();  // its first log line waits for this thread, which is busy destroying it
  SUCCEED();
}

}  // namespace
}  // namespace trevana
