// The start-up encoder check: what its lists and one-frame trial encodes cost, and what of that
// the UI thread still waits for now that the check runs on a thread of its own.
//
// Uses the installation folder's ffmpeg. On a computer without NVIDIA, Intel or VAAPI hardware
// every offered family's trial fails quickly (ffmpeg cannot open the device); with the hardware,
// a trial encodes one 256x256 frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/host.h"
#include "core/app_core.h"
#include "views/encoder_support.h"

namespace {

using namespace trevana;
namespace fs = std::filesystem;

void use_temporary_config() {
  const fs::path config = fs::temp_directory_path() / "trevana_encoder_check_bench";
  fs::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

// The whole check on the calling thread: what the window's start waited for before.
void BM_CheckOnTheCallingThread(benchmark::State& state) {
  const fs::path ffmpeg = fs::path(TREVANA_BENCH_INSTALL_DIR) / "ffmpeg";
  size_t trials = 0;
  for (auto _ : state) {
    const EncoderSupportReport report = probe_encoder_support(ffmpeg);
    for (const auto& family : report.families) trials += family.offered;
  }
  state.counters["trials_per_check"] =
      benchmark::Counter(static_cast<double>(trials), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CheckOnTheCallingThread)->Unit(benchmark::kMillisecond)->Iterations(5);

// start_settings with the check, as the window calls it: the time until it returns to the UI
// thread (the check goes on meanwhile), and, for comparison, until the report was applied.
void BM_StartSettingsWithTheCheck(benchmark::State& state) {
  use_temporary_config();
  double applied_total = 0;
  for (auto _ : state) {
    Host host;
    AppCore core(host, AppCore::Options{TREVANA_BENCH_INSTALL_DIR});
    const auto start = std::chrono::steady_clock::now();
    core.start_settings(/*check_encoders=*/true);
    const double returned =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(returned);
    while (!core.encoder_check->applied()) core.ui.wait_and_process(std::chrono::milliseconds(5));
    applied_total +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["until_applied_ms"] = benchmark::Counter(
      applied_total * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartSettingsWithTheCheck)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
