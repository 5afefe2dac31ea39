// trevana-cli's manual is the one source of its help and of its commands' usage lines: every
// command it describes exists and, given an option it does not know, names the manual's synopsis.
#include "cli/cli_manual.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/process.h"
#include "support/test_env.h"

namespace trevana {
namespace {

TEST(CliManual, EveryCommandAnswersAUsageErrorWithTheManualsSynopsis) {
  test::TempDir config;
  std::vector<std::pair<std::string, std::string>> env = {{"XDG_CONFIG_HOME", config.path()}};
  int commands = 0;
  for (const ManualSection& section : cli::cli_manual().sections) {
    if (section.title != "COMMANDS") continue;
    for (const ManualEntry& entry : section.entries) {
      const std::string name = entry.term.substr(0, entry.term.find(' '));
      RunOptions options;
      options.process.stderr_mode = StderrMode::Separate;
      options.process.extra_env = env;
      options.timeout = std::chrono::minutes(1);
      const ProcessResult r = run_process(
          {(test::install_dir() / "trevana-cli").string(), name, "--no-such-option"}, options);
      EXPECT_EQ(r.exit_code, 2) << name << ": " << r.error_output;
      EXPECT_NE(r.error_output.find("(" + cli::command_usage(name) + ")"), std::string::npos)
          << name << ": " << r.error_output;
      ++commands;
    }
  }
  EXPECT_GT(commands, 0);
  EXPECT_THROW(cli::command_usage("no-such-command"), std::logic_error);
}

}  // namespace
}  // namespace trevana
