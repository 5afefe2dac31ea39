/*
 * Checks the history text and the statistics view in the two ways they come about: rebuilt from
 * the whole queue, or extended by one block when a single file is recorded. Both end up as plain
 * strings in the recording host, while the running totals sit in the statistics object the fixture
 * shares with HistoryStats. Recording probes the files unless the caller hands in records, and
 * takes the plan as an argument. Some tests call from a worker and others from the UI thread.
 */
#include "queue/history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/encode_plan.h"
#include "engine/media_probe.h"
#include "engine/queue_statistics.h"
#include "engine/settings.h"
#include "policy/formatting.h"
#include "queue/queue_model.h"
#include "support/recording_host.h"
#include "support/test_env.h"
#include "support/worker_thread.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::TempDir;

class HistoryTest : public ::testing::Test {
 protected:
  // Runs `fn` on a worker thread while this (the UI) thread runs its tasks.
  void on_worker(const std::function<void()>& fn) { test::run_on_worker(ui, fn); }
  // The plan an item was encoded with, from its stored form.
  static EncodePlan plan(const json& stored) { return EncodePlan::from_json(stored); }

  // Sizes of 0 stand for sizes not measured yet, which a rebuild looks up from the files. The
  // returned item carries the id the queue gave it, for looking the stored item up again.
  QueueItem done_item(const std::string& src, long long original, long long output,
                      std::optional<std::string> output_path) {
    QueueItem item;
    item.src_path = src;
    item.status = ItemStatus::Done;
    item.original_size = original;
    item.output_size = output;
    item.output_path = std::move(output_path);
    return queue.add_item(item);
  }

  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  Settings settings;
  QueueStatistics statistics;
  QueueManager queue;
  MediaProber prober{logs, test::ffprobe_path()};
  int saves = 0;
  // The save has to arrive on the UI thread even when the rebuild itself runs on a worker, as in
  // the first test.
  HistoryStats history{{ui, host, logs, statistics, queue, prober, [this] {
                          EXPECT_TRUE(ui.on_ui_thread());
                          ++saves;
                        }}};
  TempDir dir;
};

TEST_F(HistoryTest, RebuildCountsTheQueueAndFillsMissingSizesFromTheFiles) {
  test::write_file(dir / "b.mkv", std::string(2048, 'x'));
  test::write_file(dir / "b.mp4", std::string(1024, 'y'));
  done_item("/films/a.mkv", 1048576, 524288, "/out/a.mp4");
  const long long b = done_item(path_to_utf8(dir / "b.mkv"), 0, 0, path_to_utf8(dir / "b.mp4")).id;
  done_item("/gone/c.mkv", 0, 0, std::nullopt);  // source deleted since: adds 0
  for (int i = 0; i < 2; ++i) {
    QueueItem skipped;
    skipped.src_path = "/films/s" + std::to_string(i) + ".mkv";
    skipped.status = ItemStatus::Skipped;
    queue.add_item(skipped);
  }
  // Pending files get no history block but count in the totals: 3 done, 2 skipped and 5 pending
  // make 10 videos.
  for (int i = 0; i < 5; ++i) queue.add_file("/films/p" + std::to_string(i) + ".mkv", "");

  on_worker([&] { history.restore_queue_history_and_stats(); });

  // Blocks follow the queue order, and the last one has no Output line because its item has no
  // output path.
  EXPECT_EQ(host.history,
            "a.mkv:\n  Size: 1.00 MB → 512.00 KB\n  Output: /out/a.mp4\n\n"
            "b.mkv:\n  Size: 2.00 KB → 1.00 KB\n  Output: " +
                path_to_utf8(dir / "b.mp4") +
                "\n\n"
                "c.mkv:\n  Size: 0.00 B → 0.00 B\n\n");
  // The 8 is the 10 videos less the 2 skipped. The originals add up to 1050624 bytes, shown as
  // 1.00 MB, and the outputs to 525312, which is 513.00 KB and exactly half, so the savings show
  // the same figure and 50.00%.
  EXPECT_EQ(host.statistics,
            "🗂️ Total Files Encoded: 3/8\n"
            "⏭️ Total Skipped Files: 2\n"
            "💾 Total Original Size: 1.00 MB\n"
            "📦 Total Final Size: 513.00 KB\n"
            "✅ Total Savings: 513.00 KB (50.00%)\n");
  EXPECT_EQ(statistics.total_videos, 10);
  EXPECT_EQ(statistics.completed_videos, 3);
  EXPECT_EQ(statistics.skipped_files, 2);
  EXPECT_EQ(statistics.original_size_total, 1048576 + 2048);
  EXPECT_EQ(statistics.final_size_total, 524288 + 1024);
  // The measured sizes are kept on the item for the next save.
  EXPECT_EQ(queue.get(b)->original_size, 2048);
  EXPECT_EQ(queue.get(b)->output_size, 1024);
  EXPECT_EQ(saves, 1);
}

