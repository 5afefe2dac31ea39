/*
 * Checks how the program learns which hardware encoders it can use, first from the lists ffmpeg
 * prints and then from trial encodes. Shell scripts stand in for ffmpeg, so the output and exit
 * status behind each expected message are fixed by the test. Results are read from a recording
 * host, which keeps the status and debug lines sent to it. The list check has reported by the time
 * its call returns, while trial results arrive later and need the UI queue to be pumped. The last
 * test runs nothing and pins the trial's argument list and the mapping from encoder name to
 * hardware target.
 */
#include "views/encoder_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "app/activity_log.h"
#include "app/ui_tasks.h"
#include "core/app_core.h"
#include "engine/encoder_presets.h"
#include "engine/settings.h"
#include "queue/queue_model.h"
#include "support/recording_host.h"
#include "support/test_env.h"
#include "views/preview_source.h"
#include "views/settings_web.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

TEST(EncoderSupport, OneWarningPerMissingFamily) {
  struct Case {
    const char* list;
    OsKind os;
    Texts warnings;
  };
  const std::string nvidia(NVIDIA_ENCODERS_MISSING), amd(AMD_ENCODERS_MISSING),
      intel(INTEL_ENCODERS_MISSING);
  // The expected vectors also fix the order: NVIDIA, AMD, Intel. One encoder of a family is
  // enough, whichever codec it is for: hevc_nvenc alone silences the NVIDIA warning. In the third
  // case h264_vaapi does not count on Windows, so only the AMD warning remains.
  const Case cases[] = {
      {" v..... libx264\n v..... libx265\n", OsKind::Linux, {nvidia, amd, intel}},
      {" v..... hevc_nvenc\n v..... h264_vaapi\n v..... hevc_qsv\n", OsKind::Linux, {}},
      // AMD means AMF on Windows and VAAPI everywhere else.
      {" v..... hevc_nvenc\n v..... h264_vaapi\n v..... hevc_qsv\n", OsKind::Windows, {amd}},
      {" v..... h264_nvenc\n v..... hevc_amf\n v..... h264_qsv\n", OsKind::Windows, {}},
      {" v..... h264_nvenc\n v..... hevc_amf\n v..... h264_qsv\n", OsKind::Mac, {amd}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(missing_encoder_warnings(c.list, c.os), c.warnings) << c.list;
}

class EncoderCheckTest : public ::testing::Test {
 protected:
  // A stand-in ffmpeg: `encoders` for "-encoders", `hwaccels` for "-hwaccels", and the exit status.
  fs::path fake_ffmpeg(const std::string& encoders, int status = 0) {
#ifdef _WIN32
    GTEST_SKIP() << "stand-in scripts need a POSIX shell";
#endif
    test::write_file(dir / "encoders.txt", encoders);
    test::write_file(dir / "hwaccels.txt", "Hardware acceleration methods:\nvdpau\n");
    const fs::path path = dir / "ffmpeg";
    // The script looks only at its second argument, so the listing option has to be passed in that
    // position. The list is printed before the exit, so with a nonzero status the caller receives
    // readable output and can tell the failure only from the status.
    test::write_file(path, "#!/bin/sh\ncase \"$2\" in\n  -encoders) cat '" +
                               (dir / "encoders.txt").string() + "' ;;\n  -hwaccels) cat '" +
                               (dir / "hwaccels.txt").string() + "' ;;\nesac\nexit " +
                               std::to_string(status) + "\n");
    // A newly written file is not normally executable, and without this bit the script could not
    // be started.
    fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    return path;
  }
  // Compares whole lines, so letter case and leading spaces count.
  bool debug_has(const std::string& line) const {
    return std::find(host.debug_lines.begin(), host.debug_lines.end(), line) !=
           host.debug_lines.end();
  }

  // Members are built in this order and destroyed in reverse: the queue takes a pointer to the
  // host, and the log takes both, so each must come after what it uses.
  test::TempDir dir{"encoder_check"};
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
};

TEST_F(EncoderCheckTest, AnFfmpegWithoutHardwareEncodersGivesThreeWarningsAtStartUp) {
  // The upper-case LIBX265 is there to show the lower-casing in the debug line expected below. As
  // the list names only a software encoder, all three families are missing.
  const fs::path ffmpeg = fake_ffmpeg("Encoders:\n V....D LIBX265  libx265 H.265\n");
  Settings settings(OsKind::Linux);
  QueueManager queue;
  EncoderPresets presets(ffmpeg, logs);
  PreviewSource preview(queue, settings);
  SettingsWeb web({settings, logs, presets, preview, {}});
  web.run_startup_sequence(/*check_encoders=*/true);
  // The test does not pump the queue itself, so the warnings must have reached the host when the
  // startup call returns.
  EXPECT_EQ(host.status_lines, (Texts{std::string(NVIDIA_ENCODERS_MISSING),
                                      std::string(AMD_ENCODERS_MISSING),
                                      std::string(INTEL_ENCODERS_MISSING)}));
  EXPECT_TRUE(debug_has("📋 FFmpeg -hwaccels:"));
  EXPECT_TRUE(debug_has("vdpau"));
  EXPECT_TRUE(debug_has("📋 FFmpeg encoder list:"));
  EXPECT_TRUE(debug_has(" v....d libx265  libx265 h.265"));  // lower-cased
  EXPECT_TRUE(debug_has("✅ Encoder detection complete."));
  // It only informs: the encoder stays as it was.
  EXPECT_EQ(settings.text("encoder"), "libx265");
}

TEST_F(EncoderCheckTest, AnFfmpegThatFailsOnlyGetsTheVerificationWarning) {
  // This list also lacks every family, yet exactly one line is expected: a failed run must not be
  // read as proof that encoders are missing.
  check_encoder_support(fake_ffmpeg("Encoders:\n", 1), logs, OsKind::Linux);
  EXPECT_EQ(host.status_lines,
            Texts{"⚠️ Could not verify encoder support: ffmpeg exited with status 1"});
  EXPECT_FALSE(debug_has("✅ Encoder detection complete."));

  // Drops the first check's line so that the count below covers the second check alone.
  host.status_lines.clear();
  check_encoder_support(dir / "no_such_ffmpeg", logs, OsKind::Linux);
  // Stops the test here if there is no line, since the next check indexes the first one.
  ASSERT_EQ(host.status_lines.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means
  // "begins with". The reason after the prefix is left open.
  EXPECT_EQ(host.status_lines[0].rfind("⚠️ Could not verify encoder support: ", 0), 0u)
      << host.status_lines[0];
}

// A test installation folder whose ffmpeg offers NVENC, VAAPI and QSV, as a stock ffmpeg does,
// on a computer with none of their drivers but Intel's: its one-frame trials fail for NVENC and
// VAAPI the way the real ones do. Trials wait for a gate file, so the test sees that the check
// does not hold up the start.
class EncoderTrialTest : public ::testing::Test {
 protected:
  test::TempDir install{"encoder_trial_install"};
  test::TempDir config{"encoder_trial_cfg"};
  // Must follow the install folder, whose path it uses. The file itself does not exist until the
  // test writes it.
  fs::path gate = install / "gate";
  test::RecordingHost host;

  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "stand-in scripts need a POSIX shell";
#endif
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    fs::create_symlink(test::ffprobe_path(), install / "ffprobe");
    const fs::path ffmpeg = install / "ffmpeg";
    // Listing requests exit before the wait loop, so only trials block. A trial has -nostdin as
    // its second argument, matches neither listing case and waits for the gate. Then the whole
    // command line is searched for the encoder name: NVENC and VAAPI print their errors and exit
    // 1, while hevc_qsv matches nothing and exits 0.
    test::write_file(ffmpeg, R"(#!/bin/sh
case "$2" in
  -encoders) printf ' V....D h264_nvenc NVIDIA NVENC\n V....D h264_vaapi H.264 (VAAPI)\n V....D hevc_qsv HEVC (Intel Quick Sync)\n V....D libx265 H.265\n'; exit 0 ;;
  -hwaccels) printf 'Hardware acceleration methods:\ncuda\nvaapi\n'; exit 0 ;;
esac
while [ ! -e ')" + gate.string() + R"(' ]; do sleep 0.05; done
case "$*" in
  *h264_nvenc*) echo "[h264_nvenc @ 0x55760dbd0540] Cannot load libcuda.so.1"
                echo "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0"
                echo "Conversion failed!"; exit 1 ;;
  *h264_vaapi*) echo "[AVHWDeviceContext @ 0x55f0ab8f0a40] No VA display found for device /dev/dri/renderD128."
                echo "Device creation failed: -22."; exit 1 ;;
esac
exit 0
)");
    fs::permissions(ffmpeg, fs::perms::owner_exec, fs::perm_options::add);
  }
};

