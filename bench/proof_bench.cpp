// What the proof before a delete option acts costs, next to the encode it follows.
//
// A 1080p clip (H.264 + AAC, 25 fps) is generated once. Every iteration encodes it through the
// encode job with the default plan (libx265 "fast", the Balanced quality preset), runs the checks
// that mark an item done, then the proof twice: with the full decode (the default) and with the
// counts alone (`verify_full_decode` off). Counters: encode_s, proof_s, counts_s (mean wall seconds
// per file), proof_ratio = proof_s / encode_s (goal: at most 0.10) and counts_ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/host.h"
#include "app/process.h"
#include "app/text_util.h"
#include "core/app_core.h"
#include "encode_fixture.h"
#include "engine/output_checks.h"
#include "engine/plan.h"

namespace fs = std::filesystem;
using namespace trevana;
using bench::on_worker;
using bench::seconds_since;

namespace {

const fs::path INSTALL_DIR = TREVANA_BENCH_INSTALL_DIR;
constexpr int SECONDS = 6;

struct Fixture {
  bench::QuietHost host;
  std::unique_ptr<AppCore> core;
  fs::path dir;
  fs::path clip;
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    fx->dir = fs::temp_directory_path() / ("trevana_proof_bench_" + std::to_string(::getpid()));
    fs::create_directories(fx->dir / "config");
    ::setenv("XDG_CONFIG_HOME", (fx->dir / "config").c_str(), 1);
    fx->core = std::make_unique<AppCore>(fx->host, AppCore::Options{INSTALL_DIR});
    fx->clip = fx->dir / "clip1080.mp4";
    const std::string length = std::to_string(SECONDS);
    run_process({(INSTALL_DIR / "ffmpeg").string(),
                 "-y",
                 "-hide_banner",
                 "-loglevel",
                 "error",
                 "-f",
                 "lavfi",
                 "-i",
                 "testsrc2=size=1920x1080:rate=25:duration=" + length,
                 "-f",
                 "lavfi",
                 "-i",
                 "sine=duration=" + length,
                 "-c:v",
                 "libx264",
                 "-preset",
                 "veryfast",
                 "-crf",
                 "20",
                 "-c:a",
                 "aac",
                 "-shortest",
                 fx->clip.string()});
    return fx;
  }();
  return *f;
}

void BM_ProofCost(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path out = f.dir / "out";
  double encode_total = 0, proof_total = 0, counts_total = 0;
  long long runs = 0;
  for (auto _ : state) {
    const AttemptPlan plan{ItemPlan::from_json(snapshot_plan(f.core->settings))};
    auto start = std::chrono::steady_clock::now();
    const EncodeResult result = on_worker(*f.core, [&] {
      return f.core->engine->encode_one_file(path_to_utf8(f.clip), path_to_utf8(out), &plan);
    });
    encode_total += seconds_since(start);
    if (!result.is_encoded()) {
      state.SkipWithError("the encode failed");
      break;
    }
    EncodePlan checked = *result.plan;  // the plan the job encoded with
    const FinishedOutputCheck check =
        check_finished_output(*f.core->prober, f.core->ffmpeg_path, f.clip, result, checked);
    for (const bool full : {true, false}) {
      checked.verify_full_decode = full;
      start = std::chrono::steady_clock::now();
      const OutputProof proof = on_worker(*f.core, [&] {
        return prove_finished_output(f.core->logs, *f.core->prober, f.core->ffmpeg_path, f.clip,
                                     result, check, checked, {});
      });
      (full ? proof_total : counts_total) += seconds_since(start);
      if (!proof.proven) std::fprintf(stderr, "not proven: %s\n", proof.text().c_str());
    }
    fs::remove_all(out);
    ++runs;
  }
  if (runs == 0) return;
  const double encode_s = encode_total / static_cast<double>(runs);
  const double proof_s = proof_total / static_cast<double>(runs);
  const double counts_s = counts_total / static_cast<double>(runs);
  state.counters["encode_s"] = encode_s;
  state.counters["proof_s"] = proof_s;
  state.counters["counts_s"] = counts_s;
  state.counters["proof_ratio"] = proof_s / encode_s;
  state.counters["counts_ratio"] = counts_s / encode_s;
}
BENCHMARK(BM_ProofCost)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fixture().dir, ec);
  return 0;
}