TEST_F(HistoryTest, RebuildOfAQueueWithoutDoneItemsShowsThePlaceholder) {
  // A leftover total from before the rebuild, which has to be reset rather than added to.
  statistics.skipped_size_total = 99;
  history.restore_queue_history_and_stats();
  EXPECT_EQ(host.history, "History appears after the first conversion.\n");
  // The first entry takes the placeholder's place; the next ones follow it.
  on_worker([&] { logs.append_history_text("a.mp4: ⏭ Skipped (already HEVC)\n"); });
  on_worker([&] { logs.append_history_text("b.mp4: ⏭ Skipped (already HEVC)\n"); });
  EXPECT_EQ(host.history, "a.mp4: ⏭ Skipped (already HEVC)\nb.mp4: ⏭ Skipped (already HEVC)\n");
  EXPECT_EQ(statistics.skipped_size_total, 0);
  // With no original bytes the percentage has nothing to divide by and is shown as 0.00%.
  EXPECT_EQ(host.statistics,
            "🗂️ Total Files Encoded: 0/0\n⏭️ Total Skipped Files: 0\n"
            "💾 Total Original Size: 0.00 B\n📦 Total Final Size: 0.00 B\n"
            "✅ Total Savings: 0.00 B (0.00%)\n");
}

TEST_F(HistoryTest, OutputsLargerThanSourcesShowNegativeSavings) {
  // The text depends on the totals alone, so the queue stays empty. Savings are original less
  // final: 1048576 - 2621440 = -1572864 bytes, or -1.50 MB, which is -150 % of the original.
  HistoryStats::Totals totals;
  totals.total_videos = 2;
  totals.completed_videos = 2;
  totals.original_size_total = 1048576;
  totals.final_size_total = 2621440;
  EXPECT_EQ(HistoryStats::statistics_text(totals),
            "🗂️ Total Files Encoded: 2/2\n⏭️ Total Skipped Files: 0\n"
            "💾 Total Original Size: 1.00 MB\n📦 Total Final Size: 2.50 MB\n"
            "✅ Total Savings: -1.50 MB (-150.00%)\n");
}

TEST_F(HistoryTest, ContainerNamesAreShortened) {
  // ffprobe may report a comma-separated list of names for one format. A name standing alone is
  // not treated like the list it appears in: webm and 3gp stay as they are, while their lists
  // become mkv and mp4. Names without an alias, Unknown included, pass through.
  const std::pair<const char*, const char*> cases[] = {{"mov,mp4,m4a,3gp,3g2,mj2", "mp4"},
                                                       {"matroska,webm", "mkv"},
                                                       {"mpegts", "ts"},
                                                       {"mpegvideo", "mpg"},
                                                       {"webm", "webm"},
                                                       {"avi", "avi"},
                                                       {"flv", "flv"},
                                                       {"3gp", "3gp"},
                                                       {"wmv", "wmv"},
                                                       {"ogg", "ogg"},
                                                       {"Unknown", "Unknown"}};
  for (const auto& [name, alias] : cases) {
    EXPECT_EQ(HistoryStats::container_alias(name), alias) << name;
  }
}

// A finished file recorded from a worker: sizes, then the output's probe lines from the real
// ffprobe, then the statistics view.
TEST_F(HistoryTest, FinishedFileAppendsItsBlockFromAWorker) {
  const fs::path source = test::media::sdr_h264_aac();
  const fs::path output = dir / "out.mkv";
  // Copying the video and dropping the audio keeps codec and resolution equal on both sides and
  // gives the block its Audio: Removed line, although the plan does not ask for removal.
  ASSERT_TRUE(
      test::run_ffmpeg({"-i", path_to_utf8(source), "-c:v", "copy", "-an", path_to_utf8(output)}));
  const auto src_size = static_cast<long long>(fs::file_size(source));
  const auto out_size = static_cast<long long>(fs::file_size(output));
  statistics.total_videos = 4;
  statistics.completed_videos = 1;  // counted by the runner before recording

  on_worker([&] {
    history.record_history_and_stats(path_to_utf8(source), path_to_utf8(output), src_size,
                                     plan({{"output_format", "mkv"}}));
  });

  // The expected text stops at the bitrate, whose figures depend on the clip; the checks after it
  // cover the rest.
  const std::string head = source.filename().string() +
                           ":\n  Size: " + format_size(static_cast<double>(src_size)) + " → " +
                           format_size(static_cast<double>(out_size)) +
                           "\n  Format: mp4 → mkv\n  Codec: h264 → h264\n"
                           "  Resolution: 320x240 → 320x240\n  Bitrate: ";
  ASSERT_TRUE(starts_with(host.history, head)) << host.history;
  EXPECT_TRUE(ends_with(host.history, " kbps\n  Audio: Removed\n  Subtitles: None\n\n"))
      << host.history;
  EXPECT_FALSE(contains(host.history, "Unknown")) << host.history;
  EXPECT_EQ(statistics.original_size_total, src_size);
  EXPECT_EQ(statistics.final_size_total, out_size);
  // Recording leaves the completed count alone, so the 1 set above is still 1; nothing was
  // skipped, so the 4 is shown in full.
  EXPECT_TRUE(starts_with(host.statistics, "🗂️ Total Files Encoded: 1/4\n"));
}

