// What the encode job adds on top of ffmpeg itself.
//
// A few 10-second clips are generated once. Each is then encoded two ways with the default plan:
// through EncodeEngine::encode_one_file (plan snapshot, probing, decisions, the -progress reading,
// the registry and log updates, the hidden file and its rename), and bare: the very argument list
// the job would run (from preview_command), started through run_process with the output dropped.
// Both ways run in every iteration, alternating which goes first, so that machine noise falls on
// both alike. Counters: job_s and bare_s (mean wall seconds per clip) and overhead_ratio =
// (job - bare) / bare. BM_LibraryEncodeOverhead runs files back to back as a queue run does: each
// job and the checks of its output, during which the next source is probed (ProbePrefetch),
// against bare ffmpeg followed by the same checks; goal: under 0.05. BM_QueueFileOverhead counts
// the checks too: the whole cost per file of a queue run on top of ffmpeg.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/host.h"
#include "app/process.h"
#include "app/text_util.h"
#include "core/app_core.h"
#include "encode_fixture.h"
#include "engine/output_checks.h"
#include "engine/plan.h"
#include "engine/probe_prefetch.h"

namespace fs = std::filesystem;
using namespace trevana;
using bench::QuietHost;
using bench::seconds_since;

namespace {

const fs::path INSTALL_DIR = TREVANA_BENCH_INSTALL_DIR;
constexpr int CLIPS = 3;

struct Fixture {
  QuietHost host;
  std::unique_ptr<AppCore> core;
  fs::path dir;
  std::vector<fs::path> clips;
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    fx->dir = fs::temp_directory_path() / ("trevana_encode_bench_" + std::to_string(::getpid()));
    fs::create_directories(fx->dir / "config");
    ::setenv("XDG_CONFIG_HOME", (fx->dir / "config").c_str(), 1);
    fx->core = std::make_unique<AppCore>(fx->host, AppCore::Options{INSTALL_DIR});
    static const char* sources[] = {"testsrc2", "smptebars", "testsrc"};
    for (int i = 0; i < CLIPS; ++i) {
      const fs::path clip = fx->dir / ("clip" + std::to_string(i) + ".mp4");
      RunOptions options;
      run_process({(INSTALL_DIR / "ffmpeg").string(),
                   "-y",
                   "-hide_banner",
                   "-loglevel",
                   "error",
                   "-f",
                   "lavfi",
                   "-i",
                   std::string(sources[i]) + "=size=640x360:rate=30:duration=10",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=duration=10",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "ultrafast",
                   "-c:a",
                   "aac",
                   "-shortest",
                   clip.string()},
                  options);
      fx->clips.push_back(clip);
    }
    return fx;
  }();
  return *f;
}

