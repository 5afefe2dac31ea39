// Trevana's window program set up for a picture of the whole screen, as a person would meet it:
// a queue with an item in every status (two of them failed after retries), some Status Log lines
// with their pictographs, and the page asked for. scripts/window_screenshots.sh runs it under Xvfb
// with a window manager and takes the picture once it prints "READY".
//
// Environment:
//   TREVANA_SHOT_PAGE       "Queue & Activity" (the default), the title of one of its inner pages
//                           ("Status Log" ...) or the title of an Options page
//   TREVANA_SHOT_RUNNING    "1": the run buttons as while a queue runs and stops after the file,
//                           and the file progress bar part-way
//   TREVANA_SHOT_MAXIMIZED  "1": the window maximised
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app_core.h"
#include "queue/progress_registry.h"
#include "ui/activity/queue_activity_page.h"
#include "ui/options/options_view.h"
#include "ui/trevana_window.h"
#include "ui/window_program.h"

namespace {

using namespace trevana;

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

void fill_queue(AppCore& core) {
  struct Row {
    const char* path;
    ItemStatus status;
    int attempts;
    const char* error;
  };
  const Row rows[] = {
      {"/home/ana/Videos/Phone/VID_20240612_181512.mp4", ItemStatus::Done, 1, nullptr},
      {"/home/ana/Videos/Phone/VID_20240612_190233.mp4", ItemStatus::Done, 2, nullptr},
      {"/home/ana/Videos/Phone/VID_20240613_101010.mp4", ItemStatus::Failed, 3,
       "Encode failed: Cannot load libcuda.so.1"},
      {"/home/ana/Videos/Phone/Holiday 2019.mov", ItemStatus::Skipped, 1, nullptr},
      {"/home/ana/Videos/Phone/Birthday party.mp4", ItemStatus::Running, 1, nullptr},
      {"/home/ana/Videos/Phone/notavideo.mp4", ItemStatus::Failed, 1, "Not a video file"},
      {"/home/ana/Videos/Phone/Garden.mp4", ItemStatus::Pending, 0, nullptr},
      {"/home/ana/Videos/Phone/Concert/Encore.mp4", ItemStatus::Pending, 0, nullptr},
      {"/home/ana/Videos/Phone/Concert/Second set.mkv", ItemStatus::Pending, 0, nullptr},
      {"/home/ana/Videos/Phone/Beach.mp4", ItemStatus::Pending, 0, nullptr},
  };
  for (const Row& row : rows) {
    QueueItem item;
    item.src_path = row.path;
    item.status = row.status;
    item.attempts = row.attempts;
    if (row.error) item.last_error = row.error;
    if (row.status == ItemStatus::Done) {
      std::string output = row.path;
      output.insert(output.rfind('.'), "_converted");
      item.output_path = output;
    }
    item.src_info = QuickRecord::from_json(nlohmann::ordered_json{{"duration", 95.0}});
    core.queue.add_item(std::move(item));
  }
  core.logs.log("🚚 Queue started (up to 2 concurrent encode(s)).");
  core.logs.log("🎬 Encoding: VID_20240612_181512.mp4");
  core.logs.log("✅ Done: VID_20240612_181512.mp4 (verified)");
  core.logs.log("⚠️ Retrying VID_20240613_101010.mp4 (attempt 2 of 3)");
  core.logs.log("❌ Failed: VID_20240613_101010.mp4: Cannot load libcuda.so.1");
  core.logs.log("⏭️ Skipped: Holiday 2019.mov (already HEVC)");
  core.logs.log("⏸️ Paused");
  core.logs.log("🛑 Stopping after current file...");
  core.logs.log("🎉 Queue finished.");
}

void show_running(QueueActivityPage& page) {
  Host::RunButtons buttons;
  buttons.start = {"Running", "Primary.Running"};
  buttons.pause = {"Pause", ""};
  buttons.soft_stop = {"Stopping After File", "StopAfter.Active"};
  buttons.force_stop = {"Force Stop", "Danger"};
  buttons.clear_queue = {"Clear Queue", "Danger"};
  page.apply_run_buttons(buttons);
  ProgressSnapshot shown;
  shown.current_file_text = "Encoding: Birthday party.mp4";
  shown.file_progress = 42.0;
  shown.file_progress_label = "Total 1.8x  |  Avg 42.0%  |  Active ETA 00:31";
  shown.queue_progress = 50.0;
  shown.queue_progress_label = "50%  |  Queue ETA 03:12";
  page.apply_progress(shown);
}

}  // namespace

int main(int argc, char** argv) {
  return run_window_program(argc, argv, [](TrevanaWindow& app) {
    if (env_or("TREVANA_SHOT_MAXIMIZED", "0") == "1") app.root->showMaximized();
    fill_queue(*app.core);
    const QString page = QString::fromStdString(env_or("TREVANA_SHOT_PAGE", "Queue & Activity"));
    const int options_tab = app.options_view->tab_index(page);
    if (options_tab >= 0) {
      app.main_view_tabs->setCurrentIndex(0);
      app.options_view->options_tabs->setCurrentIndex(options_tab);
    } else {
      app.main_view_tabs->setCurrentIndex(1);
      QTabWidget* inner = app.queue_activity_page->tab_control;
      for (int i = 0; i < inner->count(); ++i)
        if (inner->tabText(i) == page) inner->setCurrentIndex(i);
    }
    const bool running = env_or("TREVANA_SHOT_RUNNING", "0") == "1";
    // After the progress timer has drawn the filled queue once, the window manager has placed the
    // window and the encoder check has said which Hardware Targets cannot run here (its note and
    // Status Log lines are part of the picture; waited for 20 s at most).
    QTimer::singleShot(1500, app.root, [&app, running] {
      if (running) show_running(*app.queue_activity_page);
      auto* poll = new QTimer(app.root);
      poll->setInterval(100);
      QObject::connect(poll, &QTimer::timeout, app.root, [&app, poll, polls = 0]() mutable {
        const EncoderSupportCheck* check = app.core->encoder_check.get();
        if ((check != nullptr && !check->applied()) && ++polls < 200) return;
        poll->stop();
        QTimer::singleShot(500, app.root, [] {
          std::printf("READY\n");
          std::fflush(stdout);
        });
      });
      poll->start();
    });
  });
}
