// A core with an empty queue in a fresh configuration folder, for the runner and operation tests:
// clips to queue, adding and running through the real operations, and waiting while the test
// thread serves the UI task queue (it is the UI thread).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/process.h"
#include "app/text_util.h"
#include "core/app_core.h"
#include "queue/queue_operations.h"
#include "queue/queue_runner.h"
#include "support/encode_harness.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana::test {

using namespace std::chrono_literals;

class QueueFixture : public ::testing::Test {
 protected:
  TempDir config{"trevana_cfg"};
  TempDir work{"trevana_work"};
  RecordingHost host;
  std::unique_ptr<AppCore> core;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    core = std::make_unique<AppCore>(host, AppCore::Options{install_folder()});
    core->restore_queue();
    core->runner->attach_settings_handlers();
  }
  void TearDown() override { core.reset(); }

  virtual fs::path install_folder() { return install_dir(); }

  QueueRunner& runner() { return *core->runner; }
  QueueOperations& operations() { return *core->operations; }

  // A one-second 320x240 clip at work/src/relative (outputs then go to work/src_converted).
  fs::path clip(const std::string& relative) {
    const fs::path path = work / "src" / path_from_utf8(relative);
    fs::create_directories(path.parent_path());
    fs::copy_file(media::sdr_h264_aac(320, 240, 1.0), path, fs::copy_options::overwrite_existing);
    return path;
  }

  // Pick Files with these files, to its end.
  void add(const std::vector<fs::path>& files) {
    std::vector<std::string> texts;
    for (const auto& f : files) texts.push_back(path_to_utf8(f));
    ASSERT_TRUE(operations().queue_add_files(texts));
    ASSERT_TRUE(operations().wait_for_operation(120s));
  }

  // Start, then serve the UI until the runner has ended.
  void run_to_end() {
    ASSERT_TRUE(runner().start_queue_thread());
    ASSERT_TRUE(runner().wait_for_end(300s)) << "the run did not end";
  }

  template <class Pred>
  bool pump_until(Pred done, std::chrono::seconds limit = 120s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      core->ui.wait_and_process(10ms);
    }
    core->ui.process_ui_tasks();
    return true;
  }

  std::vector<QueueItem> items() { return core->queue.snapshot(); }
  QueueItem item(long long id) { return core->queue.get(id).value(); }

  // The status log once the UI thread has drained what was posted.
  int count_logged(const std::string& line) {
    core->ui.process_ui_tasks();
    int n = 0;
    for (const auto& l : host.status_lines) n += l == line;
    return n;
  }
  bool logged_containing(const std::string& part) {
    core->ui.process_ui_tasks();
    for (const auto& l : host.status_lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  // This program's encode children (ffmpeg, or the stand-in holding it back): the runs with
  // "-progress" among running_child_pids().
  static std::vector<long> encode_children() {
    std::vector<long> found;
    for (long pid : running_child_pids()) {
      if (proc_cmdline(pid).find("-progress") != std::string::npos) found.push_back(pid);
    }
    return found;
  }

  size_t count_status(ItemStatus status) {
    size_t n = 0;
    for (const auto& i : items()) n += i.status == status;
    return n;
  }
};

// The same with the ffmpeg stand-in of tests/tools in the installation folder: encodes wait at a
// gate file until the test opens it, and markers in a source name make an encode fail for real
// ("nospace": a full drive) or as ffmpeg would ("badoutput": an output with no duration;
// "encodefails": an encoder refusing its settings).
class GatedQueueFixture : public QueueFixture {
 protected:
  TempDir install{"trevana_queue_install"};
  fs::path gate;

  fs::path install_folder() override {
    fs::create_symlink(ffprobe_path(), install / "ffprobe");
    fs::copy_file(tools_dir() / "ffmpeg_queue_standin.sh", install / "ffmpeg");
    gate = work / "gate";
    ::setenv("TREVANA_REAL_FFMPEG", ffmpeg_path().c_str(), 1);
    ::setenv("TREVANA_FFMPEG_GATE", gate.c_str(), 1);
    ::setenv("TREVANA_FFMPEG_DISK_FULL", "nospace", 1);
    ::setenv("TREVANA_FFMPEG_BAD_OUTPUT", "badoutput", 1);
    ::setenv("TREVANA_FFMPEG_FAIL", "encodefails", 1);
    return install.path();
  }
  void TearDown() override {
    open_gate();  // nothing may stay held back
    QueueFixture::TearDown();
    for (const char* name :
         {"TREVANA_FFMPEG_GATE", "TREVANA_FFMPEG_DISK_FULL", "TREVANA_FFMPEG_BAD_OUTPUT",
          "TREVANA_FFMPEG_FAIL", "TREVANA_FFMPEG_NO_DRIVER", "TREVANA_FFMPEG_RUN_LOG"})
      ::unsetenv(name);
  }

  void open_gate() {
    if (!fs::exists(gate)) write_file(gate, "");
  }
};

}  // namespace trevana::test
