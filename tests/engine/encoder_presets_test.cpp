/*
 * Checks how an encoder's speed presets are found and applied: QSV and VAAPI names are read from
 * ffmpeg's encoder help, other families get fixed lists, and the preset setting is then moved to
 * one of the choices. The fixture supplies the recording host, UI queue, log, temporary folder and
 * VAAPI factor table that EncoderPresets works with. Shell scripts in place of ffmpeg print chosen
 * help text and record their runs, so caching shows as a run count and a failed query as a debug
 * line in the host.
 */
#include "engine/encoder_presets.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/activity_log.h"
#include "app/ui_tasks.h"
#include "engine/settings.h"
#include "policy/quality_presets.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class EncoderPresetsTest : public ::testing::Test {
 protected:
  // A stand-in ffmpeg that prints `help` (and counts its runs in `runs_file`).
  fs::path fake_ffmpeg(const std::string& help) {
#ifdef _WIN32
    GTEST_SKIP() << "stand-in scripts need a POSIX shell";
#endif
    const fs::path help_file = dir / "help.txt";
    test::write_file(help_file, help);
    const fs::path path = dir / "ffmpeg";
    // The run is recorded before the pause, and the pause keeps a query open for 0.2 seconds so
    // that concurrent callers overlap with it. The script ignores its arguments, so the same help
    // comes back whichever encoder is asked for.
    test::write_file(path, "#!/bin/sh\necho run >> '" + runs_file().string() +
                               "'\nsleep 0.2\ncat '" + help_file.string() + "'\n");
    // Adding the bit keeps the permissions the file already has; without it the script could not
    // be started.
    fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    return path;
  }
  fs::path runs_file() const { return dir / "runs.txt"; }
  // The script appends one line per run, so the number of newlines is the number of runs.
  size_t runs() const {
    const std::string text = test::read_file(runs_file());
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  // Declaration order matters: the queue takes the host's address and the log takes both, so the
  // host must be built first and destroyed after them.
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  test::TempDir dir{"encoder_presets"};
  // EncoderPresets can add names to this table, so tests look here after a query. GoogleTest
  // builds a new fixture for each test, which keeps such additions from leaking into the next one.
  SpeedFactorTable vaapi{{{"speed", 1.15}, {"balanced", 1.0}, {"quality", 0.93}}};
};

// A name counts when it stands under -preset, indented by five blanks, with a whole number, signed
// or not, and a space after it. That drops six_blanks, no_number and no_space_after, while
// veryslow survives its CRLF ending. The constants "ignored" and "main" have the right form but
// belong to other options.
TEST(EncoderPresetHelpTest, PresetSectionOfTheHelpLayout) {
  const std::string help =
      "Encoder x [X]:\n"
      "x AVOptions:\n"
      "  -async_depth       <int>        E..V....... parallelism (default 4)\n"
      "     ignored         1            E..V....... constant of another option\n"
      "  -preset            <int>        E..V....... (from 1 to 7) (default medium)\n"
      "     veryfast        7            E..V.......\n"
      "     signed          -1           E..V.......\n"
      "     plus            +2           E..V.......\n"
      "      six_blanks     3            E..V.......\n"
      "     no_number       x            E..V.......\n"
      "     no_space_after  4\n"
      "     veryslow        1            E..V.......\r\n"
      "  -profile           <int>        E..V....... (default unknown)\n"
      "     main            1            E..V.......\n";
  EXPECT_EQ(parse_encoder_preset_names(help), (Names{"veryfast", "signed", "plus", "veryslow"}));
  // "-presets" is another option; a help without a preset option has no names.
  EXPECT_EQ(parse_encoder_preset_names("  -presets  <int>\n     a  1  E\n"), Names{});
  EXPECT_EQ(parse_encoder_preset_names(""), Names{});
}

TEST_F(EncoderPresetsTest, RealFfmpegHelpOfQsvAndVaapi) {
  EncoderPresets presets(test::ffmpeg_path(), logs, vaapi);
  EXPECT_EQ(presets.query_encoder_preset_names("hevc_qsv"),
            (Names{"veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"}));
  EXPECT_EQ(presets.query_encoder_preset_names("hevc_vaapi"), Names{});

  EXPECT_EQ(presets.available_encoder_speeds("hevc_qsv"),
            (Names{"veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"}));
  // Help without preset names leaves VAAPI with the single choice Auto. Such an empty answer is
  // not a failure, so no debug line follows.
  EXPECT_EQ(presets.available_encoder_speeds("hevc_vaapi"), Names{"Auto"});
  EXPECT_TRUE(host.debug_lines.empty());
}

