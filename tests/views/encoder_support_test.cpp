#include "views/encoder_support.h"

#include <gtest/gtest.h>

#include "app/activity_log.h"
#include "app/ui_tasks.h"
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
    test::write_file(path, "#!/bin/sh\ncase \"$2\" in\n  -encoders) cat '" +
                               (dir / "encoders.txt").string() + "' ;;\n  -hwaccels) cat '" +
                               (dir / "hwaccels.txt").string() + "' ;;\nesac\nexit " +
                               std::to_string(status) + "\n");
    fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    return path;
  }
  bool debug_has(const std::string& line) const {
    return std::find(host.debug_lines.begin(), host.debug_lines.end(), line) !=
           host.debug_lines.end();
  }

  test::TempDir dir{"encoder_check"};
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
};

TEST_F(EncoderCheckTest, AnFfmpegWithoutHardwareEncodersGivesThreeWarningsAtStartUp) {
  const fs::path ffmpeg = fake_ffmpeg("Encoders:\n V....D LIBX265  libx265 H.265\n");
  Settings settings(OsKind::Linux);
  QueueManager queue;
  EncoderPresets presets(ffmpeg, logs);
  PreviewSource preview(queue, settings);
  SettingsWeb web({settings, logs, presets, preview, {}});
  web.run_startup_sequence(/*check_encoders=*/true);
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
  check_encoder_support(fake_ffmpeg("Encoders:\n", 1), logs, OsKind::Linux);
  EXPECT_EQ(host.status_lines,
            Texts{"⚠️ Could not verify encoder support: ffmpeg exited with status 1"});
  EXPECT_FALSE(debug_has("✅ Encoder detection complete."));

  host.status_lines.clear();
  check_encoder_support(dir / "no_such_ffmpeg", logs, OsKind::Linux);
  ASSERT_EQ(host.status_lines.size(), 1u);
  EXPECT_EQ(host.status_lines[0].rfind("⚠️ Could not verify encoder support: ", 0), 0u)
      << host.status_lines[0];
}

}  // namespace
}  // namespace trevana
