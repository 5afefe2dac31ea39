// trevana-cli with output verification and the delete options: `encode` and `run` move sources to
// the trash after verified outputs, and `list` shows what the check of each output found.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/process.h"
#include "app/text_util.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test gets its own configuration and work folders, since the framework builds a new fixture
// per test. Within one test they outlive the separate program runs, which is how `run` and `list`
// can find what an earlier `add` queued.
class CliVerifyTest : public ::testing::Test {
 protected:
  test::TempDir config{"trevana_cli_cfg"};
  test::TempDir work{"trevana_cli_work"};
  fs::path program = test::install_dir() / "trevana-cli";
  std::vector<std::pair<std::string, std::string>> env;

  // XDG_DATA_HOME decides where the trash is, so pointing it into the work folder keeps the test
  // files out of the user's real trash and lets trashed() find them. Tests may append further
  // variables to env later.
  void SetUp() override {
    env = {{"XDG_CONFIG_HOME", path_to_utf8(config.path())},
           {"XDG_DATA_HOME", path_to_utf8(work / "data")}};
  }

  // Runs the program as a separate process and waits for it. The environment is taken from env at
  // each call, so a variable pushed between two calls affects just the later one. Standard error
  // is kept apart, which leaves `output` as pure JSON for `list --json`; progress messages are
  // looked up in `error_output`.
  ProcessResult cli(std::vector<std::string> args) const {
    args.insert(args.begin(), path_to_utf8(program));
    RunOptions o;
    o.process.extra_env = env;
    o.process.stderr_mode = StderrMode::Separate;
    o.timeout = 300s;
    return run_process(args, o);
  }

  // Puts a one-second sample with an audio track under src. The copy throws if the name is already
  // there, so a test needs a different name for each clip it has in the folder at once.
  fs::path clip(const std::string& name) {
    const fs::path path = work / "src" / name;
    fs::create_directories(path.parent_path());
    fs::copy_file(test::media::sdr_h264_aac(320, 240, 1.0), path);
    return path;
  }

  // Follows the desktop trash layout: the file itself lies in Trash/files, and a record with the
  // added ending .trashinfo lies in Trash/info.
  fs::path trashed(const std::string& name) const {
    return work / "data" / "Trash" / "files" / name;
  }
};

TEST_F(CliVerifyTest, EncodeSendsTheSourceToTheTrashAfterItsVerifiedOutput) {
  const fs::path src = clip("a.mp4");
  const ProcessResult r = cli({"encode", path_to_utf8(src), "--set", "delete_input_file=true",
                               "--output-dir", path_to_utf8(work / "out")});
  ASSERT_EQ(r.exit_code, 0) << r.error_output;
  EXPECT_NE(r.error_output.find(path_to_utf8(work / "out" / "a.mp4") + " (verified, proven)"),
            std::string::npos)
      << r.error_output;
  EXPECT_NE(
      r.error_output.find("🗑️ Sources will go to the trash once their outputs are verified "
                          "and proven whole"),
      std::string::npos);
  EXPECT_NE(r.error_output.find("✅ Output of a.mp4 proven whole: "), std::string::npos);
  EXPECT_FALSE(fs::exists(src));
  EXPECT_TRUE(fs::exists(trashed("a.mp4")));
  EXPECT_TRUE(fs::exists(work / "data" / "Trash" / "info" / "a.mp4.trashinfo"));
}

