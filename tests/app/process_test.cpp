/*
 * Starts small real programs such as sh, printf, sleep and grep to check how children are
 * launched, read, stopped and cleaned up. run_process runs a command to its end and returns
 * everything in one result, while ChildProcess leaves reading, signalling and waiting to the
 * caller. Process states and open descriptors are read from the running system.
 */
#include "app/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/encode_harness.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using namespace std::chrono_literals;

using test::proc_state;

TEST(RunProcess, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  const std::vector<std::string> tricky = {"two words", "quote\"s", "$HOME", "`id`", "semi;colon",
                                           "*", "ünïcødé"};
  // printf reuses its format for each remaining argument, so every argument comes back on its own
  // line. A shell in between would split or expand most of them.
  std::vector<std::string> argv = {"printf", "%s\\n"};
  argv.insert(argv.end(), tricky.begin(), tricky.end());
  const ProcessResult r = run_process(argv);
  ASSERT_TRUE(r.ok()) << r.start_error;
  std::string expected;
  for (const auto& a : tricky) expected += a + "\n";
  EXPECT_EQ(r.output, expected);
}

TEST(RunProcess, StandardErrorMergedOrApart) {
  const std::vector<std::string> argv = {"sh", "-c", "echo out; echo err 1>&2; exit 3"};
  const ProcessResult merged = run_process(argv);
  EXPECT_EQ(merged.exit_code, 3);
  EXPECT_FALSE(merged.ok());
  EXPECT_EQ(merged.output, "out\nerr\n");

  RunOptions apart;
  apart.process.stderr_mode = StderrMode::Separate;
  const ProcessResult separate = run_process(argv, apart);
  EXPECT_EQ(separate.output, "out\n");
  EXPECT_EQ(separate.error_output, "err\n");
}

// The same failure has two forms: run_process stores it in the result, while ChildProcess::start
// throws.
TEST(RunProcess, MissingProgramIsReportedNotThrown) {
  const ProcessResult r = run_process({"/nonexistent/tool", "-v"});
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.start_error.find("No such file or directory"), std::string::npos) << r.start_error;
  EXPECT_THROW(ChildProcess::start({"/nonexistent/tool"}), ProcessStartError);
}

TEST(RunProcess, ChildThatIgnoresItsInputAndSleepsHitsTheTimeOut) {
  RunOptions options;
  options.timeout = 2s;  // long enough for "partial" to arrive on a busy machine
  const auto start = std::chrono::steady_clock::now();
  // cat must see the end of its input at once, or the shell would never get to "partial".
  const ProcessResult r = run_process({"sh", "-c", "cat >/dev/null; echo partial; sleep 30"}, options);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.ok());
  // Death by a signal is reported as the negative signal number.
  EXPECT_EQ(r.exit_code, -SIGKILL);
  EXPECT_EQ(r.output, "partial\n");  // output before the time-out is kept
  // The limit lies between the 2 s time-out and the 30 s sleep, so waiting for the sleep to finish
  // would fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(ChildProcess, LinesEndAtLineFeedCarriageReturnOrBoth) {
  auto child = ChildProcess::start({"printf", "a\\nb\\rc\\r\\nd\\r\\re"});
  std::vector<std::string> lines;
  while (auto line = child->read_line()) lines.push_back(*line);
  // Two carriage returns in a row enclose an empty line, and the final "e" is returned although
  // nothing ends it.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
  EXPECT_EQ(child->wait(), 0);
}

// Whatever this program holds open (or inherited from whatever started it) stays out of children.
TEST(ChildProcess, ChildrenGetOnlyTheThreeStandardDescriptors) {
  const int opened = ::open("/dev/null", O_RDONLY);  // no close-on-exec, as a careless caller
  ASSERT_GE(opened, 0);
  // A descriptor made by dup2 does not carry close-on-exec, so these copies would also leak into a
  // child that inherits everything.
  ASSERT_EQ(::dup2(opened, 251), 251);
  ASSERT_EQ(::dup2(opened, 10), 10);
  const ProcessResult r = run_process({"sh", "-c", "ls /proc/$$/fd"});
  ::close(251);
  ::close(10);
  ::close(opened);
  ASSERT_TRUE(r.ok()) << r.output;
  std::vector<std::string> fds;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) fds.push_back(line);
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"})) << r.output;
}

