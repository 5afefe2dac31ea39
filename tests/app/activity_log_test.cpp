/*
 * Drives the activity log against a recording host and a UI task queue that the tests pump
 * themselves, checking what reaches the console, the debug view, the status view and the history.
 * Status and history text written on a worker thread waits in the queue and shows up in the host
 * once the UI thread processes it. Tests therefore either pump while the worker runs or join the
 * worker first and drain once. Repeated FFmpeg messages are counted per category and per source
 * file, and the source comes from the EncodeThreadScope alive on the logging thread.
 */
#include "app/activity_log.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <tuple>

#include "app/encode_thread_context.h"
#include "app/ui_tasks.h"
#include "support/recording_host.h"
#include "support/worker_thread.h"

namespace trevana {
namespace {

using namespace std::chrono_literals;

// The member order matters: the queue points to the host and the log refers to both, so the host
// is built first and destroyed last.
struct LogFixture : ::testing::Test {
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};

  // Runs `fn` on a worker thread while this (UI) thread pumps the task queue.
  void on_worker(const std::function<void()>& fn) { test::run_on_worker(ui, fn); }
};

TEST_F(LogFixture, StatisticsLinesVanishEverywhere) {
  // A line is dropped when a number follows "frame=", with or without blanks around it. Blanks
  // alone, "N/A" and the longer word "framerate=" do not match.
  const std::pair<const char*, bool> cases[] = {
      {"frame=  120 fps= 30 q=28.0 size=   512kB time=00:00:04.00", true},
      {"   frame=1 fps=0.0", true},
      {"frame=    \t", false},
      {"frame=N/A", false},
      {"framerate=25", false},
      {"Output #0, mp4", false},
  };
  for (const auto& [line, dropped] : cases) EXPECT_EQ(is_ffmpeg_stats_line(line), dropped) << line;

  logs.debug("frame=  120 fps= 30 q=28.0");
  logs.debug("Stream mapping:");
  EXPECT_EQ(host.console_snapshot(), std::vector<std::string>{"Stream mapping:"});
  EXPECT_EQ(host.debug_lines, std::vector<std::string>{"Stream mapping:"});
}

TEST_F(LogFixture, RepeatCategories) {
  // The second value is the wording later used in the summary line; an empty one means the line
  // belongs to no repeat category and is not summarised.
  const std::pair<const char*, const char*> cases[] = {
      {"[h264 @ 0x55] error while decoding MB 12 3", "damaged H.264 frame warnings"},
      {"[h264 @ 0x1] concealing 200 DC, 200 AC, 200 MV errors in P frame",
       "damaged H.264 frame warnings"},
      {"corrupt decoded frame in stream 0 (decode)", "damaged H.264 frame warnings"},
      {"reference picture missing during reorder", ""},  // no h264/decode/errors-in-frame marker
      {"    Last message repeated 3 times", "FFmpeg repeated-message notices"},
      {"[hevc @ 0x2] Late SEI is not implemented.", "Late SEI warnings"},
      {"Stream #0:0: Video: h264", ""},
  };
  for (const auto& [line, category] : cases)
    EXPECT_EQ(debug_repeat_category(line), category) << line;
}

TEST_F(LogFixture, RepeatedDecoderNoiseIsSummarisedPerSource) {
  on_worker([&] {
    EncodeThreadScope scope("/videos/Holiday Film.mkv");
    // The first message passes unchanged, then only every hundredth one produces a line. 250
    // messages thus give three lines: the original, the summary at 100 and the summary at 200; the
    // last 50 stay silent.
    for (int i = 0; i < 250; ++i) logs.debug("[h264 @ 0x5] corrupt decoded frame in stream 0");
  });
  const std::vector<std::string> expected = {
      "[h264 @ 0x5] corrupt decoded frame in stream 0",
      "⚠️ Holiday Film.mkv: 100 repeated damaged H.264 frame warnings (FFmpeg is continuing "
      "with "
      "concealment).",
      "⚠️ Holiday Film.mkv: 200 repeated damaged H.264 frame warnings (FFmpeg is continuing "
      "with "
      "concealment).",
  };
  EXPECT_EQ(host.debug_lines, expected);
  EXPECT_EQ(host.console_snapshot(), expected);
}

TEST_F(LogFixture, TwoEncodesAreCountedApartAndCountsUseThousandsSeparators) {
  auto noisy = [&](const std::string& src, int n) {
    // The returned job copies src and n because the parameters of noisy are gone by the time the
    // thread runs it.
    return [&, src, n] {
      EncodeThreadScope scope(src);
      for (int i = 0; i < n; ++i) logs.filter_debug_message("Last message repeated 1 times");
    };
  };
  std::thread a(noisy("/a/one.mp4", 150)), b(noisy("/b/two.mp4", 150));
  a.join();
  b.join();
  // 150 lines from each: each source reached 100 on its own, neither reached 200.
  std::optional<std::string> next;
  {
    // Entering a scope for the same path continues the count left by the finished thread: 150 + 50
    // = 200, so the fiftieth call returns the summary. The count belongs to the source, not to the
    // thread.
    EncodeThreadScope scope("/a/one.mp4");
    for (int i = 0; i < 50; ++i) next = logs.filter_debug_message("Last message repeated 1 times");
  }
  EXPECT_EQ(next,
            "⚠️ one.mp4: 200 repeated FFmpeg repeated-message notices (FFmpeg is continuing "
            "with concealment).");
  // Outside an encode the source is "unknown input"; counts above 999 get separators.
  std::optional<std::string> last;
  // 1200 is a multiple of 100, so the last call is one that returns a summary.
  for (int i = 0; i < 1200; ++i) last = logs.filter_debug_message("Late SEI is not implemented");
  EXPECT_EQ(last,
            "⚠️ unknown input: 1,200 repeated Late SEI warnings (FFmpeg is continuing with "
            "concealment).");
}

TEST_F(LogFixture, DebugViewKeepsAtMostFiveThousandLines) {
  for (int i = 0; i < 5001; ++i) logs.debug("line " + std::to_string(i));
  EXPECT_EQ(logs.debug_visible_lines(), 4001);
  ASSERT_EQ(host.debug_lines.size(), 4001u);
  EXPECT_EQ(host.debug_lines.front(), "line 1000");
  // A multi-line message counts its lines.
  logs.debug("a\nb\nc");
  EXPECT_EQ(logs.debug_visible_lines(), 4004);
}

TEST_F(LogFixture, StatusLinesNeedTheViewAndArriveInOrder) {
  // A status line logged without a view is not kept for later: the final check expects only the
  // two worker lines.
  host.status_view = false;
  logs.log("✅ before the window");
  EXPECT_TRUE(host.status_lines.empty());
  host.status_view = true;
  on_worker([&] {
    logs.log("🎬 Encoding a.mp4");
    logs.log("✅ Done");
  });
  EXPECT_EQ(host.status_lines, (std::vector<std::string>{"🎬 Encoding a.mp4", "✅ Done"}));
}

TEST_F(LogFixture, DebugBurstInOneDrainShowsWhatLineByLineWouldAndAppendsNoMore) {
  // The same 12,345 lines, once drained line by line and once in one drain.
  struct CountingHost : test::RecordingHost {
    // Counts lines as they are handed over, including those trimmed from the view afterwards.
    size_t appended = 0;
    void append_debug_lines(const std::vector<std::string>& lines) override {
      appended += lines.size();
      RecordingHost::append_debug_lines(lines);
    }
  };
  auto run = [](bool one_drain) {
    CountingHost host;
    UiTaskQueue ui{&host};
    ActivityLog logs{ui, host};
    auto write = [&] {
      for (int i = 0; i < 12345; ++i) {
        // Every seventh message holds two lines. That is 1764 of the 12,345 messages, so 14,109
        // lines are written in all.
        logs.debug(i % 7 == 0 ? "two\nlines " + std::to_string(i) : "line " + std::to_string(i));
        if (!one_drain) ui.call_on_ui_thread([] {});  // one line per drain
      }
    };
    if (one_drain) {
      // The writer finishes before the queue is processed, so the whole output is waiting when the
      // single drain starts.
      std::thread(write).join();
      ui.process_ui_tasks();
    } else {
      test::run_on_worker(ui, write);
    }
    return std::make_tuple(host.debug_lines, logs.debug_visible_lines(), host.appended);
  };
  const auto [line_by_line, count_a, appended_a] = run(false);
  const auto [burst, count_b, appended_b] = run(true);
  EXPECT_EQ(burst, line_by_line);
  EXPECT_EQ(count_b, count_a);
  // The host's list has one entry per line, not per message; otherwise the two-line messages would
  // make these differ.
  EXPECT_EQ(static_cast<int>(burst.size()), count_b);
  // The burst appended only lines that stayed: fewer than one cap's worth beyond what is shown.
  EXPECT_LT(appended_b, appended_a);
  EXPECT_LE(appended_b, static_cast<size_t>(ActivityLog::DEBUG_VIEW_MAX_LINES) + 1000);
}

TEST_F(LogFixture, WorkersNeverWaitAndLinesArriveInOneBatchInOrder) {
  // Nothing drains while the worker writes: a waiting log call would never return.
  std::thread worker([&] {
    // 500 separate calls must reach the host as a single batch, which status_batches checks below.
    for (int i = 0; i < 500; ++i) logs.log("line " + std::to_string(i));
    logs.append_history_text("history");
  });
  worker.join();
  EXPECT_TRUE(host.status_lines.empty());
  ui.process_ui_tasks();
  ASSERT_EQ(host.status_lines.size(), 500u);
  EXPECT_EQ(host.status_lines.front(), "line 0");
  EXPECT_EQ(host.status_lines.back(), "line 499");
  EXPECT_EQ(host.status_batches, 1);
  EXPECT_EQ(host.history, "history");
}

TEST_F(LogFixture, CurrentFileTextGoesToItsHandler) {
  std::vector<std::string> shown;
  logs.set_current_file_handler([&](std::string_view text) { shown.emplace_back(text); });
  on_worker([&] { logs.set_current_file_text("Scanning folder"); });
  EXPECT_EQ(shown, std::vector<std::string>{"Scanning folder"});
  on_worker([&] {
    logs.append_history_text("one");
    logs.append_history_text(" two\n");
  });
  // History pieces are joined exactly as given; no line end is added between them.
  EXPECT_EQ(host.history, "one two\n");
}

}  // namespace
}  // namespace trevana