TEST_F(CliVerifyTest, RunAndListShowTheVerification) {
  // The installation's ffmpeg is the stand-in, which drops the audio of the second file's encode.
  test::TempDir install{"trevana_cli_install"};
  fs::copy_file(test::install_dir() / "trevana-cli", install / "trevana-cli");
  fs::create_symlink(test::ffprobe_path(), install / "ffprobe");
  fs::copy_file(test::tools_dir() / "verify_ffmpeg_standin.sh", install / "ffmpeg");
  program = install / "trevana-cli";
  env.push_back({"TREVANA_REAL_FFMPEG", path_to_utf8(test::ffmpeg_path())});

  const fs::path good = clip("good.mp4");
  // Adding and running are two processes, so the delete option has to survive in the saved queue
  // to take effect in the `run` below.
  ASSERT_TRUE(cli({"add", path_to_utf8(good), "--set", "delete_input_file=true"}).ok());
  ProcessResult r = cli({"run"});
  ASSERT_EQ(r.exit_code, 0) << r.error_output;
  EXPECT_FALSE(fs::exists(good));
  EXPECT_TRUE(fs::exists(trashed("good.mp4")));

  // Set after the first run has finished, so good.mp4 was encoded with its audio and just the
  // encode of bad.mp4 loses it.
  env.push_back({"TREVANA_VERIFY_DROP", "audio"});
  const fs::path bad = clip("bad.mp4");
  ASSERT_TRUE(cli({"add", path_to_utf8(bad), "--set", "delete_input_file=true"}).ok());
  r = cli({"run"});
  EXPECT_EQ(r.exit_code, 0) << r.error_output;  // a finished encode is no failure
  // The source has one audio track and the output none, so the check does not pass and the source
  // stays although its deletion was asked for.
  EXPECT_TRUE(fs::exists(bad));

  r = cli({"list"});
  ASSERT_TRUE(r.ok()) << r.error_output;
  // The 28 spaces pin the column of the proof line under its item. Matching both lines as one
  // string also shows that they belong to the same item.
  EXPECT_NE(r.output.find("verification: verified\n" + std::string(28, ' ') + "proof: proven\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("⚠️ verification: not verified: 0 audio track(s) instead of 1\n"),
            std::string::npos)
      << r.output;
  r = cli({"list", "--json"});
  ASSERT_TRUE(r.ok());
  const json items = json::parse(r.output);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["verification"], "verified");
  EXPECT_EQ(items[1]["verification"], "not verified: 0 audio track(s) instead of 1");
  EXPECT_EQ(items[0]["proof"], "proven");
  EXPECT_TRUE(items[1]["proof"].is_null());  // a source that stays anyway needs no proof
}

// "Keep only if smaller" through --set: a source that cannot shrink (a low-bitrate clip asked for
// a high bitrate) stays, the output goes, and `list` says why.
TEST_F(CliVerifyTest, ListSaysWhyAnOutputWasNotKept) {
  const fs::path src = work / "src" / "tiny.mp4";
  fs::create_directories(src.parent_path());
  // The source is encoded at about 20 kbps and the job below asks for 2000 kbps, so the output
  // cannot come near the 10 % saving.
  ASSERT_TRUE(
      test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v",
                        "libx264", "-preset", "ultrafast", "-b:v", "20k", path_to_utf8(src)}));
  ASSERT_TRUE(cli({"add", path_to_utf8(src), "--set", "keep_only_if_smaller=true", "--set",
                   "min_saving_percent=10", "--set", "quality_preset=Custom", "--set",
                   "video_rate_mode=Custom", "--set", "video_bitrate_kbps=2000", "--set",
                   "video_maxrate_kbps=2000", "--set", "video_bufsize_kbps=4000"})
                  .ok());
  ProcessResult r = cli({"run"});
  ASSERT_EQ(r.exit_code, 0) << r.error_output;
  EXPECT_TRUE(fs::exists(src));
  // With no output folder given, the output would land in src_converted beside src; it must be
  // gone once it was rejected.
  EXPECT_FALSE(fs::exists(work / "src_converted" / "tiny.mp4"));
  r = cli({"list"});
  ASSERT_TRUE(r.ok()) << r.error_output;
  EXPECT_NE(r.output.find("skipped"), std::string::npos) << r.output;
  // The position is kept so that the next search starts there and finds the percentage belonging
  // to this outcome, not some earlier text.
  const size_t at = r.output.find("outcome: Kept the original: the output was ");
  ASSERT_NE(at, std::string::npos) << r.output;
  // Finished, or stopped early once the projected size was past the limit: either way "larger".
  EXPECT_NE(r.output.find("% larger, 10 % asked", at), std::string::npos) << r.output;
}

}  // namespace
}  // namespace trevana