TEST(ChildProcess, ReadWithTimeOutWhileTheChildIsQuiet) {
  auto child = ChildProcess::start({"sh", "-c", "echo first; sleep 30"});
  auto r = child->read_line_for(5s);
  EXPECT_EQ(r.status, ChildProcess::ReadStatus::Line);
  EXPECT_EQ(r.line, "first");
  EXPECT_EQ(child->read_line_for(100ms).status, ChildProcess::ReadStatus::TimedOut);
  child->kill();
  EXPECT_EQ(child->wait(), -SIGKILL);
  // If a sleep started by the shell outlived the kill, it would hold the output open and this read
  // would time out instead.
  EXPECT_EQ(child->read_line_for(5s).status, ChildProcess::ReadStatus::EndOfOutput);
}

TEST(ChildProcess, SuspendResumeAndKillTheWholeChild) {
  // One process: a shell that starts commands of its own may be caught waiting for a stopped
  // vfork child (state 'D', not 'T') when the stop arrives.
  auto child = ChildProcess::start({"sleep", "30"});
  const long pid = child->pid();
  EXPECT_TRUE(process_is_alive(pid));
  EXPECT_TRUE(child->running());

  ASSERT_TRUE(child->suspend());
  // Signals take effect some time after they are sent, so the state is polled for up to 1000 × 10
  // ms, about 10 s.
  for (int i = 0; i < 1000 && proc_state(pid) != 'T'; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(proc_state(pid), 'T');
  EXPECT_TRUE(child->suspended());

  ASSERT_TRUE(child->resume());
  for (int i = 0; i < 1000 && proc_state(pid) == 'T'; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(proc_state(pid), 'T');
  EXPECT_FALSE(child->suspended());

  // A suspended child can still be killed.
  child->suspend();
  child->kill();
  EXPECT_EQ(child->wait(), -SIGKILL);
  EXPECT_FALSE(child->running());
  EXPECT_FALSE(process_is_alive(pid));
  EXPECT_FALSE(child->suspend());  // nothing left to signal
}

TEST(ChildProcess, WaitForGivesUpAndTheRegistryKnowsRunningChildren) {
  auto child = ChildProcess::start({"sleep", "30"});
  EXPECT_FALSE(child->wait_for(50ms).has_value());
  const auto pids = running_child_pids();
  EXPECT_NE(std::find(pids.begin(), pids.end(), child->pid()), pids.end());
  // This reaches every registered child of the test program, so no other child may be needed while
  // this test runs.
  kill_all_children();
  EXPECT_EQ(child->wait(), -SIGKILL);
  const auto after = running_child_pids();
  EXPECT_EQ(std::find(after.begin(), after.end(), child->pid()), after.end());
}

TEST(ChildProcess, DestroyingARunningChildKillsIt) {
  long pid = 0;
  {
    auto child = ChildProcess::start({"sleep", "30"});
    // The pid is copied out because the child object no longer exists when it is checked.
    pid = child->pid();
  }
  EXPECT_FALSE(process_is_alive(pid));
}

TEST(ChildProcess, WorkingDirectoryAndEnvironment) {
  test::TempDir tmp;
  ProcessOptions options;
  options.working_dir = tmp.path();
  options.extra_env = {{"TREVANA_TEST_VALUE", "a b$c"}};
  // The shell does not expand the value a second time, so "$c" arrives unchanged.
  auto child = ChildProcess::start({"sh", "-c", "pwd; printf '%s\\n' \"$TREVANA_TEST_VALUE\""}, options);
  // pwd reports the folder with links resolved, hence the canonical path.
  EXPECT_EQ(child->read_line(), std::filesystem::canonical(tmp.path()).string());
  EXPECT_EQ(child->read_line(), "a b$c");
  EXPECT_EQ(child->wait(), 0);
}

TEST(ChildProcess, TwoChildrenJoinedByAPipe) {
  ProcessOptions writer_options;
  writer_options.stdout_to_child = true;
  auto writer = ChildProcess::start({"printf", "one\\ntwo\\nthree\\n"}, writer_options);
  ProcessOptions reader_options;
  // The writer has to be running already, since the reader takes its input from that child.
  reader_options.stdin_from = writer.get();
  auto reader = ChildProcess::start({"grep", "-c", "o"}, reader_options);
  // "one" and "two" contain an "o" and "three" does not. grep prints the count only once its input
  // has ended.
  EXPECT_EQ(reader->read_line(), "2");
  EXPECT_EQ(reader->wait(), 0);
  writer->close_stdout();
  EXPECT_EQ(writer->wait(), 0);
}

}  // namespace
}  // namespace trevana
