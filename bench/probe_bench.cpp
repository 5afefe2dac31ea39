// What probing costs on top of ffprobe itself.
//
// N small clips are generated once with the installation folder's ffmpeg. Then the same ffprobe
// inspection runs two ways over them: through MediaProber::ffprobe_info (child process, JSON
// parsing, probe record) and bare through run_process with the same arguments, options and
// time-out (child process only; the output is read and dropped). ProbeOverhead runs both in every
// iteration, alternating which goes first, so that machine noise falls on both alike, and reports
// the wrapper's extra time as a share of the bare time. RecordFromOutput measures the wrapper's
// own work (parse + record) on captured output, without any process, as a noise-free cross-check.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/activity_log.h"
#include "app/host.h"
#include "app/process.h"
#include "app/ui_tasks.h"
#include "engine/media_probe.h"

namespace fs = std::filesystem;
using trevana::MediaProber;
using trevana::ProcessResult;
using trevana::RunOptions;

namespace {

constexpr int CLIP_COUNT = 6;

const fs::path INSTALL_DIR = TREVANA_BENCH_INSTALL_DIR;

struct Fixture {
  trevana::Host host;  // no views: debug lines only reach the (silent) console
  trevana::UiTaskQueue ui{&host};
  trevana::ActivityLog logs{ui, host};
  MediaProber prober{logs, INSTALL_DIR / "ffprobe"};
  fs::path dir;
  std::vector<fs::path> clips;
  std::vector<std::string> outputs;  // ffprobe's output for each clip
};

Fixture* g_fixture = nullptr;
double g_bare_ms = 0;  // mean bare ffprobe time measured by BM_ProbeOverhead

bool make_clip(const fs::path& path, int index) {
  // Alternate an SDR H.264 + AAC mp4 and a 10-bit HEVC mkv with static HDR metadata, from
  // different sources so that no two clips are the same.
  static const char* SOURCES[] = {"testsrc2", "smptebars", "testsrc"};
  const std::string video = std::string(SOURCES[index % 3]) + "=size=320x240:rate=25:duration=1";
  std::vector<std::string> argv = {(INSTALL_DIR / "ffmpeg").string(),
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
                                   "sine=frequency=440:sample_rate=48000:duration=1"};
  if (index % 2 == 0) {
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  } else {
    argv.insert(
        argv.end(),
        {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
         "log-level=error:hdr-opt=1:repeat-headers=1:colorprim=bt2020:transfer=smpte2084:"
         "colormatrix=bt2020nc:master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
         "WP(15635,16450)L(10000000,1):max-cll=1000,400",
         "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc"});
  }
  argv.insert(argv.end(), {"-c:a", "aac", "-shortest", path.string()});
  RunOptions options;
  options.timeout = std::chrono::minutes(2);
  const ProcessResult r = trevana::run_process(argv, options);
  if (!r.ok()) std::fprintf(stderr, "ffmpeg failed for %s:\n%s\n", path.c_str(), r.output.c_str());
  return r.ok();
}

// The wrapper's child-process options, for the bare runs.
RunOptions bare_options() {
  RunOptions options;
  options.process.stderr_mode = trevana::StderrMode::Discard;
  options.timeout = std::chrono::seconds(5);
  return options;
}

ProcessResult run_bare(const fs::path& clip) {
  return trevana::run_process(g_fixture->prober.full_probe_command(clip), bare_options());
}

void BM_ProbeOverhead(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  clock::duration bare{}, wrapped{};
  size_t i = 0;
  for (auto _ : state) {
    const fs::path& clip = g_fixture->clips[i % g_fixture->clips.size()];
    const bool bare_first = (i / g_fixture->clips.size()) % 2 == 0;
    for (int round = 0; round < 2; ++round) {
      const auto start = clock::now();
      if ((round == 0) == bare_first) {
        benchmark::DoNotOptimize(run_bare(clip));
        bare += clock::now() - start;
      } else {
        benchmark::DoNotOptimize(g_fixture->prober.ffprobe_info(clip));
        wrapped += clock::now() - start;
      }
    }
    ++i;
  }
  const double bare_ms = std::chrono::duration<double, std::milli>(bare).count() / i;
  const double wrapped_ms = std::chrono::duration<double, std::milli>(wrapped).count() / i;
  g_bare_ms = bare_ms;
  state.counters["bare_ms"] = bare_ms;
  state.counters["wrapper_ms"] = wrapped_ms;
  state.counters["overhead_ratio"] = (wrapped_ms - bare_ms) / bare_ms;
}

void BM_BareFfprobe(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_bare(g_fixture->clips[i++ % g_fixture->clips.size()]));
  }
}

void BM_FfprobeInfo(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        g_fixture->prober.ffprobe_info(g_fixture->clips[i++ % g_fixture->clips.size()]));
  }
}

// The wrapper's own work per probe, without a process: JSON parsing plus the probe record. The
// counter gives that time as a share of the bare ffprobe time that BM_ProbeOverhead measured.
void BM_RecordFromOutput(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& output = g_fixture->outputs[i++ % g_fixture->outputs.size()];
    const auto raw = nlohmann::ordered_json::parse(output, nullptr, false);
    benchmark::DoNotOptimize(trevana::build_probe_record(raw));
  }
  const double per_probe_ms =
      std::chrono::duration<double, std::milli>(clock::now() - start).count() / i;
  if (g_bare_ms > 0) state.counters["share_of_bare"] = per_probe_ms / g_bare_ms;
}

BENCHMARK(BM_ProbeOverhead)->Iterations(6 * CLIP_COUNT)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFfprobe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfprobeInfo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordFromOutput)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  Fixture fixture;
  g_fixture = &fixture;
  fixture.dir =
      fs::temp_directory_path() / ("trevana_probe_bench_" + std::to_string(std::random_device{}()));
  fs::create_directories(fixture.dir);
  int status = 0;
  for (int i = 0; i < CLIP_COUNT && status == 0; ++i) {
    const fs::path clip = fixture.dir / ("clip" + std::to_string(i) + (i % 2 ? ".mkv" : ".mp4"));
    if (!make_clip(clip, i)) status = 1;
    fixture.clips.push_back(clip);
    const ProcessResult r = run_bare(clip);
    if (!fixture.prober.ffprobe_info(clip).probed || r.output.empty()) {
      std::fprintf(stderr, "ffprobe could not read %s\n", clip.c_str());
      status = 1;
    }
    fixture.outputs.push_back(r.output);
  }
  if (status == 0) benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fixture.dir, ec);
  return status;
}