TEST_F(EncoderTrialTest, ATrialEncodeFindsTheTargetsThatCannotRunWithoutHoldingUpTheStart) {
  AppCore core(host, AppCore::Options{install.path()});
  core.start_settings(/*check_encoders=*/true);  // returns while the trials wait at the gate
  ASSERT_TRUE(core.encoder_check);
  // Runs whatever is already queued, so a result that came too early would show in the next two
  // checks.
  core.ui.process_ui_tasks();
  EXPECT_FALSE(core.encoder_check->applied());
  EXPECT_TRUE(core.settings_web->unavailable_targets.value().empty());

  // An empty file will do, because the script tests only that it exists.
  test::write_file(gate, "");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Pumps the UI queue in slices of at most about 20 ms while waiting. The deadline keeps a lost
  // result from hanging the run, and the assertion after the loop turns a timeout into a failure.
  while (!core.encoder_check->applied() && std::chrono::steady_clock::now() < until)
    core.ui.wait_and_process(std::chrono::milliseconds(20));
  ASSERT_TRUE(core.encoder_check->applied());

  // Offered by ffmpeg, all three: only the trials tell them apart.
  EXPECT_EQ(host.status_lines,
            (Texts{"⚠️ Nvidia GPU encoding cannot run on this computer: no NVIDIA driver is "
                   "installed (h264_nvenc: Cannot load libcuda.so.1).",
                   "⚠️ AMD GPU encoding cannot run on this computer: no VAAPI graphics device "
                   "was found (AVHWDeviceContext: No VA display found for device "
                   "/dev/dri/renderD128.)."}));
  // Each reason joins a plain explanation with the first error line, from which the bracketed
  // address is removed: "[h264_nvenc @ 0x55760dbd0540] Cannot load" becomes "h264_nvenc: Cannot
  // load". The map sorts by key, so AMD precedes Nvidia here and in the hint, whereas the status
  // lines put Nvidia first. The hint also leaves out the detail in parentheses.
  const std::map<std::string, std::string> unavailable = {
      {"AMD GPU",
       "no VAAPI graphics device was found (AVHWDeviceContext: No VA display found for device "
       "/dev/dri/renderD128.)"},
      {"Nvidia GPU", "no NVIDIA driver is installed (h264_nvenc: Cannot load libcuda.so.1)"}};
  EXPECT_EQ(core.settings_web->unavailable_targets.value(), unavailable);
  EXPECT_EQ(core.settings_web->hardware_hint.value(),
            "Not available here: AMD GPU (no VAAPI graphics device was found); Nvidia GPU (no "
            "NVIDIA driver is installed).");
  // Choosing a target that cannot run says so first.
  core.settings.at("hardware_target").set(std::string("Nvidia GPU"));
  // Setting the value is enough to update the hint; no pumping or refresh comes between.
  EXPECT_EQ(core.settings_web->hardware_hint.value().rfind(
                "⚠️ The chosen encoder cannot run on this computer; encodes with it will fail. ",
                0),
            0u);
  // The leading warning goes away, but the list of unavailable targets stays.
  core.settings.at("hardware_target").set(std::string("Intel GPU"));  // QSV ran its trial
  EXPECT_EQ(core.settings_web->hardware_hint.value().rfind("Not available here:", 0), 0u);
}