// The ffmpeg path does not exist, so a query would leave a debug line; the empty list after these
// calls shows that none was tried. The upper-case HEVC_NVENC checks that letter case in the
// encoder name does not matter.
TEST_F(EncoderPresetsTest, FixedListsByFamily) {
  EncoderPresets presets(dir / "no-ffmpeg", logs, vaapi);  // none of these may query
  const Names x26x = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                      "medium",    "slow",      "slower",   "veryslow"};
  EXPECT_EQ(presets.available_encoder_speeds("libx264"), x26x);
  EXPECT_EQ(presets.available_encoder_speeds("libx265"), x26x);
  EXPECT_EQ(presets.available_encoder_speeds("HEVC_NVENC"),
            (Names{"Auto", "P1", "P2", "P3", "P4", "P5", "P6", "P7"}));
  EXPECT_EQ(presets.available_encoder_speeds("hevc_amf"), (Names{"speed", "balanced", "quality"}));
  EXPECT_EQ(presets.available_encoder_speeds("h264_videotoolbox"), Names{"medium"});
  EXPECT_EQ(presets.available_encoder_speeds("libsvtav1"), Names{"medium"});
  EXPECT_TRUE(host.debug_lines.empty());
  // The fixed QSV list runs from slowest to fastest, the reverse of the order in which the queried
  // choices are offered.
  EXPECT_EQ(fixed_encoder_speeds("h264_qsv"),
            (Names{"veryslow", "slower", "slow", "medium", "fast", "faster", "veryfast"}));
}

TEST_F(EncoderPresetsTest, QsvChoicesAreTheKnownNamesInSpeedOrder) {
  EncoderPresets presets(fake_ffmpeg("  -preset  <int>  E\n"
                                     "     slow      3  E\n"
                                     "     veryfast  7  E\n"
                                     "     turbo     9  E\n"),
                         logs, vaapi);
  // The help lists slow first, yet the choices come back fastest first; turbo is dropped because
  // it is not a known QSV name.
  EXPECT_EQ(presets.available_encoder_speeds("h264_qsv"), (Names{"veryfast", "slow"}));
}

// When the table knows none of the names, they are kept in help order and given factors spaced
// evenly from 1.15 down to 0.93. With three names the step is (1.15 - 0.93) / 2 = 0.11, so the
// middle one gets 1.04. The -quality line ends the preset section.
TEST_F(EncoderPresetsTest, VaapiNamesOfTheirOwnEnterTheFactorTable) {
  EncoderPresets presets(fake_ffmpeg("  -preset  <int>  E\n"
                                     "     fastest  2  E\n"
                                     "     middle   1  E\n"
                                     "     best     0  E\n"
                                     "  -quality <int> E\n"),
                         logs, vaapi);
  EXPECT_EQ(presets.available_encoder_speeds("hevc_vaapi"), (Names{"fastest", "middle", "best"}));
  // A missing name would read as 0 and fail the comparison instead of dereferencing an empty
  // optional.
  EXPECT_DOUBLE_EQ(vaapi.find("fastest").value_or(0), 1.15);
  EXPECT_NEAR(vaapi.find("middle").value_or(0), 1.04, 1e-9);
  EXPECT_DOUBLE_EQ(vaapi.find("best").value_or(0), 0.93);
}

TEST_F(EncoderPresetsTest, VaapiKnownNamesAreFilteredAndLeaveTheTableAlone) {
  EncoderPresets presets(fake_ffmpeg("  -preset  <int>  E\n"
                                     "     quality  0  E\n"
                                     "     other    1  E\n"
                                     "     speed    2  E\n"),
                         logs, vaapi);
  // Once known names are present, the answer follows the table's order rather than the help's, and
  // the unknown one is neither offered nor given a factor.
  EXPECT_EQ(presets.available_encoder_speeds("h264_vaapi"), (Names{"speed", "quality"}));
  EXPECT_FALSE(vaapi.find("other").has_value());
}