TEST_F(HistoryTest, AudioAndSubtitlesOfTheOutputAreListed) {
  const fs::path output = test::media::subtitles_chapters_mkv();
  settings.at("remove_audio").set(true);  // the settings of the moment play no part
  history.record_history_and_stats(path_to_utf8(test::media::sdr_h264_aac()), path_to_utf8(output),
                                   1000, plan({{"output_format", "mkv"}}));
  EXPECT_TRUE(contains(host.history, "\n  Audio: aac @ ")) << host.history;
  EXPECT_TRUE(contains(host.history, " 1ch\n  Subtitles: 2 stream(s) [eng, fre]\n\n"))
      << host.history;

  host.history.clear();
  history.record_history_and_stats(path_to_utf8(test::media::sdr_h264_aac()), path_to_utf8(output),
                                   1000, plan({{"output_format", "mkv"}, {"remove_audio", true}}));
  // This output still has the audio stream listed above; the plan's remove_audio alone decides the
  // line here.
  EXPECT_TRUE(contains(host.history, "\n  Audio: Removed\n  Subtitles: 2 stream(s)"));

  // An audio-only plan keeps the source's container, whatever its output format says.
  host.history.clear();
  history.record_history_and_stats("/films/clip.MKV", path_to_utf8(output), 1000,
                                   plan({{"output_format", "mp4"}, {"audio_only", true}}));
  EXPECT_TRUE(contains(host.history, " → MKV\n")) << host.history;
}

// The runner passes the records it already has (no ffprobe runs again) and the verification.
TEST_F(HistoryTest, GivenRecordsAreUsedAndTheVerificationEndsTheBlock) {
  // A shorter list than the one in the alias test, yet still shown as mp4. Bitrates are in bits
  // per second and divided by 1000: 2000000 becomes 2000 kbps.
  const ProbeRecord source_record = ProbeRecord::from_json({{"format", "mov,mp4,m4a"},
                                                            {"codec", "h264"},
                                                            {"width", 640},
                                                            {"height", 360},
                                                            {"bitrate", 2000000}});
  const json output_probe = json::parse(R"({"streams": [
      {"codec_type": "video", "codec_name": "hevc", "width": 640, "height": 360,
       "bit_rate": "900000"}], "format": {"format_name": "matroska,webm"}})");
  // Neither path exists, so the details can only come from the two records. The source size is the
  // 1024 passed in, while the output's is read from the file and shows as 0.00 B.
  history.record_history_and_stats("/gone/a.mp4", "/gone/a.mkv", 1024,
                                   plan({{"output_format", "mkv"}}), &source_record, &output_probe,
                                   std::string("not verified: no video stream"));
  EXPECT_EQ(
      host.history,
      "a.mp4:\n  Size: 1.00 KB → 0.00 B\n  Format: mp4 → mkv\n  Codec: h264 → hevc\n"
      "  Resolution: 640x360 → 640x360\n  Bitrate: 2000 kbps → 900 kbps\n"
      "  Audio: Removed\n  Subtitles: None\n  Verification: not verified: no video stream\n\n");
}

TEST_F(HistoryTest, OutputThatCannotBeProbedShowsTheFailure) {
  const fs::path output = test::media::not_media();
  history.record_history_and_stats("/gone/source.mkv", path_to_utf8(output), 2048,
                                   plan(json::object()));
  // The Size line survives a failed probe, since it needs only the size passed in and the file
  // system. The failure message takes the place of the format, codec and stream lines.
  EXPECT_EQ(host.history, "source.mkv:\n  Size: 2.00 KB → " +
                              format_size(static_cast<double>(fs::file_size(output))) +
                              "\n⚠️ Failed to probe output file: ffprobe could not read " +
                              path_to_utf8(output) + "\n\n");
}

}  // namespace
}  // namespace trevana
