// What adding many files to the queue costs, against probing them one after the other.
//
// N one-second 320x240 clips are generated once with the installation folder's ffmpeg. Then, in
// every iteration, the same files go through two paths, alternating which goes first so that
// machine noise falls on both alike:
//   - serial: MediaProber::quick_probe on each file in a plain loop (the ffprobe calls Pick Files
//     needs, one at a time);
//   - add: QueueOperations::queue_add_files end to end (its probes several at once, the items
//     appended in order, the rows, the progress, the state file written), into an emptied queue.
// Counters: serial_ms and add_ms (mean wall time for all N files), speedup = serial / add, and
// probes_only_speedup: the same probes run side by side with nothing around them, the ceiling that
// the machine (its cores, and what else runs on it) sets for the add path.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "app/host.h"
#include "app/process.h"
#include "app/text_util.h"
#include "queue/queue_operations.h"

namespace fs = std::filesystem;

namespace {

constexpr int CLIP_COUNT = 24;

const fs::path INSTALL_DIR = TREVANA_BENCH_INSTALL_DIR;

struct Fixture {
  trevana::Host host;  // no views
  std::unique_ptr<trevana::AppCore> core;
  fs::path dir;
  std::vector<std::string> clips;
};

Fixture* g_fixture = nullptr;

bool make_clip(const fs::path& path, int index) {
  static const char* SOURCES[] = {"testsrc2", "smptebars", "testsrc", "rgbtestsrc"};
  const std::string video = std::string(SOURCES[index % 4]) + "=size=320x240:rate=25:duration=1";
  const std::vector<std::string> argv = {(INSTALL_DIR / "ffmpeg").string(),
                                         "-y",
                                         "-hide_banner",
                                         "-loglevel",
                                         "error",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         video,
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=440:duration=1",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "ultrafast",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-c:a",
                                         "aac",
                                         "-shortest",
                                         path.string()};
  trevana::RunOptions options;
  options.timeout = std::chrono::minutes(2);
  const trevana::ProcessResult r = trevana::run_process(argv, options);
  if (!r.ok()) std::fprintf(stderr, "ffmpeg failed for %s:\n%s\n", path.c_str(), r.output.c_str());
  return r.ok();
}

double serial_run() {
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& clip : g_fixture->clips)
    benchmark::DoNotOptimize(g_fixture->core->prober->quick_probe(trevana::path_from_utf8(clip)));
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The probes alone, as many at once as the add path runs, with nothing else around them: what
// this machine allows for running these ffprobe calls side by side.
double parallel_probes_run() {
  std::vector<fs::path> files;
  for (const std::string& clip : g_fixture->clips) files.push_back(trevana::path_from_utf8(clip));
  const auto start = std::chrono::steady_clock::now();
  trevana::OrderedQuickProbes probes(*g_fixture->core->prober, files,
                                     trevana::default_add_probe_parallelism());
  for (size_t i = 0; i < files.size(); ++i) benchmark::DoNotOptimize(probes.take(i));
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double add_run() {
  trevana::AppCore& core = *g_fixture->core;
  core.queue.clear();
  const auto start = std::chrono::steady_clock::now();
  if (!core.operations->queue_add_files(g_fixture->clips)) std::abort();
  core.operations->wait_for_operation();  // this thread is the UI thread: it serves the tasks
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (core.queue.size() != g_fixture->clips.size()) std::abort();
  return ms;
}

void BM_AddAgainstSerialProbes(benchmark::State& state) {
  double serial = 0, added = 0, probes_only = 0;
  size_t i = 0;
  for (auto _ : state) {
    if (i % 2 == 0) {
      serial += serial_run();
      added += add_run();
      probes_only += parallel_probes_run();
    } else {
      probes_only += parallel_probes_run();
      added += add_run();
      serial += serial_run();
    }
    ++i;
  }
  state.counters["serial_ms"] = serial / i;
  state.counters["add_ms"] = added / i;
  state.counters["speedup"] = serial / added;
  // The machine's own limit for the same calls side by side; speedup cannot exceed it.
  state.counters["probes_only_speedup"] = serial / probes_only;
}

void BM_SerialProbes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(serial_run());
}

// The add path with a given number of ffprobe runs at once (0: the default).
void BM_AddFiles(benchmark::State& state) {
  const int parallelism = static_cast<int>(state.range(0));
  g_fixture->core->operations->set_probe_parallelism(
      parallelism > 0 ? parallelism : trevana::default_add_probe_parallelism());
  for (auto _ : state) benchmark::DoNotOptimize(add_run());
  g_fixture->core->operations->set_probe_parallelism(trevana::default_add_probe_parallelism());
}

BENCHMARK(BM_AddAgainstSerialProbes)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialProbes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddFiles)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(6)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  Fixture fixture;
  g_fixture = &fixture;
  fixture.dir = fs::temp_directory_path() /
                ("trevana_queue_add_bench_" + std::to_string(std::random_device{}()));
  fs::create_directories(fixture.dir / "config");
  fs::create_directories(fixture.dir / "clips");
  // The queue is saved in a configuration folder of its own, not the user's.
#if defined(_WIN32)
  _putenv_s("APPDATA", (fixture.dir / "config").string().c_str());
#else
  ::setenv("XDG_CONFIG_HOME", (fixture.dir / "config").c_str(), 1);
  ::setenv("HOME", (fixture.dir / "config").c_str(), 1);  // macOS keeps it below the home folder
#endif
  int status = 0;
  try {
    fixture.core =
        std::make_unique<trevana::AppCore>(fixture.host, trevana::AppCore::Options{INSTALL_DIR});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot start: %s\n", e.what());
    status = 1;
  }
  for (int i = 0; i < CLIP_COUNT && status == 0; ++i) {
    const fs::path clip = fixture.dir / "clips" / ("clip" + std::to_string(i) + ".mp4");
    if (!make_clip(clip, i)) status = 1;
    fixture.clips.push_back(trevana::path_to_utf8(clip));
  }
  if (status == 0) {
    std::fprintf(stderr, "%d clips, %d ffprobe runs at once while adding\n", CLIP_COUNT,
                 trevana::default_add_probe_parallelism());
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  fixture.core.reset();
  std::error_code ec;
  fs::remove_all(fixture.dir, ec);
  return status;
}
