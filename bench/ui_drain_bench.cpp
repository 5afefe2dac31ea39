// What a window costs the encodes, and what the encodes cost the window.
//
// BM_EncodesWithDrainingUi: 8 simulated encodes, each writing, every second, 20 ffmpeg
// "-progress" blocks (12 lines each, every line to the debug log, the time and speed lines to the
// progress registry) and 50 other debug lines, for 3 seconds, while the UI thread drains the task
// queue in 4 ms slices every 10 ms (as the window's event loop does) into a text-view stand-in
// capped at 5,000 lines, and reads the progress snapshot every 250 ms. Counters: `max_post_us`
// (the longest single log or progress call of any worker: a worker that had to wait for the UI
// thread would show it here), `max_drain_ms` (the longest single drain), `max_snapshot_us` and
// `lines` (debug lines written). Goals: no worker waits (max_post_us in microseconds, not
// milliseconds) and max_drain_ms under 8.
//
// BM_StatusChange10k: one item's status change on a 10,000-item queue, with the change events
// going to a QueueChangeFeed (as the window's list model) and to the state file's listener
// (which only posts its save request). Goal: under 50 µs.
//
// BM_QueueEta10k: the queue's remaining time (and the whole progress snapshot) on a 10,000-item
// queue with 8 encodes registered. Goal: under 1 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/activity_log.h"
#include "app/encode_thread_context.h"
#include "app/host.h"
#include "app/ui_tasks.h"
#include "engine/run_flags.h"
#include "engine/settings.h"
#include "queue/progress_registry.h"
#include "queue/queue_change_feed.h"
#include "queue/queue_model.h"
#include "queue/queue_state_file.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A text view: keeps the lines like a document would, copying each one.
class ViewHost : public Host {
 public:
  void write_console(std::string_view) override {}
  bool has_status_view() const override { return true; }
  bool has_debug_view() const override { return true; }
  void append_status_lines(const std::vector<std::string>& lines) override {
    for (const auto& line : lines) status.emplace_back(line);
  }
  void append_debug_lines(const std::vector<std::string>& lines) override {
    for (const auto& line : lines) debug.emplace_back(line);
  }
  void remove_first_debug_lines(int count) override {
    debug.erase(debug.begin(),
                debug.begin() + std::min<long>(count, static_cast<long>(debug.size())));
  }
  std::deque<std::string> status, debug;
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_EncodesWithDrainingUi(benchmark::State& state) {
  constexpr int ENCODES = 8;
  constexpr int BLOCKS_PER_SECOND = 20;
  constexpr int DEBUG_PER_SECOND = 50;
  constexpr auto RUN = 3s;
  for (auto _ : state) {
    ViewHost host;
    UiTaskQueue ui(&host);
    ActivityLog logs(ui, host);
    QueueManager queue;
    RunFlags flags;
    ProgressRegistry progress(queue, flags);
    std::atomic<bool> stop{false};
    std::atomic<long long> lines{0};
    std::vector<double> max_post(ENCODES, 0);

    std::vector<std::thread> encodes;
    for (int e = 0; e < ENCODES; ++e) {
      encodes.emplace_back([&, e] {
        const std::string src = "/media/video " + std::to_string(e) + ".mkv";
        progress.register_active_encode(src);
        progress.set_active_encode_duration(600.0);
        const auto start = Clock::now();
        auto timed = [&](auto&& call) {
          const auto t0 = Clock::now();
          call();
          max_post[e] = std::max(max_post[e], micros(Clock::now() - t0));
        };
        // One tick every 1/20 s: a progress block and 2 or 3 other lines (50 a second).
        for (long tick = 0; !stop; ++tick) {
          const auto due = start + tick * (1000ms / BLOCKS_PER_SECOND);
          std::this_thread::sleep_until(due);
          const double seconds = tick * 0.2;
          const char* block[] = {"frame=1234",          "fps=48.00",
                                 "stream_0_0_q=28.0",   "bitrate=1234.5kbits/s",
                                 "total_size=12345678", "out_time_us=1",
                                 "out_time_ms=1",       "out_time=00:00:01.000000",
                                 "dup_frames=0",        "drop_frames=0",
                                 "speed=2.01x",         "progress=continue"};
          for (const char* line : block) {
            timed([&] { logs.debug(line); });
            lines += 1;
            if (std::string_view(line).rfind("out_time=", 0) == 0 ||
                std::string_view(line).rfind("speed=", 0) == 0) {
              timed([&] {
                progress.set_progress_state(std::min(100.0, seconds / 6.0), std::to_string(seconds),
                                            2.01);
              });
            }
          }
          const int extra = DEBUG_PER_SECOND / BLOCKS_PER_SECOND + (tick % 2 == 0 ? 1 : 0);
          for (int i = 0; i < extra; ++i) {
            timed([&] { logs.debug("[libx264 @ 0x55d0c] frame I:12 Avg QP:21.3 size: 45123"); });
            lines += 1;
          }
        }
        progress.unregister_active_encode(src);
      });
    }

    double max_drain = 0, max_snapshot = 0;
    std::uint64_t drawn = 0;
    const auto end = Clock::now() + RUN;
    auto next_snapshot = Clock::now();
    while (Clock::now() < end) {
      std::this_thread::sleep_for(10ms);  // the event loop's other work
      const auto t0 = Clock::now();
      ui.drain(4ms);
      max_drain = std::max(max_drain, micros(Clock::now() - t0) / 1000.0);
      if (Clock::now() >= next_snapshot) {
        next_snapshot += 250ms;
        const auto s0 = Clock::now();
        if (progress.revision() != drawn) drawn = progress.progress_snapshot().revision;
        max_snapshot = std::max(max_snapshot, micros(Clock::now() - s0));
      }
    }
    stop = true;
    for (auto& thread : encodes) thread.join();
    ui.process_ui_tasks();

    state.counters["max_post_us"] = *std::max_element(max_post.begin(), max_post.end());
    state.counters["max_drain_ms"] = max_drain;
    state.counters["max_snapshot_us"] = max_snapshot;
    state.counters["lines"] = static_cast<double>(lines.load());
    state.counters["debug_view_lines"] = static_cast<double>(host.debug.size());
  }
}
BENCHMARK(BM_EncodesWithDrainingUi)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A queue of 10,000 items with small records, as the list and the estimate see them.
void fill_queue(QueueManager& queue, size_t count) {
  const SharedItemPlan plan =
      ItemPlan::from_json({{"quality_preset", "Balanced"}, {"max_retries", 2}});
  for (size_t i = 0; i < count; ++i) {
    QueueItem item;
    item.src_path = "/srv/media/Season " + std::to_string(i / 100) + "/Episode " +
                    std::to_string(i) + " - The Long Title (1080p).mkv";
    item.src_info = QuickRecord::from_json(
        nlohmann::ordered_json{{"codec", "h264"},
                               {"width", 1920},
                               {"height", 1080},
                               {"duration", 1200.0 + static_cast<double>(i % 600)}});
    if (i % 7 == 0)
      item.src_info = QuickRecord::from_json(nlohmann::ordered_json{{"codec", "h264"}});
    item.plan = plan;
    queue.add_item(std::move(item));
  }
}

void BM_StatusChange10k(benchmark::State& state) {
  ViewHost host;
  UiTaskQueue ui(&host);
  ActivityLog logs(ui, host);
  Settings settings;
  RunFlags flags;
  QueueManager queue;
  fill_queue(queue, 10000);
  const fs::path dir = fs::temp_directory_path() / ("trevana_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    QueueStateFile file(dir / "queue.json", ui, logs, settings, flags, queue);
    size_t changes_seen = 0;
    QueueChangeFeed feed(queue, ui, [&](const QueueChange&) { ++changes_seen; });
    const ItemStatus statuses[] = {ItemStatus::Running, ItemStatus::Done, ItemStatus::Pending,
                                   ItemStatus::Failed};
    long long i = 0;
    for (auto _ : state) {
      const long long id = 1 + (i * 7919) % 10000;
      // Every call changes the item: an id comes back every 10,000 calls with the next status.
      const ItemStatus status = statuses[(i + i / 10000) % 4];
      queue.update(id, [&](QueueItem& item) { item.status = status; });
      ++i;
      if (i % 4096 == 0) {
        state.PauseTiming();
        ui.process_ui_tasks();  // the window catching up (and one save request)
        state.ResumeTiming();
      }
    }
    // After the timed loop (timing has stopped): the rest reaches the window and the file.
    ui.process_ui_tasks();
    file.flush();
    state.counters["changes_delivered"] = static_cast<double>(changes_seen);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StatusChange10k)->Unit(benchmark::kMicrosecond);

void BM_QueueEta10k(benchmark::State& state) {
  QueueManager queue;
  RunFlags flags;
  flags.queue_running = true;
  fill_queue(queue, 10000);
  ProgressRegistry progress(queue, flags);
  // 8 running items, registered by their encode threads.
  std::vector<std::thread> encodes;
  for (long long id = 1; id <= 8; ++id) {
    queue.update(id, [](QueueItem& item) { item.status = ItemStatus::Running; });
    const std::string src = queue.get(id)->src_path;
    encodes.emplace_back([&, src, id] {
      progress.register_active_encode(src);
      progress.set_active_encode_duration(1200.0);
      progress.set_progress_state(static_cast<double>(id * 10), std::nullopt, 1.5);
      encode_thread_context().src_file.reset();
    });
  }
  for (auto& thread : encodes) thread.join();
  for (auto _ : state) {
    benchmark::DoNotOptimize(progress.estimate_remaining_queue_eta(12.0));
  }
  const auto s0 = Clock::now();
  const ProgressSnapshot snapshot = progress.progress_snapshot();
  state.counters["snapshot_us"] = micros(Clock::now() - s0);
  state.SetLabel(snapshot.queue_progress_label);
}
BENCHMARK(BM_QueueEta10k)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trevana

BENCHMARK_MAIN();
