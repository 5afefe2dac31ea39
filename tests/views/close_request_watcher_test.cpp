#include "views/close_request_watcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/platform.h"
#include "app/process.h"
#include "engine/run_flags.h"
#include "engine/settings.h"
#include "net/update_handoff.h"
#include "queue/progress_registry.h"
#include "queue/queue_fixture.h"
#include "queue/queue_state_file.h"
#include "support/encode_harness.h"

namespace trevana {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = CloseRequestWatcher::Clock;

// The program's parts the watcher needs, without encodes.
struct WatcherFixture : ::testing::Test {
  test::TempDir dir{"trevana_watch"};
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  Settings settings;
  RunFlags flags;
  QueueManager queue;
  QueueStateFile state_file{dir / "queue.json", ui, logs, settings, flags, queue};
  ProgressRegistry progress{queue, flags};
  fs::path request = dir / ".trevana_close_4242";

  CloseRequestWatcher watcher{request, CloseRequestWatcher::Program{state_file, flags, progress}};
};

TEST_F(WatcherFixture, PollsUntilTheFileAppearsThenClosesWhenIdleWithTwoSaves) {
  queue.add_file("/v/a.mp4", "");
  state_file.flush();
  const auto saves = state_file.save_count();
  EXPECT_EQ(watcher.tick().delay, 200ms);
  EXPECT_FALSE(watcher.close_requested());
  test::write_file(request, "close\n");
  const CloseRequestWatcher::Step step = watcher.tick();
  EXPECT_TRUE(step.close_now);  // no encode: one idle check suffices
  EXPECT_FALSE(fs::exists(request));
  EXPECT_EQ(state_file.save_count(), saves + 2);
  EXPECT_TRUE(flags.stopping && flags.force_stopping);
  EXPECT_FALSE(flags.paused);
}

TEST_F(WatcherFixture, WaitsForActiveEncodesAtMostFifteenSeconds) {
  std::thread encode([&] { progress.register_active_encode("/v/a.mp4"); });
  encode.join();  // registered, and never unregistered: an encode that does not end
  flags.paused = true;
  test::write_file(request, "close\n");
  const auto start = Clock::now();
  EXPECT_EQ(watcher.tick(start).delay, 100ms);
  EXPECT_FALSE(flags.paused);
  EXPECT_EQ(watcher.tick(start + 14s).delay, 100ms);
  const auto saves = state_file.save_count();
  EXPECT_TRUE(watcher.tick(start + 15s).close_now);  // the deadline: saved and closed anyway
  EXPECT_EQ(state_file.save_count(), saves + 1);
}

TEST(CloseRequestWatcherTest, WithoutAProgramTheRequestClosesAtOnce) {
  test::TempDir dir{"trevana_watch"};
  const fs::path request = dir / ".trevana_close_1";
  CloseRequestWatcher watcher(request, std::nullopt);
  EXPECT_FALSE(watcher.tick().close_now);
  test::write_file(request, "close\n");
  EXPECT_TRUE(watcher.tick().close_now);
}

// The whole hand-off: a real child started as the updater (with the command line the updater
// gets) asks to close while a real encode runs, paused. The program saves, resumes and kills the
// encode, waits for it to unregister, saves again and closes.
class HandoffTest : public test::QueueFixture {};

TEST_F(HandoffTest, UpdaterChildClosesTheProgramWhileAnEncodeRuns) {
  // An installation folder with a stand-in updater: it writes its open files and its arguments,
  // then waits for the test's go-ahead before it asks the program to close.
  test::TempDir app{"trevana_app"};
  const fs::path updater = app / "Trevana_Updater";
  test::write_file(updater,
                   "#!/bin/sh\n"
                   "ls -l /proc/$$/fd > \"$(dirname \"$0\")/updater_fds\"\n"
                   "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/updater_args\"\n"
                   "n=0\n"
                   "while [ ! -e \"$(dirname \"$0\")/go\" ]; do\n"
                   "  n=$((n + 1)); [ \"$n\" -gt 1200 ] && exit 1; sleep 0.05\n"
                   "done\n"
                   "[ \"$5\" = --close-request-file ] && printf 'close\\n' > \"$6\"\n");
  fs::permissions(updater, fs::perms::owner_all);
  const fs::path stale = close_request_path(app.path(), current_process_id());
  test::write_file(stale, "close\n");  // left over from an earlier run with this id

  // A real encode, paused.
  const fs::path source = work / "src" / "long.mp4";
  fs::create_directories(source.parent_path());
  fs::copy_file(test::media::sdr_h264_long(30.0, 640, 360), source);
  add({source});
  ASSERT_TRUE(runner().start_queue_thread());
  std::vector<long> children;
  ASSERT_TRUE(pump_until([&] { return (children = encode_children()).size() == 1; }));
  runner().toggle_pause();
  ASSERT_TRUE(pump_until([&] { return test::proc_state(children[0]) == 'T'; }));

  const std::optional<fs::path> request = run_updater(app.path(), host);
  ASSERT_EQ(request, stale);
  EXPECT_FALSE(fs::exists(stale));  // the stale request cannot close the program
  ASSERT_TRUE(pump_until([&] { return fs::exists(app / "updater_args"); }));
  EXPECT_EQ(test::read_file(app / "updater_args"),
            "--app-dir\n" + app.path().string() + "\n--wait-pid\n" +
                std::to_string(current_process_id()) + "\n--close-request-file\n" + stale.string() +
                "\n");
  // The updater holds nothing of this program, above all not the queue's lock (the program
  // started after the update could not save its queue while the updater runs).
  ASSERT_TRUE(core->state_file->has_lock());
  const std::string fds = test::read_file(app / "updater_fds");
  EXPECT_EQ(fds.find(core->state_file->lock_path().filename().string()), std::string::npos) << fds;

  CloseRequestWatcher watcher(
      *request, CloseRequestWatcher::Program{*core->state_file, core->flags, *core->progress});
  // The host's timer: 200 ms polls until the updater asks, then 100 ms idle checks.
  test::write_file(app / "go", "");
  const auto saves_before = core->state_file->save_count();
  bool closed = false;
  for (int round = 0; round < 1200 && !closed; ++round) {
    const CloseRequestWatcher::Step step = watcher.tick();
    closed = step.close_now;
    if (!closed) core->ui.wait_and_process(step.delay);
  }
  ASSERT_TRUE(closed);
  EXPECT_TRUE(watcher.close_requested());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(core->progress->has_active_encodes());
  EXPECT_FALSE(process_is_alive(children[0]));  // resumed and killed, not left frozen
  EXPECT_GE(core->state_file->save_count(), saves_before + 2);
  // Nothing of the encode is left behind but the saved queue.
  EXPECT_TRUE(fs::exists(core->queue_state_path));
}

TEST(UpdateHandoffTest, NewerUpdaterCopyAndTheCommandLine) {
  test::TempDir app{"trevana_app"};
  const fs::path current = app / "Trevana_Updater", next = app / "Trevana_Updater_next";
  EXPECT_EQ(choose_updater(app.path(), OsKind::Linux), current);  // neither: the plain name
  test::write_file(next, "");
  EXPECT_EQ(choose_updater(app.path(), OsKind::Linux), next);  // only the other copy
  test::write_file(current, "");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(current, now - 1h);
  fs::last_write_time(next, now);
  EXPECT_EQ(choose_updater(app.path(), OsKind::Linux), next);
  fs::last_write_time(current, now + 1h);
  EXPECT_EQ(choose_updater(app.path(), OsKind::Mac), current);
  fs::last_write_time(current, now);
  EXPECT_EQ(choose_updater(app.path(), OsKind::Linux), current);  // equal times
  EXPECT_EQ(choose_updater(app.path(), OsKind::Windows), app / "Trevana_Updater.exe");

  EXPECT_EQ(close_request_path("/opt/trevana", 4242), fs::path("/opt/trevana/.trevana_close_4242"));
  EXPECT_EQ(updater_command_line("/opt/t/Trevana_Updater", "/opt/t", 7, "/opt/t/.trevana_close_7"),
            (std::vector<std::string>{"/opt/t/Trevana_Updater", "--app-dir", "/opt/t", "--wait-pid",
                                      "7", "--close-request-file", "/opt/t/.trevana_close_7"}));
}

TEST(UpdateHandoffTest, MissingOrBrokenUpdaterIsShownAndNothingIsWatched) {
  test::TempDir app{"trevana_app"};
  test::RecordingHost host;
  EXPECT_FALSE(run_updater(app.path(), host));
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].title, "Updater Not Found");
  EXPECT_EQ(host.dialogs[0].message, "Updater not found at: " + (app / "Trevana_Updater").string());

  test::write_file(app / "Trevana_Updater", "not a program");  // no execute permission
  EXPECT_FALSE(run_updater(app.path(), host));
  ASSERT_EQ(host.dialogs.size(), 2u);
  EXPECT_EQ(host.dialogs[1].title, "Update Error");
  EXPECT_EQ(host.dialogs[1].message.rfind("Failed to run updater: ", 0), 0u)
      << host.dialogs[1].message;
}

}  // namespace
}  // namespace trevana