double run_job(Fixture& f, const fs::path& clip, const fs::path& out) {
  const AttemptPlan plan{ItemPlan::from_json(snapshot_plan(f.core->settings))};
  const auto start = std::chrono::steady_clock::now();
  // The job runs on a worker thread, as in the queue; this thread serves the UI queue.
  auto job = std::async(std::launch::async, [&] {
    return f.core->engine->encode_one_file(path_to_utf8(clip), path_to_utf8(out), &plan);
  });
  while (job.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    f.core->ui.wait_and_process(std::chrono::milliseconds(5));
  f.core->ui.process_ui_tasks();
  const EncodeResult r = job.get();
  const double elapsed = seconds_since(start);
  if (!r.is_encoded()) std::fprintf(stderr, "encode failed: %s\n", clip.c_str());
  fs::remove_all(out);
  return elapsed;
}

// The job followed by what the queue runner does with a finished output before it marks the item
// done: one ffprobe inspection of the output for the duration check, the verification (with its
// decodes) and the history block, which reuses the job's probe of the source.
double job_checks_total = 0;  // the checks' share of run_job_and_completion, summed

double run_job_and_completion(Fixture& f, const fs::path& clip, const fs::path& out) {
  const AttemptPlan plan{ItemPlan::from_json(snapshot_plan(f.core->settings))};
  const auto start = std::chrono::steady_clock::now();
  auto job = std::async(std::launch::async, [&] {
    const EncodeResult r =
        f.core->engine->encode_one_file(path_to_utf8(clip), path_to_utf8(out), &plan);
    if (!r.is_encoded()) return false;
    const auto checks_start = std::chrono::steady_clock::now();
    const FinishedOutputCheck check =
        check_finished_output(*f.core->prober, f.core->ffmpeg_path, clip, r, *r.plan);
    job_checks_total += seconds_since(checks_start);
    return check.valid && check.verification && check.verification->verified;
  });
  while (job.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    f.core->ui.wait_and_process(std::chrono::milliseconds(5));
  f.core->ui.process_ui_tasks();
  const bool ok = job.get();
  const double elapsed = seconds_since(start);
  if (!ok) std::fprintf(stderr, "encode or its checks failed: %s\n", clip.c_str());
  fs::remove_all(out);
  return elapsed;
}

// The argument list the job would run for `clip` into the folder `out`.
std::vector<std::string> bare_command(Fixture& f, const fs::path& clip, const fs::path& out) {
  const AttemptPlan plan{ItemPlan::from_json(snapshot_plan(f.core->settings))};
  return f.core->engine->preview_command(path_to_utf8(clip), path_to_utf8(out), &plan).command;
}

double run_bare(Fixture& f, const fs::path& clip, const fs::path& out) {
  const std::vector<std::string> command = bare_command(f, clip, out);
  fs::create_directories(out);
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = run_process(command);
  const double elapsed = seconds_since(start);
  if (!r.ok()) std::fprintf(stderr, "bare ffmpeg failed: %s\n", clip.c_str());
  fs::remove_all(out);
  return elapsed;
}

// Runs `wrapped` and the bare ffmpeg over every clip, alternating which goes first, and reports
// both mean times and the overhead ratio. `bare` returns the seconds of ffmpeg alone and of
// anything that follows it (which the ratio counts as neither's overhead).
template <class Wrapped, class Bare>
void compare_with_bare(benchmark::State& state, Wrapped wrapped, Bare bare) {
  Fixture& f = fixture();
  double job_total = 0, bare_total = 0, after_total = 0;
  int runs = 0, round = 0;
  auto run_bare_way = [&](const fs::path& clip, const fs::path& out) {
    const auto [ffmpeg_s, after_s] = bare(f, clip, out);
    bare_total += ffmpeg_s;
    after_total += after_s;
  };
  for (auto _ : state) {
    for (const auto& clip : f.clips) {
      const fs::path out = f.dir / "out";
      if (round++ % 2 == 0) {
        job_total += wrapped(f, clip, out);
        run_bare_way(clip, out);
      } else {
        run_bare_way(clip, out);
        job_total += wrapped(f, clip, out);
      }
      ++runs;
    }
  }
  state.counters["job_s"] = job_total / runs;
  state.counters["bare_s"] = bare_total / runs;
  if (after_total > 0) state.counters["checks_s"] = after_total / runs;
  state.counters["overhead_ratio"] = (job_total - bare_total - after_total) / bare_total;
}

template <class Wrapped>
void compare_with_bare(benchmark::State& state, Wrapped wrapped) {
  compare_with_bare(state, wrapped, [](Fixture& f, const fs::path& clip, const fs::path& out) {
    return std::pair{run_bare(f, clip, out), 0.0};
  });
}

void BM_EncodeOverhead(benchmark::State& state) { compare_with_bare(state, run_job); }

BENCHMARK(BM_EncodeOverhead)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// A library encoded one file at a time, as a queue run does it: each job, then the checks of its
// output (duration check, verification decodes), during which the next source (the next clip, round
// after round) is probed ahead; the next job uses that probe. The bare way is ffmpeg and then the
// same checks of its output (timed apart), so the ratio is what the job and the prefetch add to
// ffmpeg in such a run. Counter job_checks_s: the checks' share of job_s (against checks_s, what
// the probe ahead costs them).
void BM_LibraryEncodeOverhead(benchmark::State& state) {
  Fixture& f = fixture();
  ProbePrefetch& prefetch = *f.core->probe_prefetch;
  // What each clip's job tells the checks (its probe and expectation), from one untimed job.
  std::map<fs::path, EncodeResult> results;
  for (const fs::path& clip : f.clips) {
    const AttemptPlan plan{ItemPlan::from_json(snapshot_plan(f.core->settings))};
    results[clip] = f.core->engine->encode_one_file(path_to_utf8(clip),
                                                    path_to_utf8(f.dir / "out"), &plan);
    fs::remove_all(f.dir / "out");
  }
  std::size_t current = 0;  // read by the job's thread while this one waits for it
  prefetch.set_next_source([&]() -> std::optional<fs::path> {
    return f.clips[(current + 1) % f.clips.size()];
  });
  // As in the middle of a long run, the first timed job finds its source probed ahead too.
  prefetch.prefetch(f.clips.front());
  while (!prefetch.holds(f.clips.front()))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto library_job = [&](Fixture& fx, const fs::path& clip, const fs::path& out) {
    current = static_cast<std::size_t>(
        std::find(fx.clips.begin(), fx.clips.end(), clip) - fx.clips.begin());
    return run_job_and_completion(fx, clip, out);
  };
  auto bare_and_checks = [&](Fixture& fx, const fs::path& clip, const fs::path& out) {
    const std::vector<std::string> command = bare_command(fx, clip, out);
    fs::create_directories(out);
    auto start = std::chrono::steady_clock::now();
    const bool encoded = run_process(command).ok();
    const double ffmpeg_s = seconds_since(start);
    EncodeResult result = results[clip];
    result.output_path = command.back();
    const EncodePlan plan = EncodePlan::snapshot(fx.core->settings);
    start = std::chrono::steady_clock::now();
    const FinishedOutputCheck check =
        check_finished_output(*fx.core->prober, fx.core->ffmpeg_path, clip, result, plan);
    const double checks_s = seconds_since(start);
    if (!encoded || !check.valid || !check.verification || !check.verification->verified)
      std::fprintf(stderr, "bare ffmpeg or its checks failed: %s\n", clip.c_str());
    fs::remove_all(out);
    return std::pair{ffmpeg_s, checks_s};
  };
  job_checks_total = 0;
  compare_with_bare(state, library_job, bare_and_checks);
  state.counters["job_checks_s"] = job_checks_total / (state.iterations() * f.clips.size());
  prefetch.set_next_source({});
  prefetch.clear();
}

BENCHMARK(BM_LibraryEncodeOverhead)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// The whole cost per file of a queue run: the job and the checks of its output.
void BM_QueueFileOverhead(benchmark::State& state) {
  compare_with_bare(state, run_job_and_completion);
}

BENCHMARK(BM_QueueFileOverhead)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fixture().dir, ec);
  return 0;
}