TEST_F(EncoderPresetsTest, OneQueryPerEncoderEvenWhenAskedConcurrently) {
  EncoderPresets presets(fake_ffmpeg("  -preset  <int>  E\n     medium  4  E\n"), logs, vaapi);
  // Declared after presets, so if the test leaves early these futures are destroyed first, and
  // their destructors wait for the threads that still use presets.
  std::vector<std::future<Names>> answers;
  for (int i = 0; i < 4; ++i)
    answers.push_back(std::async(std::launch::async,
                                 [&] { return presets.query_encoder_preset_names("hevc_qsv"); }));
  for (auto& answer : answers) EXPECT_EQ(answer.get(), Names{"medium"});
  // A fifth request, made after the query has ended, must come from the cache: the count stays at
  // one.
  EXPECT_EQ(presets.query_encoder_preset_names("hevc_qsv"), Names{"medium"});
  EXPECT_EQ(runs(), 1u);
  presets.query_encoder_preset_names("h264_qsv");  // another encoder is asked separately
  EXPECT_EQ(runs(), 2u);
}

// The first call fails and logs; the second finds the cached empty answer, so it falls back to
// medium without a second line. Only the start of the line is compared, as the rest carries the
// reason for the failure.
TEST_F(EncoderPresetsTest, FailedQueryIsLoggedOnceAndCachedEmpty) {
  EncoderPresets presets(dir / "missing-ffmpeg", logs, vaapi);
  EXPECT_EQ(presets.query_encoder_preset_names("hevc_qsv"), Names{});
  EXPECT_EQ(presets.available_encoder_speeds("hevc_qsv"), Names{"medium"});
  ASSERT_EQ(host.debug_lines.size(), 1u);
  EXPECT_EQ(host.debug_lines[0].rfind("Could not query hevc_qsv speed presets: ", 0), 0u)
      << host.debug_lines[0];
}

// A worker whose query failed writes its debug line through the UI thread; the UI thread asking
// for the same encoder meanwhile must get the answer instead of waiting for that worker.
TEST_F(EncoderPresetsTest, AFailedQueryAnswersOtherCallersBeforeItsDebugLine) {
  EncoderPresets presets(dir / "missing-ffmpeg", logs, vaapi);
  auto worker = std::async(std::launch::async,
                           [&] { return presets.query_encoder_preset_names("hevc_vaapi"); });
  // The worker's debug line waits in the UI task queue until this thread runs it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Sleeping instead of serving the queue keeps the worker's line pending. A wake means that a
  // task has been queued, so the query has already failed by then.
  while (host.wakes == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GT(host.wakes, 0);
  // The second request runs on its own thread so that the wait for it can have a time limit.
  auto ui_side = std::async(std::launch::async,
                            [&] { return presets.query_encoder_preset_names("hevc_vaapi"); });
  // No UI task runs while waiting here: before the fix the second caller waited for ever.
  ASSERT_EQ(ui_side.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(ui_side.get(), Names{});
  // From here the queue is served again, which lets the worker's line through and its call return;
  // the loop goes on until the worker is done.
  ui.wait_and_process(std::chrono::milliseconds(100));
  while (worker.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
    ui.process_ui_tasks();
  EXPECT_EQ(worker.get(), Names{});
}

TEST_F(EncoderPresetsTest, SpeedSettingFollowsTheEncodersChoices) {
  EncoderPresets presets(test::ffmpeg_path(), logs, vaapi);
  struct Case {
    std::string encoder, current, expected;
  };
  // A value that matches a choice except for letter case takes the choice's spelling. Otherwise
  // medium is expected where the list offers it, else the list's first entry: "fast" becomes speed
  // on hevc_amf and Auto on hevc_nvenc.
  const Case cases[] = {
      {"hevc_nvenc", "p4", "P4"},           {"hevc_amf", "fast", "speed"},
      {"libx265", "fast", "fast"},          {"libx264", "ULTRAFAST", "ultrafast"},
      {"hevc_nvenc", "fast", "Auto"},       {"hevc_vaapi", "medium", "Auto"},
      {"hevc_qsv", "Auto", "medium"},       {"hevc_videotoolbox", "slow", "medium"},
      {"hevc_qsv", "VeryFast", "veryfast"},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.at("preset").set(c.current);
    int writes = 0;
    // Subscribed after the starting value is set, so that write is not counted.
    settings.at("preset").subscribe([&](Setting&) { ++writes; });
    const Names choices = presets.update_available_presets(settings, c.encoder);
    EXPECT_EQ(choices, presets.available_encoder_speeds(c.encoder)) << c.encoder;
    EXPECT_EQ(settings.text("preset"), c.expected) << c.encoder << " " << c.current;
    // A setting that already holds the right text must not be written again, or its subscribers
    // would be told of a change that did not happen; a change of case alone, p4 to P4, is one
    // write.
    EXPECT_EQ(writes, c.current == c.expected ? 0 : 1) << c.encoder << " " << c.current;
  }
}

}  // namespace
}  // namespace trevana
