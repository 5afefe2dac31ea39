/*
 * Checks the main window in two ways: built inside the test process for its title, size, icons and
 * the hand-over of worker tasks to the event loop, and started as a real child process for its
 * handling of ffprobe. The in-process tests call app() first, because Qt needs its application
 * object before any widget. The child-process tests each own an InstalledCopy, and the state of
 * ffprobe in that folder decides the outcome.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QThread>
#include <thread>

#include "app/platform.h"
#include "app/window_geometry.h"
#include "qt_app.h"
#include "support/test_env.h"
#include "ui/trevana_window.h"

namespace trevana {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

QApplication& app() { return test::qt_app(); }

TEST(MainWindow, TitledSizedAndCentredForTheScreen) {
  app();
  // Declared before the window, so the folder is removed only after the window is destroyed.
  TempDir config;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  QMainWindow root;
  TrevanaWindow trevana_window(&root, {test::install_dir()});
  EXPECT_EQ(root.windowTitle(), "Trevana");
  const QSize screen = QGuiApplication::primaryScreen()->size();
  const WindowGeometry g = initial_window_geometry(screen.width(), screen.height());
  EXPECT_EQ(root.geometry().size(), QSize(g.width, g.height));
  EXPECT_EQ(root.minimumSize(), QSize(g.min_width, g.min_height));
  EXPECT_FALSE(trevana_window.icon_image.isNull());
  EXPECT_FALSE(root.windowIcon().isNull());
}

TEST(MainWindow, UiTasksFromWorkersRunOnTheEventLoop) {
  app();
  QMainWindow root;
  TrevanaWindow trevana_window(&root, {test::install_dir()});
  // Turns true only when the task runs on the application's thread; run on the worker, it stays
  // false until the deadline fails the test.
  bool ran = false;
  std::thread worker([&] {
    // An exception leaving a std::thread function would terminate the whole test program.
    try {
      trevana_window.core->ui.run_on_ui_thread(
          [&] { ran = QThread::currentThread() == app().thread(); }, true);
    } catch (const UiQueueClosed&) {
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!ran && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
  trevana_window.core->ui.close();  // releases the worker if its task never ran
  worker.join();
  EXPECT_TRUE(ran);
}

// The real program, started from a copy of the installation folder.
struct InstalledCopy {
  // ffprobe is not copied: one test needs it absent, the other writes its own.
  TempDir dir{"trevana_install"};
  InstalledCopy() {
    std::filesystem::copy_file(test::install_dir() / "Trevana", dir / "Trevana");
    std::filesystem::copy_file(test::install_dir() / "icon.png", dir / "icon.png");
  }
  ProcessOptions options() const {
    ProcessOptions o;
    o.stderr_mode = StderrMode::Separate;
    o.extra_env = {{"QT_QPA_PLATFORM", "offscreen"},
                   {"XDG_CONFIG_HOME", (dir / "config").string()}};
    return o;
  }
};

TEST(Startup, EndsWithAMessageWithoutFfprobe) {
  InstalledCopy install;
  RunOptions run;
  run.process = install.options();
  run.timeout = 60s;
  const ProcessResult r = run_process({(install.dir / "Trevana").string()}, run);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.error_output.find("ffprobe not found or not executable: " +
                                (install.dir / "ffprobe").string()),
            std::string::npos)
      << r.error_output;
}

TEST(Startup, NonExecutableFfprobeIsRepairedAndTheWindowRuns) {
  InstalledCopy install;
  test::write_file(install.dir / "ffprobe",
                   "#!/bin/sh\nexec " + test::ffprobe_path().string() + " \"$@\"\n");
  // Replaces the whole mode with 0600, so the script starts without any execute bit.
  std::filesystem::permissions(install.dir / "ffprobe", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);
  auto child = ChildProcess::start({(install.dir / "Trevana").string()}, install.options());
  // Still running after a while: it passed the tool check and entered its event loop.
  EXPECT_FALSE(child->wait_for(3s).has_value()) << child->stderr_text();
  EXPECT_TRUE(is_user_executable(install.dir / "ffprobe"));
  // The event loop would keep running, so the child is ended and reaped before its folder goes.
  child->kill();
  child->wait();
}

}  // namespace
}  // namespace trevana