TEST(EncoderTrial, TheTrialCommandEncodesOneGeneratedFrame) {
  // Comparing the full vector pins the argument order too. The lavfi source supplies the picture
  // and the null muxer discards the result, so the trial needs no media file and leaves none
  // behind.
  EXPECT_EQ(encoder_trial_command("/opt/t/ffmpeg", "hevc_nvenc"),
            (Texts{"/opt/t/ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f",
                   "lavfi", "-i", "color=c=black:s=256x256:r=25", "-frames:v", "1", "-c:v",
                   "hevc_nvenc", "-f", "null", "-"}));
  // VAAPI encodes frames on the graphics device: the trial opens it and uploads to it.
  const Texts vaapi = encoder_trial_command("/opt/t/ffmpeg", "h264_vaapi");
  // Only the presence of these arguments is checked, not their position.
  EXPECT_NE(std::find(vaapi.begin(), vaapi.end(), "-vaapi_device"), vaapi.end());
  EXPECT_NE(std::find(vaapi.begin(), vaapi.end(), "format=nv12,hwupload"), vaapi.end());
  EXPECT_EQ(hardware_target_of_encoder("hevc_qsv"), "Intel GPU");
  EXPECT_EQ(hardware_target_of_encoder("h264_amf"), "AMD GPU");
  EXPECT_EQ(hardware_target_of_encoder("libx265"), "");
}

}  // namespace
}  // namespace trevana
