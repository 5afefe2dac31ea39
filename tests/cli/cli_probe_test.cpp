// trevana-cli probe, run as the built program from the installation folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/process.h"
#include "engine/media_probe.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

// Standard error is kept out of the output, so that a successful probe's output parses as JSON and
// a failed one can be checked to be empty.
ProcessResult run_cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {(test::install_dir() / "trevana-cli").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.process.stderr_mode = StderrMode::Separate;
  options.timeout = std::chrono::minutes(1);
  return run_process(argv, options);
}

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Copies the key table into strings, so it compares directly with the result of keys_of, order
// included; N is deduced from the array.
template <size_t N>
std::vector<std::string> key_list(const std::array<std::string_view, N>& keys) {
  return std::vector<std::string>(keys.begin(), keys.end());
}

class CliProbeTest : public ::testing::Test {
 protected:
  // FAIL() is a fatal failure, and gtest skips the test body after one in SetUp, so a program that
  // was not built gives this single message instead of a failure for each probe.
  void SetUp() override {
    if (!fs::exists(test::install_dir() / "trevana-cli"))
      FAIL() << "build the trevana-cli target first: it is not in " << test::install_dir();
  }
};

TEST_F(CliProbeTest, PrintsTheProbeRecordAndTheQuickRecordInKeyOrder) {
  const fs::path clip = test::media::sdr_h264_aac();

  const ProcessResult full = run_cli({"probe", clip.string()});
  ASSERT_TRUE(full.started) << full.start_error;
  EXPECT_EQ(full.exit_code, 0) << full.error_output;
  // The position argument 0 makes this a starts-with check on the raw text, which parsing would
  // not give: it pins the indentation and the first two keys.
  EXPECT_EQ(full.output.rfind("{\n  \"codec\": \"h264\",\n  \"width\": 320,\n", 0), 0u)
      << full.output;
  const ordered_json record = ordered_json::parse(full.output);
  EXPECT_EQ(keys_of(record), key_list(PROBE_RECORD_KEYS));
  EXPECT_EQ(record["display_height"], 240);

  const ProcessResult quick = run_cli({"probe", clip.string(), "--quick"});
  EXPECT_EQ(quick.exit_code, 0) << quick.error_output;
  const ordered_json q = ordered_json::parse(quick.output);
  EXPECT_EQ(keys_of(q), key_list(QUICK_RECORD_KEYS));
  EXPECT_EQ(q["res"], "320x240");
  EXPECT_EQ(q["format"], "mov");
}

TEST_F(CliProbeTest, FilesThatCannotBeProbedFailWithAMessage) {
  test::TempDir dir("cli_probe");
  // Three ways to fail: a path that does not exist, a file that is not media, and a folder. Each
  // is tried in both modes and must give status 1, where a wrong command line gives 2.
  for (const fs::path& path : {dir / "missing.mp4", test::media::not_media(), dir.path()}) {
    for (const char* mode : {"", "--quick"}) {
      std::vector<std::string> args = {"probe", path.string()};
      if (*mode) args.push_back(mode);
      const ProcessResult r = run_cli(args);
      EXPECT_EQ(r.exit_code, 1) << path;
      EXPECT_EQ(r.output, "") << path;
      EXPECT_NE(r.error_output.find("trevana-cli probe: cannot probe '" + path.string() + "'"),
                std::string::npos)
          << r.error_output;
    }
  }
}

TEST_F(CliProbeTest, UsageErrors) {
  // In turn: no file, an unknown option, and one file too many.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"probe"}, {"probe", "--fast", "a.mp4"}, {"probe", "a.mp4", "b.mp4"}}) {
    const ProcessResult r = run_cli(args);
    EXPECT_EQ(r.exit_code, 2) << args.back();
    EXPECT_NE(r.error_output.find("usage: trevana-cli probe FILE"), std::string::npos)
        << r.error_output;
  }
}

}  // namespace
}  // namespace trevana
