// Queue state file: cost of saving and loading a large queue, and how long a status change that
// persists keeps the UI thread busy.
//
// Every item carries a realistic quick record (built from an ffprobe-shaped document with one
// video, two audio and two subtitle streams) and a full plan snapshot of the default settings,
// as items added through Pick Files do. Files go to the system's temporary folder; the save
// includes the fsync of the temporary file and of the folder, so the numbers depend on the disk.
//
// Goal: a save of 10,000 items under 150 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/activity_log.h"
#include "app/host.h"
#include "app/ui_tasks.h"
#include "engine/media_probe.h"
#include "engine/plan.h"
#include "engine/run_flags.h"
#include "engine/settings.h"
#include "large_queue.h"
#include "queue/queue_model.h"
#include "queue/queue_state_file.h"
#include "queue/state_file_text.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Counts wake-ups so the UI thread can tell that a task has arrived without running it.
class BenchHost : public Host {
 public:
  void wake_ui_thread() override { wakes.fetch_add(1); }
  void write_console(std::string_view) override {}
  std::atomic<int> wakes{0};
};

struct LargeQueue {
  explicit LargeQueue(const fs::path& path, size_t count)
      : ui(&host), logs(ui, host), file(path, ui, logs, settings, flags, queue) {
    bench::add_large_queue(queue, settings, count);
  }

  BenchHost host;
  UiTaskQueue ui;
  ActivityLog logs;
  Settings settings;
  RunFlags flags;
  QueueManager queue;
  QueueStateFile file;
};

fs::path bench_dir() {
  const fs::path dir =
      fs::temp_directory_path() / ("trevana_state_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

void BM_SaveQueueState(benchmark::State& state) {
  const fs::path dir = bench_dir();
  LargeQueue q(dir / "qor_video_encoder_queue.json", static_cast<size_t>(state.range(0)));
  for (auto _ : state) q.file.save_queue_state();
  state.counters["file_MB"] = static_cast<double>(fs::file_size(q.file.path())) / 1e6;
  state.counters["writes"] = static_cast<double>(q.file.save_count());
  fs::remove_all(dir);
}
BENCHMARK(BM_SaveQueueState)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The parts of a save: copying the queue, building and dumping the JSON text (no disk).
void BM_SerializeQueueState(benchmark::State& state) {
  const fs::path dir = bench_dir();
  LargeQueue q(dir / "qor_video_encoder_queue.json", static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto text = QueueStateFile::serialize_queue_state("/srv/media/Encoded", 1, q.queue.snapshot());
    benchmark::DoNotOptimize(text);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_SerializeQueueState)->Arg(10000)->Unit(benchmark::kMillisecond);

// The text alone, from items already copied, in the 1 MB pieces the writer uses (no disk).
void BM_StateFileText(benchmark::State& state) {
  const fs::path dir = bench_dir();
  LargeQueue q(dir / "qor_video_encoder_queue.json", static_cast<size_t>(state.range(0)));
  const auto items = q.queue.snapshot();
  int64_t bytes = 0;
  for (auto _ : state) {
    write_state_file_text("/srv/media/Encoded", 1, items, [&](std::string_view piece) {
      bytes += static_cast<int64_t>(piece.size());
      benchmark::DoNotOptimize(piece.data());
    });
  }
  state.SetBytesProcessed(bytes);
  fs::remove_all(dir);
}
BENCHMARK(BM_StateFileText)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SnapshotQueue(benchmark::State& state) {
  const fs::path dir = bench_dir();
  LargeQueue q(dir / "qor_video_encoder_queue.json", static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto items = q.queue.snapshot();
    benchmark::DoNotOptimize(items);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_SnapshotQueue)->Arg(10000)->Unit(benchmark::kMillisecond);

// A start-up restore of the file (read, parse, normalise, replace the queue); the history
// rebuild and the views are not part of it.
void BM_LoadQueueState(benchmark::State& state) {
  const fs::path dir = bench_dir();
  const fs::path path = dir / "qor_video_encoder_queue.json";
  {
    LargeQueue q(path, static_cast<size_t>(state.range(0)));
    q.file.save_queue_state();
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<LargeQueue>(path, 0);
    state.ResumeTiming();
    fresh->file.load_queue_state();
    benchmark::DoNotOptimize(fresh->queue.size());
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_LoadQueueState)->Arg(10000)->Unit(benchmark::kMillisecond);

// How long the UI thread is busy when `workers` item workers each change a status and persist it
// at the same moment (request_save from each). Manual time: only the UI thread's task running
// counts, not the hand-off. With merging, a burst costs about one save whatever its size.
void BM_StatusChangeUiBusy(benchmark::State& state) {
  const fs::path dir = bench_dir();
  LargeQueue q(dir / "qor_video_encoder_queue.json", 10000);
  const int workers = static_cast<int>(state.range(0));
  const auto ids = [&] {
    std::vector<long long> v;
    for (const auto& item : q.queue.snapshot()) v.push_back(item.id);
    return v;
  }();
  std::uint64_t writes_before = q.file.save_count();
  long long bursts = 0;
  for (auto _ : state) {
    std::atomic<int> finished{0};
    const int wakes_before = q.host.wakes.load();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        q.queue.update(ids[static_cast<size_t>(w) * 7 + 1], [&](QueueItem& item) {
          item.status =
              item.status == ItemStatus::Running ? ItemStatus::Pending : ItemStatus::Running;
        });
        q.file.request_save();
        finished.fetch_add(1);
      });
    }
    // Every worker has posted its task before the UI thread gets to them (a burst).
    while (q.host.wakes.load() - wakes_before < workers) std::this_thread::yield();
    std::chrono::steady_clock::duration busy{};
    while (finished.load() < workers) {
      const auto start = std::chrono::steady_clock::now();
      if (q.ui.process_ui_tasks() > 0) busy += std::chrono::steady_clock::now() - start;
    }
    state.SetIterationTime(std::chrono::duration<double>(busy).count());
    for (auto& t : threads) t.join();
    ++bursts;
  }
  state.counters["writes_per_burst"] =
      static_cast<double>(q.file.save_count() - writes_before) / static_cast<double>(bursts);
  fs::remove_all(dir);
}
BENCHMARK(BM_StatusChangeUiBusy)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(20)  // each burst also waits for a full write
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// What a worker waits for when it persists one status change (request_save): the hand-off to the
// UI thread, then the write on the writer thread. The UI thread keeps running tasks meanwhile.
void BM_RequestSaveLatency(benchmark::State& state) {
  const fs::path dir = bench_dir();
  LargeQueue q(dir / "qor_video_encoder_queue.json", static_cast<size_t>(state.range(0)));
  const long long id = q.queue.snapshot().front().id;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::chrono::steady_clock::duration waited{};
    std::thread worker([&] {
      const auto start = std::chrono::steady_clock::now();
      q.queue.update(id, [](QueueItem& item) { item.attempts += 1; });
      q.file.request_save();
      waited = std::chrono::steady_clock::now() - start;
      done = true;
    });
    while (!done) q.ui.wait_and_process(std::chrono::milliseconds(1));
    worker.join();
    state.SetIterationTime(std::chrono::duration<double>(waited).count());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_RequestSaveLatency)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trevana

BENCHMARK_MAIN();
