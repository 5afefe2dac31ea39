// The queue runner with the real ffmpeg on generated clips: concurrency, retries, queue issues,
// pause and stops, the concurrency handler and the rules that need no encode.
#include "queue/queue_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "engine/media_probe.h"
#include "engine/output_checks.h"
#include "engine/plan.h"
#include "engine/run_flags.h"
#include "engine/settings.h"
#include "queue/queue_fixture.h"
#include "support/encode_harness.h"

namespace trevana {
namespace {

using namespace std::chrono_literals;
using test::GatedQueueFixture;
using test::group_stopped;
using test::proc_state;
using test::QueueFixture;

// --- Rules without encodes ---

TEST(QueueRunnerRules, SystemicIssuesComeFromTheFirstMatchingMarkerInAnyCase) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"Conversion failed!", std::nullopt},
      {"av_interleaved_write_frame(): No space left on device", "The output drive is full"},
      {"Error: DISK QUOTA EXCEEDED", "The output drive quota is exhausted"},
      {"x: Read-only file system", "The output drive became read-only"},
      {"/out/a.mp4: Permission denied", "Storage or encoder access was denied"},
      {"Unknown encoder 'libfoo'", "The selected FFmpeg encoder is unavailable"},
      {"No NVENC capable devices found", "The NVIDIA encoder is unavailable"},
      {"Cannot load libnvidia-encode.so.1", "The NVIDIA encoder driver is unavailable"},
      {"Failed to initialise NVENC", "The NVIDIA encoder could not initialize"},
      {"Stale file handle", "A required drive or network location disconnected"},
      // Hardware encoders whose driver or device is missing.
      {"[hevc_nvenc @ 0x55d0c1a2] Cannot load libcuda.so.1",
       "The NVIDIA encoder cannot run here: no NVIDIA driver is installed"},
      {"[h264_nvenc @ 0000020F] Cannot load nvcuda.dll",
       "The NVIDIA encoder cannot run here: no NVIDIA driver is installed"},
      {"[h264_qsv @ 0x5622b8] Error initializing an internal MFX session: unsupported (-3)",
       "The Intel QSV encoder cannot run here: no Intel graphics with Quick Sync was found"},
      {"[AVHWDeviceContext @ 0x55f0] No VA display found for device /dev/dri/renderD128.",
       "The VAAPI encoder cannot run here: no VAAPI graphics device was found"},
      // The table's order decides when two markers occur.
      {"permission denied\nno space left on device", "The output drive is full"},
      {"Dynamic HDR temporary workspace is full: no space left on device",
       "The dynamic HDR temporary workspace is full"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(QueueRunner::systemic_issue(text), expected) << text.value_or("(none)");
}

TEST(QueueRunnerRules, CustomDestinationRebuildsTheTreeBelowTheSourceRoot) {
  struct Case {
    std::string src;
    std::string source_root;
    std::string expected;  // below the output root /out
  };
  const Case cases[] = {
      // Added from the folder /media/shows: the tree from that folder's own name.
      {"/media/shows/A/S1/e1.mkv", "/media", "shows/A/S1"},
      // Picked files: the root is the parent of the file's folder.
      {"/media/shows/A/e1.mkv", "", "A"},
      {"/media/shows/A/e1.mkv", "/media/shows/A/", "A"},          // the folder itself: "."
      {"/media/shows/A/e1.mkv", "/media/shows/A/B", "A"},         // not an ancestor: ".."
      {"/media/shows/A/e1.mkv", "/elsewhere/x", "A"},             // "../../..."
      {"/media/shows/../shows/A/e1.mkv", "/media/./shows", "A"},  // normalised first
  };
  for (const auto& c : cases) {
    QueueItem item;
    item.src_path = c.src;
    item.source_root = c.source_root;
    EXPECT_EQ(QueueRunner::custom_destination_for_item(item, "/out"), fs::path("/out") / c.expected)
        << c.src << " from " << c.source_root;
  }
  QueueItem home_item;
  home_item.src_path = "/media/shows/A/e1.mkv";
  EXPECT_EQ(QueueRunner::custom_destination_for_item(home_item, "~/out"),
            fs::path(std::getenv("HOME")) / "out" / "A");
}

// --- Runs ---

TEST_F(QueueFixture, StartRefusesAnEmptyQueueAndControlsWithoutARun) {
  EXPECT_FALSE(runner().start_queue_thread());
  runner().toggle_pause();
  runner().soft_stop();
  runner().force_stop();
  EXPECT_EQ(count_logged("⚠️ Queue is empty."), 1);
  EXPECT_EQ(count_logged("⚠️ Queue is not running."), 3);
  // Each answered a button: the window shows it on the page's status line too.
  EXPECT_EQ(
      host.feedback_lines,
      (std::vector<std::string>{"⚠️ Queue is empty.", "⚠️ Queue is not running.",
                                "⚠️ Queue is not running.", "⚠️ Queue is not running."}));
  EXPECT_FALSE(core->flags.paused || core->flags.stopping || core->flags.force_stopping);
  EXPECT_TRUE(host.dialogs.empty());  // no question without a run
}

TEST_F(QueueFixture, NothingPendingLogsAndReturnsToIdle) {
  add({clip("a.mp4"), clip("b.mp4")});
  core->queue.update(1, [](QueueItem& i) { i.status = ItemStatus::Done; });
  core->queue.update(2, [](QueueItem& i) { i.status = ItemStatus::Failed; });
  run_to_end();
  EXPECT_EQ(count_logged("⚠️ Nothing to do (no pending items)."), 1);
  EXPECT_FALSE(core->flags.queue_running);
  ASSERT_FALSE(host.run_buttons.empty());
  EXPECT_EQ(host.run_buttons.front().start, (Host::RunButton{"Running", "Primary.Running"}));
  EXPECT_EQ(host.run_buttons.back().start, (Host::RunButton{"Start", "Primary"}));
  EXPECT_EQ(item(1).attempts, 0);
}

TEST_F(GatedQueueFixture, RetriesUpToTheItemsLimitAndNeverRetriesAForcedRun) {
  open_gate();
  const fs::path failing = clip("encodefails.mp4");  // every encode of it fails
  core->settings.at("max_retries").set(2LL);
  add({failing});  // 1: limit 2
  core->settings.at("max_retries").set(0LL);
  add({failing});  // 2: limit 0
  core->settings.at("max_retries").set(2LL);
  add({failing});  // 3: limit 2, forced
  operations().queue_force_run_selected({3});
  // The setting changed after adding does not matter: each item keeps its own limit.
  core->settings.at("max_retries").set(9LL);

  run_to_end();
  const std::pair<long long, long long> expected[] = {{1, 3}, {2, 1}, {3, 1}};
  for (const auto& [id, attempts] : expected) {
    const QueueItem i = item(id);
    EXPECT_EQ(i.status, ItemStatus::Failed) << id;
    EXPECT_EQ(i.attempts, attempts) << id;
    // The item keeps ffmpeg's first meaningful line, not its closing summary.
    EXPECT_EQ(i.last_error, "libx265: Invalid option value for this input: keyint 0") << id;
    EXPECT_FALSE(i.force_run_once) << id;
  }
  EXPECT_EQ(count_logged("⚡ Force-running once: encodefails.mp4"), 1);
  EXPECT_EQ(count_logged("❌ Error during encoding: encodefails.mp4 — libx265: Invalid option "
                         "value for this input: keyint 0"),
            5);
  EXPECT_EQ(count_logged("🎉 Queue finished."), 1);
  // The stored queue says the same.
  const auto saved = QueueStateFile::read_queue_state(core->queue_state_path);
  ASSERT_EQ(saved.items.size(), 3u);
  EXPECT_EQ(saved.items[0].attempts, 3);
}

TEST_F(QueueFixture, ASourceFfprobeCannotReadFailsOnceWithAPlainReason) {
  // Adding refuses it, but a queue may hold one anyway (an older state file, a file replaced
  // since it was added): it fails at once, since no attempt can mend it.
  const fs::path broken = work / "src" / "broken.mp4";
  fs::create_directories(broken.parent_path());
  fs::copy_file(test::media::not_media(), broken);
  QueueItem queued;
  queued.src_path = path_to_utf8(broken);
  queued.plan = ItemPlan::from_json(snapshot_plan(core->settings));
  core->queue.add_item(std::move(queued));
  run_to_end();
  EXPECT_EQ(item(1).status, ItemStatus::Failed);
  EXPECT_EQ(item(1).attempts, 1);
  EXPECT_EQ(item(1).last_error, std::string(NOT_A_READABLE_VIDEO));
  EXPECT_EQ(count_logged("🎉 Queue finished."), 1);
}

TEST_F(QueueFixture, AForcedDoneItemIsEncodedAgainOverItsOutput) {
  add({clip("show/ep.mp4")});
  run_to_end();
  ASSERT_EQ(item(1).status, ItemStatus::Done) << item(1).last_error.value_or("");
  const fs::path output = path_from_utf8(*item(1).output_path);
  ASSERT_TRUE(fs::exists(output));
  EXPECT_GT(item(1).output_size, 0);
  EXPECT_GT(item(1).original_size, 0);

  operations().queue_force_run_selected({1});
  EXPECT_EQ(item(1).status, ItemStatus::Pending);
  EXPECT_EQ(item(1).attempts, 1);  // kept
  run_to_end();
  EXPECT_EQ(item(1).status, ItemStatus::Done);
  EXPECT_EQ(item(1).attempts, 2);
  EXPECT_FALSE(item(1).force_run_once);
  EXPECT_TRUE(logged_containing(
      "⚡ Force Run will replace the existing output once the new one is complete"));
}

// The history block of an item finished after the settings changed describes the item's own
// plan: its output format, and audio that was kept.
TEST_F(QueueFixture, TheHistoryBlockDescribesThePlanTheItemWasQueuedWith) {
  core->settings.at("output_format").set(std::string("mkv"));
  add({clip("show/ep.mp4")});
  core->settings.at("output_format").set(std::string("mp4"));
  core->settings.at("remove_audio").set(true);
  run_to_end();
  ASSERT_EQ(item(1).status, ItemStatus::Done) << item(1).last_error.value_or("");
  EXPECT_EQ(path_from_utf8(*item(1).output_path).extension(), ".mkv");
  EXPECT_NE(host.history.find("  Format: mp4 \xE2\x86\x92 mkv\n"), std::string::npos)
      << host.history;
  EXPECT_NE(host.history.find("  Audio: aac @ "), std::string::npos) << host.history;
}

TEST_F(QueueFixture, AMissingDefaultOutputStopsBeforeTheFirstClaim) {
  add({clip("a.mp4"), clip("b.mp4")});
  const std::vector<QueueItem> before = items();
  const fs::path missing = work / "no such drive";
  core->settings.at("dest_folder").set(" " + path_to_utf8(missing) + " ");
  run_to_end();
  EXPECT_EQ(items(), before);  // no item changed
  EXPECT_EQ(count_logged("🛑 Custom destination is unavailable: " + path_to_utf8(missing)), 1);
  EXPECT_EQ(
      count_logged("🛑 Queue stopped to prevent additional failures. Correct the issue, use "
                   "Retry Failed, then press Start."),
      1);
  EXPECT_EQ(count_logged("🛑 Queue stopped after active file(s) finished."), 1);
  EXPECT_TRUE(runner().stopped_for_issue());
  EXPECT_FALSE(core->flags.stopping);  // the end step clears every flag
}

TEST_F(QueueFixture, AVanishedSourceFolderStopsTheQueueButAMissingFileDoesNot) {
  add({clip("drive/show/a.mp4"), clip("other/b.mp4")});
  fs::remove_all(work / "src" / "drive");        // a's source root (work/src/drive) is gone
  fs::remove(work / "src" / "other" / "b.mp4");  // b's folder is still there
  core->queue.move_down({1});
  core->queue.update(2, [](QueueItem& i) {
    ItemPlan plan = *i.plan;
    plan.max_retries = 0;
    i.plan = std::move(plan);
  });
  run_to_end();
  // b is tried and fails by itself; a stops the queue before its claim.
  EXPECT_EQ(item(2).status, ItemStatus::Failed);
  EXPECT_EQ(item(2).last_error,
            "Source file not found: " + path_to_utf8(work / "src" / "other" / "b.mp4"));
  EXPECT_EQ(item(1).status, ItemStatus::Pending);
  EXPECT_EQ(item(1).attempts, 0);
  EXPECT_EQ(count_logged("🛑 Source drive or folder is unavailable: " +
                         path_to_utf8(work / "src" / "drive")),
            1);
  EXPECT_EQ(count_logged("❌ Missing file: " + path_to_utf8(work / "src" / "other" / "b.mp4")), 1);
}

TEST_F(QueueFixture, ADefaultOutputReceivesTheTreeBelowTheAddedFolder) {
  clip("library/shows/A/e1.mp4");
  const fs::path out = work / "out";
  fs::create_directories(out);
  ASSERT_TRUE(operations().queue_add_folder(path_to_utf8(work / "src" / "library" / "shows")));
  ASSERT_TRUE(operations().wait_for_operation(120s));
  core->settings.at("dest_folder").set(path_to_utf8(out));
  run_to_end();
  ASSERT_EQ(item(1).status, ItemStatus::Done) << item(1).last_error.value_or("");
  EXPECT_EQ(path_from_utf8(*item(1).output_path).parent_path(), out / "shows" / "A");
}

TEST_F(QueueFixture, ConcurrencyHandlerClampsStoresAndSaves) {
  Setting& parallel = core->settings.at("concurrent_encodes");
  const std::pair<long long, int> cases[] = {{12, 8}, {0, 1}, {3, 3}, {-4, 1}};
  for (const auto& [typed, limit] : cases) {
    parallel.set(typed);
    EXPECT_EQ(parallel.integer(), limit) << typed;
    EXPECT_EQ(core->flags.concurrent_encode_limit, limit) << typed;
    core->state_file->flush();
    EXPECT_EQ(QueueStateFile::read_queue_state(core->queue_state_path).concurrent_encodes, limit);
  }
  EXPECT_FALSE(logged_containing("Concurrent encode limit changed"));  // not while idle
}

// --- Runs with encodes held at a gate ---

TEST_F(GatedQueueFixture, ThreeAtOnceRunSixClipsWithNeverMoreThanThreeEncodes) {
  std::vector<fs::path> clips;
  for (int i = 1; i <= 6; ++i) clips.push_back(clip("c" + std::to_string(i) + ".mp4"));
  add(clips);
  core->settings.at("concurrent_encodes").set(3LL);
  ASSERT_TRUE(runner().start_queue_thread());

  size_t most = 0;
  auto sample = [&] {
    most = std::max(most, encode_children().size());
    return most;
  };
  ASSERT_TRUE(pump_until([&] { return sample() >= 3; })) << "three encodes never ran at once";
  // Held at the gate, the three stay the only ones for many runner rounds.
  const auto hold_until = std::chrono::steady_clock::now() + 1s;
  pump_until([&] { return sample() > 3 || std::chrono::steady_clock::now() > hold_until; });
  EXPECT_EQ(count_status(ItemStatus::Running), 3u);
  EXPECT_EQ(count_status(ItemStatus::Pending), 3u);

  open_gate();
  ASSERT_TRUE(pump_until(
      [&] {
        sample();
        return !runner().runner_active();
      },
      300s));
  EXPECT_EQ(most, 3u);
  for (const QueueItem& i : items()) {
    EXPECT_EQ(i.status, ItemStatus::Done) << i.src_path << ": " << i.last_error.value_or("");
    EXPECT_EQ(i.attempts, 1);
    EXPECT_TRUE(i.output_path && fs::exists(path_from_utf8(*i.output_path)));
  }
  EXPECT_EQ(count_logged("🚚 Queue started (up to 3 concurrent encode(s))."), 1);
  EXPECT_EQ(count_logged("🎉 Queue finished."), 1);
  EXPECT_EQ(core->statistics.completed_videos, 6);
  const std::string queue_label = core->progress->progress_snapshot().queue_progress_label;
  EXPECT_EQ(queue_label.rfind("100%", 0), 0u) << queue_label;
}

TEST_F(GatedQueueFixture, RaisingTheLimitStartsMoreAtOnceAndLoweringItHoldsBackNewClaims) {
  std::vector<fs::path> clips;
  for (int i = 1; i <= 6; ++i) clips.push_back(clip("c" + std::to_string(i) + ".mp4"));
  add(clips);
  ASSERT_TRUE(runner().start_queue_thread());
  ASSERT_TRUE(pump_until([&] { return encode_children().size() == 1; }));
  EXPECT_EQ(count_status(ItemStatus::Running), 1u);

  core->settings.at("concurrent_encodes").set(3LL);
  ASSERT_TRUE(pump_until([&] { return encode_children().size() == 3; }))
      << "the raised limit did not start more encodes";
  EXPECT_EQ(
      count_logged("⚙️ Concurrent encode limit changed to 3; applied to the running queue."),
      1);

  // Back to one: the three running finish, then one at a time.
  core->settings.at("concurrent_encodes").set(1LL);
  open_gate();
  size_t most_after_three = 0;
  ASSERT_TRUE(pump_until(
      [&] {
        if (count_status(ItemStatus::Done) >= 3)
          most_after_three = std::max(most_after_three, encode_children().size());
        return !runner().runner_active();
      },
      300s));
  EXPECT_LE(most_after_three, 1u);
  EXPECT_EQ(count_status(ItemStatus::Done), 6u);
}

// A setting changed while an item encodes reaches neither that encode nor what is said of it
// afterwards: the checks and the history read the plan the encode ran with.
TEST_F(GatedQueueFixture, ChecksAndHistoryReadThePlanTheEncodeRanWith) {
  add({clip("kept audio.mp4")});
  core->queue.update(1, [](QueueItem& i) {  // a plan without the key: the live value applies
    ItemPlan plan = *i.plan;
    plan.remove_audio.reset();
    i.plan = std::move(plan);
  });
  ASSERT_TRUE(runner().start_queue_thread());
  ASSERT_TRUE(pump_until([&] { return encode_children().size() == 1; }));
  core->settings.at("remove_audio").set(true);
  open_gate();
  ASSERT_TRUE(runner().wait_for_end(300s));
  ASSERT_EQ(item(1).status, ItemStatus::Done) << item(1).last_error.value_or("");
  EXPECT_EQ(item(1).verification, "verified");
  EXPECT_NE(host.history.find("  Audio: aac @ "), std::string::npos) << host.history;
}

TEST_F(GatedQueueFixture, AFullOutputDriveStopsTheQueueAndLetsTheRunningItemFinish) {
  // The first encode writes to /dev/full (see tests/tools/ffmpeg_queue_standin.sh): ffmpeg itself
  // fails with "No space left on device", which the encode job keeps as the failure text.
  add({clip("nospace.mp4"), clip("b.mp4"), clip("c.mp4"), clip("d.mp4")});
  core->settings.at("concurrent_encodes").set(2LL);
  ASSERT_TRUE(runner().start_queue_thread());
  ASSERT_TRUE(pump_until([&] { return logged_containing("🛑 The output drive is full"); }));
  EXPECT_EQ(item(2).status, ItemStatus::Running);  // held at the gate, still running
  open_gate();
  ASSERT_TRUE(runner().wait_for_end(300s));

  const QueueItem full = item(1);
  EXPECT_EQ(full.status, ItemStatus::Failed);
  EXPECT_EQ(full.last_error, "The output drive is full");
  EXPECT_EQ(full.attempts, 1);  // not retried
  EXPECT_EQ(item(2).status, ItemStatus::Done) << item(2).last_error.value_or("");
  for (long long id : {3, 4}) {
    EXPECT_EQ(item(id).status, ItemStatus::Pending);
    EXPECT_EQ(item(id).attempts, 0);
  }
  EXPECT_EQ(count_logged("🛑 The output drive is full"), 1);
  EXPECT_EQ(
      count_logged("🛑 Queue stopped to prevent additional failures. Correct the issue, use "
                   "Retry Failed, then press Start."),
      1);
  EXPECT_EQ(count_logged("🛑 Queue stopped after active file(s) finished."), 1);
  EXPECT_TRUE(logged_containing("❌ Error during encoding: nospace.mp4"));
}

TEST_F(GatedQueueFixture, AnEncoderWithoutItsDriverStopsTheQueueAtTheFirstFailure) {
  // The Nvidia target: NVENC with CUDA decoding. On a computer without the NVIDIA driver every
  // run fails with "Cannot load libcuda.so.1": one CUDA run and its CPU-decode fallback, then the
  // queue stops with one plain line instead of trying every item three times.
  open_gate();
  const fs::path runs = work / "runs.txt";
  ::setenv("TREVANA_FFMPEG_NO_DRIVER", "nvenc", 1);
  ::setenv("TREVANA_FFMPEG_RUN_LOG", runs.c_str(), 1);
  // What the Nvidia target chooses (this fixture starts no settings handlers of the window).
  core->settings.at("encoder").set(std::string("hevc_nvenc"));
  core->settings.at("gpu_decode_scale").set(true);
  add({clip("a.mp4"), clip("b.mp4"), clip("c.mp4")});
  run_to_end();

  const std::string explanation =
      "The NVIDIA encoder cannot run here: no NVIDIA driver is installed";
  EXPECT_EQ(item(1).status, ItemStatus::Failed);
  EXPECT_EQ(item(1).attempts, 1);
  EXPECT_EQ(item(1).last_error, explanation);
  for (long long id : {2, 3}) EXPECT_EQ(item(id).status, ItemStatus::Pending) << id;
  EXPECT_EQ(test::read_file(runs), "a.mp4\na.mp4\n");
  EXPECT_EQ(count_logged("🛑 " + explanation), 1);
  EXPECT_EQ(count_logged("🛑 Queue stopped after active file(s) finished."), 1);
  EXPECT_EQ(count_logged("🎉 Queue finished."), 0);
  // The stop answers Start where the person is looking.
  EXPECT_NE(
      std::find(host.feedback_lines.begin(), host.feedback_lines.end(), "🛑 " + explanation),
      host.feedback_lines.end());
}

TEST_F(GatedQueueFixture, AnOutputThatFailsTheDurationCheckIsDeletedAndNotRetried) {
  // The stand-in writes a text file as the output of this source and reports success.
  open_gate();
  add({clip("badoutput.mp4")});
  run_to_end();
  const QueueItem bad = item(1);
  EXPECT_EQ(bad.status, ItemStatus::Failed);
  EXPECT_EQ(bad.attempts, 1);  // the item's limit is 2, but a rejected output is not retried
  EXPECT_EQ(bad.last_error, std::string(DURATION_UNVERIFIABLE));
  EXPECT_FALSE(bad.output_path);
  const fs::path written = work / "src_converted" / "badoutput.mp4";
  EXPECT_EQ(count_logged("❌ " + std::string(DURATION_UNVERIFIABLE) + ": badoutput.mp4"), 1);
  EXPECT_EQ(count_logged("🧹 Removed invalid output: " + path_to_utf8(written)), 1);
  EXPECT_FALSE(fs::exists(written));
}

TEST_F(GatedQueueFixture, PauseFreezesEveryEncodeAndForceStopFailsThem) {
  add({clip("a.mp4"), clip("b.mp4"), clip("c.mp4")});
  core->settings.at("concurrent_encodes").set(2LL);
  ASSERT_TRUE(runner().start_queue_thread());
  std::vector<long> children;
  ASSERT_TRUE(pump_until([&] { return (children = encode_children()).size() == 2; }));

  runner().toggle_pause();
  EXPECT_EQ(count_logged("⏸️ Paused"), 1);
  EXPECT_EQ(host.run_buttons.back().pause, (Host::RunButton{"Resume", "Primary"}));
  ASSERT_TRUE(pump_until([&] { return group_stopped(children[0]) && group_stopped(children[1]); }))
      << "both children must be stopped";

  runner().toggle_pause();
  EXPECT_EQ(count_logged("▶️ Resumed"), 1);
  ASSERT_TRUE(
      pump_until([&] { return proc_state(children[0]) != 'T' && proc_state(children[1]) != 'T'; }));

  runner().toggle_pause();
  ASSERT_TRUE(pump_until([&] { return group_stopped(children[0]); }));
  host.answers = {false};
  runner().force_stop();  // "no": nothing changes
  EXPECT_FALSE(core->flags.force_stopping);
  EXPECT_TRUE(core->flags.paused);
  host.answers = {true};
  runner().force_stop();
  ASSERT_EQ(host.dialogs.size(), 2u);
  EXPECT_EQ(host.dialogs[1].title, "Force Stop");
  EXPECT_EQ(host.dialogs[1].message, "Are you sure you want to force stop immediately?");
  ASSERT_TRUE(runner().wait_for_end(120s));

  EXPECT_EQ(item(1).status, ItemStatus::Failed);
  EXPECT_EQ(item(2).status, ItemStatus::Failed);
  EXPECT_EQ(item(1).attempts, 1);  // a force-stopped attempt is not retried
  EXPECT_EQ(item(3).status, ItemStatus::Pending);
  EXPECT_EQ(count_logged("💥 Force stopping immediately..."), 1);
  EXPECT_EQ(count_logged("💥 Queue force-stopped."), 1);
  for (long pid : children) EXPECT_FALSE(process_is_alive(pid));
  EXPECT_FALSE(core->flags.paused || core->flags.force_stopping || core->flags.queue_running);
}

TEST_F(GatedQueueFixture, StopAfterFileLetsTheRunningItemFinishAndRefusesASecondStart) {
  add({clip("a.mp4"), clip("b.mp4")});
  ASSERT_TRUE(runner().start_queue_thread());
  EXPECT_FALSE(runner().start_queue_thread());
  EXPECT_EQ(count_logged("⚠️ Queue is already running."), 1);
  ASSERT_TRUE(pump_until([&] { return encode_children().size() == 1; }));
  runner().toggle_pause();
  runner().soft_stop();
  EXPECT_EQ(count_logged("🛑 Stopping after current file. Resuming current work first..."), 1);
  EXPECT_FALSE(core->flags.paused);
  EXPECT_EQ(host.run_buttons.back().soft_stop,
            (Host::RunButton{"Stopping After File", "StopAfter.Active"}));
  open_gate();
  ASSERT_TRUE(runner().wait_for_end(300s));
  EXPECT_EQ(item(1).status, ItemStatus::Done);
  EXPECT_EQ(item(2).status, ItemStatus::Pending);
  EXPECT_EQ(count_logged("🛑 Queue stopped after active file(s) finished."), 1);
  EXPECT_EQ(host.run_buttons.back().soft_stop, (Host::RunButton{"Stop After File", "StopAfter"}));
}

TEST_F(GatedQueueFixture, TheNextSourceIsProbedWhenTheCurrentEncodeEnds) {
  const fs::path a = clip("a.mp4"), b = clip("b.mp4");
  add({a, b});
  ASSERT_TRUE(runner().start_queue_thread());
  ASSERT_TRUE(pump_until([&] { return encode_children().size() == 1; }));
  // a is held at the gate: nothing is probed ahead while it encodes. When its encode ends, b's
  // probe is asked for, while a's output is checked and before b's job starts.
  EXPECT_FALSE(core->probe_prefetch->requested(b));
  open_gate();
  ASSERT_TRUE(pump_until([&] { return core->probe_prefetch->requested(b); }));
  ASSERT_TRUE(runner().wait_for_end(300s));
  for (long long id : {1, 2}) EXPECT_EQ(item(id).status, ItemStatus::Done) << id;
  EXPECT_FALSE(core->probe_prefetch->holds(b));
}

// A worker takes what it needs from the settings out of the context the UI thread pushed: items
// encode and settle while the UI thread serves nothing, into the Default Output set before Start.
TEST_F(QueueFixture, ItemsSettleWhileTheUiThreadServesNothing) {
  const fs::path out = work / "out";
  fs::create_directories(out);
  add({clip("a.mp4"), clip("b.mp4")});
  core->settings.at("dest_folder").set(path_to_utf8(out));
  core->ui.process_ui_tasks();
  ASSERT_TRUE(runner().start_queue_thread());
  // From here on the test thread does not drain the UI task queue until both items are settled.
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (count_status(ItemStatus::Done) < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(count_status(ItemStatus::Done), 2u);
  EXPECT_GT(core->ui.pending(), 0u);  // the views' work waited; the workers did not
  ASSERT_TRUE(runner().wait_for_end(60s));
  for (const QueueItem& done : items()) {
    ASSERT_TRUE(done.output_path);
    EXPECT_TRUE(starts_with(*done.output_path, path_to_utf8(out))) << *done.output_path;
  }
}

TEST_F(QueueFixture, StartWaitsForARunningQueueOperation) {
  ASSERT_TRUE(operations().queue_add_files({path_to_utf8(clip("a.mp4"))}));
  // The operation cannot finish before this thread serves the UI again.
  EXPECT_FALSE(runner().start_queue_thread());
  EXPECT_EQ(
      count_logged("⚠️ Wait for the current queue action to finish before starting the queue."),
      1);
  ASSERT_TRUE(operations().wait_for_operation(120s));
}

}  // namespace
}  // namespace trevana
