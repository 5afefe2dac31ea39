/*
 * Runs the built trevana-cli as a child process and checks its plan command: the JSON on standard
 * output, the effect of --set options on it, and the exit status and message for bad options. Each
 * test passes its arguments to run_cli, which puts the program's path in front and points the
 * child at a temporary configuration folder, then inspects the returned ProcessResult. Standard
 * error is captured apart from standard output, so the JSON can be parsed as it stands and
 * messages are matched on their own.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/process.h"
#include "engine/plan.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using nlohmann::ordered_json;

ProcessResult run_cli(std::vector<std::string> args) {
  // Being static, the folder is created at the first call and shared by later calls, so anything a
  // command saved there would be visible to the next test.
  static const test::TempDir config{"trevana_cli_plan_cfg"};
  args.insert(args.begin(), (test::install_dir() / "trevana-cli").string());
  RunOptions options;
  options.process.stderr_mode = StderrMode::Separate;
  options.process.extra_env = {{"XDG_CONFIG_HOME", config.path().string()}};
  options.timeout = std::chrono::seconds(60);
  return run_process(args, options);
}

TEST(CliPlanTest, PrintsTheDefaultPlanAsIndentedJsonInPlanOrder) {
  const ProcessResult result = run_cli({"plan"});
  ASSERT_TRUE(result.ok()) << result.start_error << result.error_output;
  const ordered_json plan = ordered_json::parse(result.output);
  std::vector<std::string> keys;
  for (const auto& [key, value] : plan.items()) keys.push_back(key);
  // This also checks the order, which ordered_json keeps from the text; plain nlohmann::json would
  // sort the keys.
  EXPECT_EQ(keys, std::vector<std::string>(PLAN_KEYS.begin(), PLAN_KEYS.end()));
  EXPECT_EQ(plan.at("audio_policy"), "Compatible");
  EXPECT_EQ(plan.at("hdr_mode"), "Preserve");
  // As in the window: the default quality preset "Balanced" has set its CRF and rates.
  EXPECT_EQ(plan.at("crf"), 21);
  EXPECT_EQ(plan.at("video_rate_mode"), "Custom");
  EXPECT_EQ(plan.at("max_retries"), 2);
  // rfind with position 0 can match only at the start, so this is a starts-with test that fixes
  // the two-space indent.
  EXPECT_EQ(result.output.rfind("{\n  \"quality_preset\": \"Balanced\",\n", 0), 0u)
      << result.output.substr(0, 80);
  EXPECT_EQ(result.output.back(), '\n');
}

TEST(CliPlanTest, SetOptionsChangeSettingsByTheirLabels) {
  // Both spellings, "--set X" and "--set=X", are used. The value starts after the first '=', so
  // folder_suffix=_x=y gives "_x=y".
  const ProcessResult result = run_cli({"plan", "--set", "audio_policy=Compress Audio", "--set",
                                        "quality=30", "--set=audio_channels=5.1", "--set",
                                        "folder_suffix=_x=y", "--set", "auto_crf=false"});
  ASSERT_TRUE(result.ok()) << result.error_output;
  const ordered_json plan = ordered_json::parse(result.output);
  // Each option is a change made in the window: choosing the channels by hand after the policy
  // turns the policy to "Custom", as the audio policy's own writes never do.
  EXPECT_EQ(plan.at("audio_policy"), "Custom");
  EXPECT_EQ(plan.at("audio_codec"), "aac");
  EXPECT_EQ(plan.at("audio_bitrate"), "128k");
  EXPECT_EQ(plan.at("crf"), 30);
  EXPECT_EQ(plan.at("channels"), "5.1");
  EXPECT_EQ(plan.at("folder_suffix"), "_x=y");
  EXPECT_EQ(plan.at("auto_crf"), false);
}

TEST(CliPlanTest, BadOptionsAreUsageErrorsWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  };
  const Case cases[] = {
      {{"plan", "--set", "no_such_setting=1"}, "no_such_setting"},
      {{"plan", "--set", "quality=high"}, "quality"},
      {{"plan", "--set", "quality=40"}, "quality"},
      {{"plan", "--set", "audio_policy=Compact"}, "audio_policy"},
      {{"plan", "--set", "quality"}, "SETTING=VALUE"},
      {{"plan", "--set"}, "SETTING=VALUE"},
      {{"plan", "extra"}, "extra"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = run_cli(c.args);
    // Checked apart from the exit status, because ok() cannot be used where failure is expected.
    ASSERT_TRUE(result.started) << result.start_error;
    EXPECT_EQ(result.exit_code, 2) << c.args.back();
    EXPECT_EQ(result.output, "") << c.args.back();
    EXPECT_NE(result.error_output.find(c.mentions), std::string::npos)
        << c.args.back() << ": " << result.error_output;
  }
}

}  // namespace
}  // namespace trevana
