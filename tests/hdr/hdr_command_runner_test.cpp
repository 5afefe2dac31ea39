// Failure texts of the dynamic-HDR tools, and running a real command that fails.
#include "hdr/hdr_command_runner.h"

#include <gtest/gtest.h>

#include <future>

#include "core/app_core.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using namespace std::chrono_literals;

// Blank lines at both ends are dropped before counting, and "\r\n" and a lone "\r" each end one
// line. Of the 14 lines, 3 to 14 remain, joined with "\n" and without a final line break.
TEST(HdrCommandRunner, TailIsTheLastTwelveLinesWhateverTheLineEnds) {
  std::string output = "\n\n";
  // Odd lines end in "\r\n" and even ones in "\r", the ending that progress displays use to redraw
  // a line.
  for (int i = 1; i <= 14; ++i) output += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\r");
  output += "\n\n";
  std::string expected;
  for (int i = 3; i <= 14; ++i) expected += (i > 3 ? "\n" : "") + ("line " + std::to_string(i));
  EXPECT_EQ(output_tail(output), expected);
  EXPECT_EQ(output_tail("only\n"), "only");
  // Lines holding only spaces or tabs count as blank.
  EXPECT_EQ(output_tail(" \n\t\n"), "");
}

TEST(HdrCommandRunner, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // The valid pair C3 A9 is kept. E9 begins a sequence that "t" does not continue, so it alone is
  // replaced and the "t" survives; the C3 at the end is cut short and is replaced too.
  EXPECT_EQ(utf8_with_replacement("caf\xC3\xA9 \xE9t\xC3"),
            "caf\xC3\xA9 \xEF\xBF\xBDt\xEF\xBF\xBD");
  EXPECT_EQ(hdr_command_failure({"tool"}, "Checking", "bad \xFF name").failure_text,
            "bad \xEF\xBF\xBD name");
}

// The workspace message needs two things: the no-space text in any letter case, and an argument
// inside a ".trevana_hdr_" folder, which is then named. It goes only into the failure text; the
// status line carries the plain tail. With no output, the status line ends in a full stop instead
// of a colon and a tail.
TEST(HdrCommandRunner, FailureTextsNameTheFullWorkspaceOrCarryTheTail) {
  const HdrCommand in_workspace = {"tool", "-i", "/media/out/.trevana_hdr_ab12/base.hevc", "-o",
                                   "/media/out/.trevana_hdr_ab12/tagged.hevc"};
  const HdrCommand elsewhere = {"tool", "-i", "/media/out/base.hevc"};
  const struct {
    HdrCommand argv;
    std::string output;
    std::string failure_text;
    std::string status_line;
  } cases[] = {
      {in_workspace, "writing\nError: No Space Left On Device (os error 28)\n",
       "Dynamic HDR temporary workspace is full (/media/out/.trevana_hdr_ab12)\nwriting\nError: No "
       "Space Left On Device (os error 28)",
       "❌ Injecting HDR10+ metadata failed: writing\nError: No Space Left On Device (os error 28)"},
      {elsewhere, "no space left on device", "no space left on device",
       "❌ Injecting HDR10+ metadata failed: no space left on device"},
      {in_workspace, "bad input\n", "bad input", "❌ Injecting HDR10+ metadata failed: bad input"},
      {in_workspace, "", "Injecting HDR10+ metadata failed", "❌ Injecting HDR10+ metadata failed."},
  };
  for (const auto& c : cases) {
    const HdrCommandFailure f = hdr_command_failure(c.argv, "Injecting HDR10+ metadata", c.output);
    EXPECT_EQ(f.failure_text, c.failure_text);
    EXPECT_EQ(f.status_line, c.status_line);
  }
}

// Runs real commands against a full AppCore, with its settings kept in a temporary folder.
class HdrCommandRunnerRun : public ::testing::Test {
 protected:
  test::TempDir config{"trevana_cfg"};
  test::RecordingHost host;
  // Held by pointer so that it can be built in SetUp, after the configuration folder has been
  // redirected.
  std::unique_ptr<AppCore> core;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    core = std::make_unique<AppCore>(host, AppCore::Options{test::install_dir()});
  }

  // Runs on a worker thread as the encode job does; returns the result and the failure text.
  std::pair<bool, std::string> run(const HdrCommand& argv) {
    // Capturing argv by reference is sound because run() does not return before the job has
    // finished. Meanwhile this thread plays the UI thread and keeps processing the tasks that the
    // worker posts.
    auto job = std::async(std::launch::async, [&] {
      const auto failure = run_hdr_command(core->logs, argv, "Checking the tool");
      return std::make_pair(!failure, failure.value_or(""));
    });
    while (job.wait_for(0s) != std::future_status::ready) core->ui.wait_and_process(20ms);
    // A task posted just before the job ended may still be queued, so the queue is emptied once
    // more before the test reads the status lines.
    core->ui.process_ui_tasks();
    return job.get();
  }
};

// Standard output and error arrive as one text in the order written. A program that cannot be
// started is reported as an ordinary failure naming its path, not as an exception.
TEST_F(HdrCommandRunnerRun, NonZeroStatusFailsWithMergedOutputAndZeroSucceeds) {
  const auto failed = run({"sh", "-c", "echo out; echo err >&2; exit 1"});
  EXPECT_FALSE(failed.first);
  EXPECT_EQ(failed.second, "out\nerr");
  EXPECT_EQ(host.status_lines.at(0), "🎨 Checking the tool...");
  EXPECT_EQ(host.status_lines.at(1), "❌ Checking the tool failed: out\nerr");

  EXPECT_TRUE(run({"sh", "-c", "echo fine"}).first);
  const auto missing = run({"/nonexistent/tool"});
  EXPECT_FALSE(missing.first);
  EXPECT_NE(missing.second.find("/nonexistent/tool"), std::string::npos);
}

}  // namespace
}  // namespace trevana
