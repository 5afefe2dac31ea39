// What one reaction of the settings web costs on the UI thread, with an empty queue and with a long
// one as the preview source.
//
// A click in the Options view runs a cascade of handlers: a video preset writes seven settings and
// re-derives the quality rates, a quality preset derives them again, a rate entry flips the quality
// preset. Every step that evaluates a preset reads the preview source (the first selected queue
// item, else the first item), so the queue's length matters. The encoder speed lists are read from
// the installation folder's ffmpeg once, before timing.
//
// Benchmarks, each with the queue length as its argument (0 and 10,000 items):
//   BM_VideoPreset    alternates "CPU 1080p" and "Nvidia GPU 720p"
//   BM_QualityPreset  alternates "High Quality" and "Space Saver"
//   BM_RateEntry      types a bitrate (the quality preset flips to "Custom" and back each time)
// Counter: us_per_reaction (mean wall time of one user change, all handlers included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/activity_log.h"
#include "app/host.h"
#include "app/ui_tasks.h"
#include "engine/encoder_presets.h"
#include "engine/settings.h"
#include "queue/queue_model.h"
#include "views/preview_source.h"
#include "views/settings_web.h"

namespace fs = std::filesystem;

namespace {

const fs::path INSTALL_DIR = TREVANA_BENCH_INSTALL_DIR;

struct Web {
  explicit Web(int items) {
    nlohmann::ordered_json record = {{"codec", "h264"},          {"width", 1920},
                                     {"height", 1080},           {"display_width", 1920},
                                     {"display_height", 1080},   {"fps", 25.0},
                                     {"bitrate", 8000000},       {"bit_depth", 8},
                                     {"audio_streams", nlohmann::ordered_json::array(
                                                           {{{"codec_name", "aac"},
                                                             {"channels", 2},
                                                             {"sample_rate", "48000"}}})}};
    for (int i = 0; i < items; ++i) {
      trevana::QueueItem item;
      item.src_path = "/videos/clip_" + std::to_string(i) + ".mp4";
      item.src_info = trevana::QuickRecord::from_json(record);
      queue.add_item(std::move(item));
    }
    web.run_startup_sequence(/*check_encoders=*/false);
    // Read every speed list once, so that no ffmpeg run falls into the timing.
    for (const char* encoder : {"libx265", "hevc_nvenc", "h264_nvenc"})
      presets.available_encoder_speeds(encoder);
  }

  trevana::Host host;
  trevana::UiTaskQueue ui{&host};
  trevana::ActivityLog logs{ui, host};
  trevana::Settings settings;
  trevana::QueueManager queue;
  trevana::EncoderPresets presets{INSTALL_DIR / "ffmpeg", logs};
  trevana::PreviewSource preview{queue, settings};
  trevana::SettingsWeb web{{settings, logs, presets, preview, {}}};
};

template <class Change>
void run_reactions(benchmark::State& state, Change change) {
  Web w(static_cast<int>(state.range(0)));
  long long count = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    change(w, count);
    ++count;
  }
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  state.counters["us_per_reaction"] = count ? us / static_cast<double>(count) : 0.0;
}

void BM_VideoPreset(benchmark::State& state) {
  run_reactions(state, [](Web& w, long long i) {
    (void)w.web.apply_user_change("video_preset", i % 2 ? "Nvidia GPU 720p" : "CPU 1080p");
  });
}

void BM_QualityPreset(benchmark::State& state) {
  run_reactions(state, [](Web& w, long long i) {
    (void)w.web.apply_user_change("quality_preset", i % 2 ? "Space Saver" : "High Quality");
  });
}

void BM_RateEntry(benchmark::State& state) {
  run_reactions(state, [](Web& w, long long i) {
    (void)w.web.apply_user_change("quality_preset", "Balanced");
    (void)w.web.apply_user_change("video_bitrate_kbps", std::to_string(3000 + i % 100));
  });
}

}  // namespace

BENCHMARK(BM_VideoPreset)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QualityPreset)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RateEntry)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
