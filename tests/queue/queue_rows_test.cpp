/*
 * Checks that row updates requested on a worker thread reach the window and the saved queue, and
 * that start-up rebuilds the application state from a queue file on disk. The first test drives
 * hand-wired queue objects while the test thread serves the UI tasks. The second writes a state
 * file below a temporary XDG_CONFIG_HOME and lets AppCore restore from it. Both compare what the
 * RecordingHost received with the queue, then read the JSON file back.
 */
#include "queue/queue_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/activity_log.h"
#include "core/app_core.h"
#include "app/platform.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/run_flags.h"
#include "engine/settings.h"
#include "queue/queue_state_file.h"
#include "support/recording_host.h"
#include "support/test_env.h"
#include "support/worker_thread.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::TempDir;

class QueueRowsTest : public ::testing::Test {
 protected:
  // Runs `fn` on a worker thread while this (the UI) thread runs its tasks.
  void on_worker(const std::function<void()>& fn) { test::run_on_worker(ui, fn); }

  // Declaration order matters here: members are built top to bottom and destroyed in reverse, so
  // each object must come after those passed to its constructor.
  TempDir dir;
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  Settings settings;
  RunFlags flags;
  QueueManager queue;
  QueueStateFile file{dir / "qor_video_encoder_queue.json", ui, logs, settings, flags, queue};
  QueueRows rows{ui, host, queue, file};
};

TEST_F(QueueRowsTest, RowUpdateFromAWorkerShowsTheCurrentItemAndSavesWhenAsked) {
  const long long a = queue.add_file("/a.mkv", "").id;
  const long long b = queue.add_file("/b.mkv", "").id;
  on_worker([&] {
    queue.update(a, [](QueueItem& item) { item.status = "running"; });
    rows.update_queue_row(a, /*save=*/false);
  });
  ASSERT_EQ(host.row_updates.size(), 1u);
  EXPECT_EQ(host.row_updates[0].status, "running");
  // With save=false the row is shown but nothing is written; the next call omits the argument and
  // is expected to save.
  EXPECT_EQ(file.save_count(), 0u);

  on_worker([&] {
    queue.update(b, [](QueueItem& item) { item.status = "done"; });
    rows.update_queue_row(b);
  });
  EXPECT_EQ(host.row_updates.back().id, b);
  EXPECT_EQ(file.save_count(), 1u);
  const auto saved = QueueStateFile::read_queue_state(file.path());
  // Index 1 is b, because the file keeps the order in which items were added.
  EXPECT_EQ(saved.items[1].status, "done");

  on_worker([&] { rows.update_queue_row(999, true); });  // removed meanwhile: no row, saved
  EXPECT_EQ(host.row_updates.size(), 2u);
  EXPECT_EQ(file.save_count(), 2u);

  rows.refresh_queue_rows();
  ASSERT_EQ(host.row_refreshes.size(), 1u);
  // A refresh hands over the whole list in one call, not one call per item.
  EXPECT_EQ(host.row_refreshes[0], queue.snapshot());
}

// Start-up: the window program restores the queue once its views exist.
TEST(QueueRestore, AppCoreRestoresRowsHistoryStatisticsAndDurations) {
  TempDir config;
  // Read before the override, so that the closing lines can tell an old value from a variable that
  // was not set.
  const auto saved_env = get_env("XDG_CONFIG_HOME");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  const fs::path state = config / "qor_encoder" / "qor_video_encoder_queue.json";
  fs::create_directories(state.parent_path());
  const std::string clip = path_to_utf8(test::media::sdr_h264_aac());
  // Each item takes a different path: the done one feeds history and statistics, the running one
  // must become failed, and the pending one names a real clip whose src_info has no duration, so
  // it gets scanned. The ids have gaps to show that they survive the restore.
  const json document = {
      {"version", 1},
      {"default_output", "/restored/out"},
      {"concurrent_encodes", 3},
      {"items",
       {{{"id", 5},
         {"src_path", "/films/done.mkv"},
         {"status", "done"},
         {"original_size", 2048},
         {"output_size", 1024},
         {"output_path", "/out/done.mp4"}},
        {{"id", 9}, {"src_path", "/films/was_running.mkv"}, {"status", "running"}},
        {{"id", 12},
         {"src_path", clip},
         {"status", "pending"},
         {"src_info", {{"codec", "h264"}}}}}}};
  test::write_file(state, document.dump(2));

  {
    // The inner block destroys core before the environment variable is put back; host is declared
    // first because core refers to it.
    test::RecordingHost host;
    AppCore core(host, {test::install_dir()});
    core.restore_queue();
    while (core.duration_scan->queue_duration_scan_running()) {
      core.ui.wait_and_process(std::chrono::milliseconds(5));
    }
    // One more pass runs tasks posted between the last wait and the end of the scan, so the host
    // has everything before the checks.
    core.ui.process_ui_tasks();

    EXPECT_TRUE(core.state_file->has_lock());
    EXPECT_EQ(core.settings.text("dest_folder"), "/restored/out");
    EXPECT_EQ(core.flags.concurrent_encode_limit.load(), 3);
    ASSERT_EQ(host.row_refreshes.size(), 1u);
    EXPECT_EQ(host.row_refreshes[0].size(), 3u);
    EXPECT_EQ(host.history, "done.mkv:\n  Size: 2.00 KB → 1.00 KB\n  Output: /out/done.mp4\n\n");
    EXPECT_TRUE(starts_with(host.statistics, "🗂️ Total Files Encoded: 1/3\n"))
        << host.statistics;
    auto logged = [&](const std::string& line) {
      return std::find(host.status_lines.begin(), host.status_lines.end(), line) !=
             host.status_lines.end();
    };
    EXPECT_TRUE(logged("↩️ Restored 3 queued item(s)."));
    EXPECT_TRUE(logged("⚠️ Marked 1 in-progress item(s) as failed after restart."));
    // Only the pending item counts: the done and failed ones have no duration either, yet are not
    // scanned.
    EXPECT_TRUE(logged("⏱️ Calculating durations for 1 queued video(s)..."));
    EXPECT_TRUE(logged("✅ Queue duration calculation finished."));
    // New ids continue after the highest restored one, 12 + 1 = 13, not after the item count,
    // which would give 4.
    EXPECT_EQ(core.queue.add_file("/new.mkv", "").id, 13);

    // The file now holds the normalised statuses and the scanned duration.
    const json on_disk = json::parse(test::read_file(state));
    EXPECT_EQ(on_disk["items"][1]["status"], "failed");
    EXPECT_EQ(on_disk["items"][1]["last_error"], "Interrupted because the app closed.");
    EXPECT_NEAR(on_disk["items"][2]["src_info"]["duration"].get<double>(), 2.0, 0.1);
  }
  if (saved_env) {
    ::setenv("XDG_CONFIG_HOME", saved_env->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace trevana
