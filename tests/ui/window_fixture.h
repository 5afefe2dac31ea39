// The real window over a real core for widget tests: a QApplication on the offscreen platform, a
// fresh configuration folder and an installation folder whose ffmpeg is the queue stand-in of
// tests/tools (real encodes that a test can slow down or hold back), and helpers that keep the
// event loop turning while a test waits.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/text_util.h"
#include "qt_app.h"
#include "support/test_env.h"
#include "ui/trevana_window.h"

namespace trevana::test {

using namespace std::chrono_literals;

inline QApplication& app() { return qt_app(); }

// Turns the event loop until `done` holds or `limit` passes; true when it holds.
template <class Pred>
bool pump_until(Pred done, std::chrono::milliseconds limit = 120s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(2ms);
  }
  QCoreApplication::processEvents();
  return true;
}

inline void pump_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  pump_until([&] { return std::chrono::steady_clock::now() >= until; }, span + 1s);
}

class WindowFixture : public ::testing::Test {
 protected:
  TempDir config{"trevana_ui_cfg"};
  TempDir data{"trevana_ui_data"};  // the desktop entry and icon the start writes on Linux
  TempDir install{"trevana_ui_install"};
  TempDir work{"trevana_ui_work"};
  std::unique_ptr<QMainWindow> root;
  std::unique_ptr<TrevanaWindow> trevana_window;

  void SetUp() override {
    app();
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    std::filesystem::create_symlink(ffprobe_path(), install / "ffprobe");
    std::filesystem::copy_file(tools_dir() / "ffmpeg_queue_standin.sh", install / "ffmpeg");
    std::filesystem::copy_file(install_dir() / "icon.png", install / "icon.png");
    ::setenv("TREVANA_REAL_FFMPEG", ffmpeg_path().c_str(), 1);
    root = std::make_unique<QMainWindow>();
    trevana_window = std::make_unique<TrevanaWindow>(root.get(), AppCore::Options{install.path()});
  }

  void TearDown() override {
    if (trevana_window) {
      trevana_window->core->runner->force_stop_now();
      trevana_window->core->runner->wait_for_end(60s);
      trevana_window->core->operations->wait_for_operation(60s);
    }
    trevana_window.reset();
    root.reset();
    ::unsetenv("TREVANA_FFMPEG_REALTIME");
  }

  AppCore& core() { return *trevana_window->core; }

  // Copies of a generated clip under work/src, one per name.
  std::vector<std::string> clips(const std::vector<std::string>& names, const fs::path& source) {
    std::vector<std::string> paths;
    for (const auto& name : names) {
      const fs::path path = work / "src" / path_from_utf8(name);
      fs::create_directories(path.parent_path());
      fs::copy_file(source, path, fs::copy_options::overwrite_existing);
      paths.push_back(path_to_utf8(path));
    }
    return paths;
  }

  // Pick Files with these files, to its end (the event loop turns meanwhile).
  void add(const std::vector<std::string>& files) {
    ASSERT_TRUE(core().operations->queue_add_files(files));
    ASSERT_TRUE(pump_until([&] { return !core().operations->queue_operation_running(); }));
  }

  // The widget's picture, written as build/tests/screenshots/{name}.png.
  static std::filesystem::path save_screenshot(QWidget* widget, const std::string& name) {
    const fs::path folder = fs::path(TREVANA_TEST_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    const fs::path file = folder / (name + ".png");
    widget->grab().save(QString::fromStdString(file.string()));
    return file;
  }
};

}  // namespace trevana::test
