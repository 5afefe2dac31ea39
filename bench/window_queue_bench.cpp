// The Queue & Activity page under load, offscreen:
//  - start-up with a saved queue of 10,000 items until the window is painted (goal: under 1.5 s);
//  - a switch of the status filter and a new search over 10,000 rows (goal: under 100 ms each);
//  - 8 encodes running with the Debug Log page shown, the ffmpeg stand-in writing 20 progress
//    blocks and 50 other lines a second each: the largest lateness of a 10 ms timer on the event
//    loop (goal: never more than 50 ms), with the UI thread's own CPU time in that interval and
//    the most it used in any one interval (work on the event loop, as opposed to waiting for a
//    core while 8 encoders and their stand-ins share 2 of them).
// Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/text_util.h"
#include "core/app_core.h"
#include "large_queue.h"
#include "queue/queue_state_file.h"
#include "ui/activity/log_view.h"
#include "ui/activity/queue_activity_page.h"
#include "ui/queue/queue_page.h"
#include "ui/queue/queue_view_proxy.h"
#include "ui/trevana_window.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QApplication& app() {
  static int argc = 1;
  static char name[] = "window_queue_bench";
  static char* argv[] = {name, nullptr};
  static QApplication instance(argc, argv);
  return instance;
}

// A configuration folder of its own for the run, with a saved queue of `count` items.
struct SavedQueue {
  fs::path config =
      fs::temp_directory_path() / ("trevana_window_bench_" + std::to_string(::getpid()));
  explicit SavedQueue(size_t count) {
    fs::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    Settings settings;
    QueueManager queue;
    bench::add_large_queue(queue, settings, count);
    const std::string text =
        QueueStateFile::serialize_queue_state("/srv/media/Encoded", 1, queue.snapshot());
    const fs::path folder = config / "qor_encoder";
    fs::create_directories(folder);
    std::FILE* f = std::fopen((folder / QUEUE_STATE_FILE_NAME).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  ~SavedQueue() { fs::remove_all(config); }
};

// The calling thread's time on a core and time spent runnable but waiting for one, from the
// scheduler's own accounting (milliseconds).
struct ThreadTimes {
  double on_cpu_ms = 0;
  double waiting_ms = 0;
};

ThreadTimes thread_times() {
  ThreadTimes t;
  if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
    unsigned long long run_ns = 0, wait_ns = 0;
    if (std::fscanf(f, "%llu %llu", &run_ns, &wait_ns) == 2) {
      t.on_cpu_ms = static_cast<double>(run_ns) / 1e6;
      t.waiting_ms = static_cast<double>(wait_ns) / 1e6;
    }
    std::fclose(f);
  }
  return t;
}

// Runs the event loop for `span` the way the program's own loop runs: asleep in the event
// dispatcher until something arrives (a loop of processEvents() calls would keep the thread busy
// and make it look like one more encoder to the scheduler).
void pump(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

void BM_StartupWithSavedQueue(benchmark::State& state) {
  app();
  SavedQueue saved(static_cast<size_t>(state.range(0)));
  size_t rows = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    auto root = std::make_unique<QMainWindow>();
    auto trevana_window =
        std::make_unique<TrevanaWindow>(root.get(), AppCore::Options{TREVANA_BENCH_INSTALL_DIR});
    trevana_window->main_view_tabs->setCurrentWidget(trevana_window->queue_view->parentWidget());
    root->show();
    QCoreApplication::processEvents();
    root->grab();  // every widget painted once
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    rows =
        static_cast<size_t>(trevana_window->queue_activity_page->queue_page->proxy()->rowCount());
    state.PauseTiming();
    trevana_window.reset();
    root.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_StartupWithSavedQueue)
    ->Arg(10000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One window with a long queue shown, for the filter and search measurements.
struct LongQueueWindow {
  SavedQueue saved;
  std::unique_ptr<QMainWindow> root = std::make_unique<QMainWindow>();
  std::unique_ptr<TrevanaWindow> trevana_window;
  explicit LongQueueWindow(size_t count) : saved(count) {
    trevana_window =
        std::make_unique<TrevanaWindow>(root.get(), AppCore::Options{TREVANA_BENCH_INSTALL_DIR});
    trevana_window->main_view_tabs->setCurrentWidget(trevana_window->queue_view->parentWidget());
    root->show();
    QCoreApplication::processEvents();
  }
  QueuePage& page() { return *trevana_window->queue_activity_page->queue_page; }
};

void BM_FilterSwitch(benchmark::State& state) {
  app();
  LongQueueWindow window(static_cast<size_t>(state.range(0)));
  const char* filters[] = {"Done", "Pending", "All"};
  size_t i = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    window.trevana_window->core->settings.at("queue_filter").set(std::string(filters[i++ % 3]));
    QCoreApplication::processEvents();
    window.root->grab();
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_FilterSwitch)
    ->Arg(10000)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state) {
  app();
  LongQueueWindow window(static_cast<size_t>(state.range(0)));
  const char* searches[] = {"episode 12", "season 7/", "", "the long title", "nothing like this"};
  size_t i = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    window.page().apply_search(searches[i++ % 5]);
    QCoreApplication::processEvents();
    window.root->grab();
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_Search)->Arg(10000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// An installation folder whose ffmpeg is the talkative stand-in.
struct ChattyInstall {
  fs::path dir =
      fs::temp_directory_path() / ("trevana_window_bench_install_" + std::to_string(::getpid()));
  ChattyInstall() {
    fs::create_directories(dir);
    fs::create_symlink(fs::path(TREVANA_BENCH_INSTALL_DIR) / "ffprobe", dir / "ffprobe");
    fs::copy_file(fs::path(TREVANA_BENCH_TOOLS_DIR) / "ffmpeg_progress_standin.sh", dir / "ffmpeg");
    ::setenv("TREVANA_REAL_FFMPEG", (fs::path(TREVANA_BENCH_INSTALL_DIR) / "ffmpeg").c_str(), 1);
  }
  ~ChattyInstall() { fs::remove_all(dir); }
};

void BM_EventLoopWithEightEncodes(benchmark::State& state) {
  app();
  SavedQueue saved(0);
  ChattyInstall install;
  const fs::path clip = saved.config / "clip.mp4";
  const std::string ffmpeg = (fs::path(TREVANA_BENCH_INSTALL_DIR) / "ffmpeg").string();
  std::system((ffmpeg +
               " -y -loglevel error -f lavfi -i testsrc2=size=160x120:rate=25:duration=1"
               " -f lavfi -i sine=duration=1 -c:v libx264 -preset ultrafast -c:a aac -shortest '" +
               clip.string() + "'")
                  .c_str());
  ::setenv("TREVANA_FFMPEG_CHATTER", std::to_string(state.range(0)).c_str(), 1);
  for (auto _ : state) {
    QMainWindow root;
    TrevanaWindow trevana_window(&root, AppCore::Options{install.dir});
    AppCore& core = *trevana_window.core;
    trevana_window.main_view_tabs->setCurrentWidget(trevana_window.queue_view->parentWidget());
    trevana_window.queue_activity_page->tab_control->setCurrentWidget(
        trevana_window.queue_activity_page->debug_tab);
    root.resize(1480, 940);
    root.show();
    core.settings.at("concurrent_encodes").set(8LL);
    // The saved queue names a server's folder as the default output; encode beside the clips.
    fs::create_directories(saved.config / "out");
    core.settings.at("dest_folder").set((saved.config / "out").string());
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) {
      const fs::path copy = saved.config / ("clip " + std::to_string(i) + ".mp4");
      fs::copy_file(clip, copy, fs::copy_options::overwrite_existing);
      files.push_back(copy.string());
    }
    core.operations->queue_add_files(files);
    while (core.operations->queue_operation_running() || core.queue.size() < files.size())
      pump(20ms);

    // A 10 ms timer; its lateness is how long the event loop was kept from it.
    QElapsedTimer since_last;
    double worst_ms = 0;
    long ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    // With 8 encoders on 2 cores the scheduler alone can keep the UI thread waiting. The
    // thread's own CPU time and its time runnable without a core in each interval tell work on
    // the event loop from waiting for a core; what is left of the lateness is time the thread
    // was blocked (a lock, a full pipe) beyond the timer's own wait.
    QElapsedTimer run;
    double worst_cpu_ms = 0, cpu_in_worst_ms = 0, wait_in_worst_ms = 0;
    long over_goal = 0;
    ThreadTimes last = thread_times();
    QObject::connect(&timer, &QTimer::timeout, [&] {
      const ThreadTimes now = thread_times();
      const double cpu_ms = now.on_cpu_ms - last.on_cpu_ms;
      const double wait_ms = now.waiting_ms - last.waiting_ms;
      if (ticks++ > 0) {
        const double late = since_last.nsecsElapsed() / 1e6 - 10.0;
        if (late > 50) {
          ++over_goal;
          std::fprintf(stderr,
                       "  at %.2f s: late %.0f ms, on a core %.0f ms, waiting for one %.0f ms\n",
                       run.nsecsElapsed() / 1e9, late, cpu_ms, wait_ms);
        }
        if (late > worst_ms) {
          worst_ms = late;
          cpu_in_worst_ms = cpu_ms;
          wait_in_worst_ms = wait_ms;
        }
        worst_cpu_ms = std::max(worst_cpu_ms, cpu_ms);
      }
      last = now;
      since_last.start();
    });
    if (!core.runner->start_queue_thread()) state.SkipWithError("the queue did not start");
    timer.start();
    run.start();
    // The runner thread starts a moment later; then the run lasts until it ends.
    while (!core.runner->runner_active() && run.elapsed() < 10000) pump(5ms);
    while (core.runner->runner_active() && run.elapsed() < 300000) pump(50ms);
    timer.stop();
    size_t done = 0;
    for (const QueueItem& item : core.queue.snapshot()) done += item.status == ItemStatus::Done;
    state.counters["done"] = static_cast<double>(done);
    state.SetIterationTime(static_cast<double>(run.nsecsElapsed()) / 1e9);
    state.counters["worst_lateness_ms"] = worst_ms;
    state.counters["ui_cpu_in_worst_ms"] = cpu_in_worst_ms;
    state.counters["ui_waiting_for_core_in_worst_ms"] = wait_in_worst_ms;
    state.counters["ticks_over_50ms"] = static_cast<double>(over_goal);
    state.counters["worst_ui_cpu_per_tick_ms"] = worst_cpu_ms;
    state.counters["ticks"] = static_cast<double>(ticks);
    state.counters["debug_lines"] = trevana_window.queue_activity_page->debug_tab->line_count();
  }
}
BENCHMARK(BM_EventLoopWithEightEncodes)
    ->Arg(10)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trevana

BENCHMARK_MAIN();
