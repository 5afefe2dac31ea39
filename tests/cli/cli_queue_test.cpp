// The queue commands of trevana-cli, run as a separate program on the state file of a fresh
// configuration folder: add, list, details, run and the item commands, exit statuses, Ctrl+C, and
// a run killed with SIGKILL.
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/platform.h"
#include "app/process.h"
#include "app/runtime_layout.h"
#include "app/text_util.h"
#include "queue/queue_state_file.h"
#include "queue/state_file_io.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// gtest builds a new fixture for each test, so each starts with empty folders and no saved queue.
// Within a test, every command is a separate process, and the queue passes from one to the next
// only through the state file.
class CliQueueTest : public ::testing::Test {
 protected:
  test::TempDir config{"trevana_cli_cfg"};
  test::TempDir work{"trevana_cli_work"};
  // The installed program until use_gated_install() points it at its copy; cli() and start_run()
  // both read it at each call.
  fs::path program = test::install_dir() / "trevana-cli";
  // Extra environment of the children. It is copied at each start, so a variable added in the
  // middle of a test affects only the commands started afterwards.
  std::vector<std::pair<std::string, std::string>> env;

  void SetUp() override { env = {{"XDG_CONFIG_HOME", path_to_utf8(config.path())}}; }

  ProcessOptions options() const {
    ProcessOptions o;
    o.extra_env = env;
    return o;
  }

  // Runs one command to its end. Standard error is separate here, unlike in start_run(), so that
  // JSON and item lines on standard output stay free of messages.
  ProcessResult cli(std::vector<std::string> args) const {
    args.insert(args.begin(), path_to_utf8(program));
    RunOptions o;
    o.process = options();
    o.process.stderr_mode = StderrMode::Separate;
    o.timeout = 300s;
    return run_process(args, o);
  }

  // Works out the path with the same config_dir_for that the library offers, giving it the
  // fixture's folder as XDG_CONFIG_HOME and the test's own environment for other names. The file
  // need not exist yet.
  fs::path state_file() const {
    const EnvLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
      if (name == "XDG_CONFIG_HOME") return path_to_utf8(config.path());
      return get_env(name);
    };
    return config_dir_for(CURRENT_OS, lookup, user_home_dir()) / std::string(QUEUE_STATE_FILE_NAME);
  }

  // The queue as the program reports it, which can differ from what the file says: after a killed
  // run the file still holds "running" while this shows "failed".
  json list() const {
    const ProcessResult r = cli({"list", "--json"});
    EXPECT_TRUE(r.ok()) << r.error_output;
    return json::parse(r.output);
  }

  // Copies the sample clip to work/src/relative and creates the folders on the way. Overwriting
  // lets a test ask for the same name twice.
  fs::path clip(const std::string& relative) {
    const fs::path path = work / "src" / path_from_utf8(relative);
    fs::create_directories(path.parent_path());
    fs::copy_file(test::media::sdr_h264_aac(320, 240, 1.0), path,
                  fs::copy_options::overwrite_existing);
    return path;
  }

  // From here on the program runs from a copy of the installation folder whose ffmpeg is the
  // stand-in of tests/tools: encodes wait until the gate file exists.
  fs::path use_gated_install(const test::TempDir& install) {
    fs::copy_file(test::install_dir() / "trevana-cli", install / "trevana-cli");
    fs::create_symlink(test::ffprobe_path(), install / "ffprobe");
    fs::copy_file(test::tools_dir() / "ffmpeg_queue_standin.sh", install / "ffmpeg");
    program = install / "trevana-cli";
    const fs::path gate = work / "gate";
    env.push_back({"TREVANA_REAL_FFMPEG", path_to_utf8(test::ffmpeg_path())});
    env.push_back({"TREVANA_FFMPEG_GATE", path_to_utf8(gate)});
    return gate;
  }

  // Starts the run without waiting for it, so that a test can follow its output and send it
  // signals. The caller collects the exit status with wait().
  std::unique_ptr<ChildProcess> start_run(std::vector<std::string> args = {}) const {
    args.insert(args.begin(), {path_to_utf8(program), "run"});
    return ChildProcess::start(args, options());  // standard error merged into the pipe
  }

  // Reads the child's output until a line contains `part`; false at its end.
  static bool read_until(ChildProcess& child, const std::string& part, std::string& seen) {
    // Gives up after 120 seconds, also with false. The 500 ms reads below return without a line
    // when the child is quiet, which lets the loop look at the deadline again. Every line read is
    // added to `seen`, including the matching one, so later searches and failure messages have the
    // whole output.
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < until) {
      const auto read = child.read_line_for(500ms);
      if (read.status == ChildProcess::ReadStatus::EndOfOutput) return false;
      if (read.status != ChildProcess::ReadStatus::Line) continue;
      seen += read.line + "\n";
      if (read.line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(CliQueueTest, AWeirdPathRoundTripsThroughAddRunAndRestore) {
  // Blanks, both kinds of quotes, a variable, backquotes, a semicolon and non-ASCII letters: a
  // shell anywhere on the way to ffmpeg would split or expand this name.
  const fs::path src = clip("dir with blanks $x/Ünïcødé 'q' \"dq\" $HOME `echo x`; a.mp4");
  const ProcessResult added = cli({"add", path_to_utf8(src)});
  ASSERT_TRUE(added.ok()) << added.error_output;
  // Standard output has one line per added item, its ID, a tab and the path, for scripts to read;
  // the sentence for people goes to standard error.
  EXPECT_EQ(added.output, "1\t" + path_to_utf8(src) + "\n");
  EXPECT_NE(added.error_output.find("➕ Added 1 file."), std::string::npos) << added.error_output;
  EXPECT_EQ(list().at(0).at("src_path"), path_to_utf8(src));

  const ProcessResult run = cli({"run"});
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_NE(run.error_output.find("🎉 Queue finished."), std::string::npos);
  EXPECT_NE(run.error_output.find("This run: 1 done, 0 skipped, 0 failed; 0 item(s) pending."),
            std::string::npos);

  const ProcessResult details = cli({"details", "1"});
  ASSERT_TRUE(details.ok()) << details.error_output;
  const json item = json::parse(details.output);
  EXPECT_EQ(item.at("src_path"), path_to_utf8(src));
  EXPECT_EQ(item.at("status"), "done");
  EXPECT_EQ(item.at("attempts"), 1);
  const fs::path output = path_from_utf8(item.at("output_path").get<std::string>());
  EXPECT_EQ(output.filename(), src.filename());
  EXPECT_TRUE(fs::exists(output));
  // The state file itself is ASCII; the text comes back unchanged.
  const std::string stored = test::read_file(state_file());
  // Where char is signed, a byte such as 0xC3 is negative and would pass `c < 0x80`; the cast
  // makes it 195, so the test fails as it should.
  EXPECT_TRUE(std::all_of(stored.begin(), stored.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_EQ(QueueStateFile::read_queue_state(state_file()).items.at(0).src_path, path_to_utf8(src));
}

TEST_F(CliQueueTest, AddWalksFoldersWithSkipWordsAndCapturesThePlanOfTheOptions) {
  clip("lib/show/keep me.mp4");
  clip("lib/show/ep1.mp4");
  clip("lib/converted/ep2.mp4");
  const fs::path text = work / "src" / "notes.txt";
  test::write_file(text, "x");
  // Only ep1.mp4 should get in: "keep me.mp4" contains the skip word, ep2.mp4 lies in a folder
  // named converted, and notes.txt is no video. Because notes.txt was named on the command line,
  // the status is 1 even though an item was added.
  const ProcessResult added = cli({"add", path_to_utf8(work / "src" / "lib"), path_to_utf8(text),
                                   "--set", "skip_file_words=keep", "--set", "quality=30"});
  EXPECT_EQ(added.exit_code, 1) << "a named file that is not a video is reported";
  EXPECT_NE(added.error_output.find("1 not a video (notes.txt)"), std::string::npos)
      << added.error_output;
  const json items = list();
  ASSERT_EQ(items.size(), 1u) << items.dump(2);
  EXPECT_EQ(items[0].at("src_path"), path_to_utf8(work / "src" / "lib" / "show" / "ep1.mp4"));
  // The root is the parent of the folder that was named: adding src/lib gives src, not src/lib.
  EXPECT_EQ(items[0].at("source_root"), path_to_utf8(work / "src"));
  EXPECT_EQ(items[0].at("plan_info").at("crf"), 30);

  const ProcessResult missing = cli({"add", path_to_utf8(work / "nope.mp4")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.error_output.find("no such file or folder"), std::string::npos);
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(CliQueueTest, ItemCommandsChangeTheSavedQueue) {
  const test::TempDir install{"trevana_cli_install"};
  test::write_file(use_gated_install(install), "");  // the gate is open
  // Matches the clip encodefails.mp4 queued further down, whose encode is the one expected to
  // fail.
  env.push_back({"TREVANA_FFMPEG_FAIL", "encodefails"});
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
    ASSERT_TRUE(cli({"add", path_to_utf8(clip(name))}).ok());
  // A file that is not media is not queued, and the add says why.
  const fs::path broken = work / "src" / "broken.mp4";
  fs::copy_file(test::media::not_media(), broken);
  const ProcessResult refused = cli({"add", path_to_utf8(broken)});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.error_output.find("➕ Added 0 of 1 file: 1 not a video (broken.mp4)."),
            std::string::npos)
      << refused.error_output;
  // Mark one failed through a real run whose encoder refuses its settings.
  const fs::path failing = clip("encodefails.mp4");
  // Becomes item 4: the first three clips took IDs 1 to 3 and the refused file took none. The
  // commands below rely on that number.
  ASSERT_TRUE(cli({"add", path_to_utf8(failing)}).ok());
  // Removing several asks first: without a terminal or --yes the answer is no.
  const ProcessResult declined = cli({"remove", "1", "2", "3"});
  EXPECT_EQ(declined.exit_code, 1);
  EXPECT_NE(declined.error_output.find("Remove Items: Remove 3 items from the queue? no"),
            std::string::npos)
      << declined.error_output;
  // All four items are still there, so a declined question removes nothing, not even part of the
  // selection.
  EXPECT_EQ(list().size(), 4u);
  ASSERT_TRUE(cli({"remove", "1", "2", "3", "--yes"}).ok());
  // With no retries the failing encode is tried exactly once, which the attempts check below
  // relies on.
  const ProcessResult run = cli({"run", "--max-retries", "0", "--parallel", "2"});
  EXPECT_EQ(run.exit_code, 1) << run.error_output;  // an item failed
  json items = list();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("id"), 4);
  EXPECT_EQ(items[0].at("status"), "failed");
  EXPECT_EQ(items[0].at("attempts"), 1);  // its own limit is 2; --max-retries 0 overrides it
  // One plain line, in the list and in the run's own output.
  EXPECT_EQ(items[0].at("last_error"), "libx265: Invalid option value for this input: keyint 0");
  EXPECT_NE(run.error_output.find("❌ Error during encoding: encodefails.mp4 — libx265: Invalid "
                                  "option value for this input: keyint 0"),
            std::string::npos)
      << run.error_output;
  // In spite of its name this is encodefails.mp4, the item still in the queue, and not broken.mp4,
  // which was never added.
  const fs::path broken_path = failing;
  // The --parallel 2 given to the run was saved with the queue, so it lasts beyond that run.
  EXPECT_EQ(QueueStateFile::read_queue_state(state_file()).concurrent_encodes, 2);

  // A retry is a full reset: status, attempt count and error text all go back to those of a new
  // item.
  ASSERT_TRUE(cli({"retry-failed"}).ok());
  items = list();
  EXPECT_EQ(items[0].at("status"), "pending");
  EXPECT_EQ(items[0].at("attempts"), 0);
  EXPECT_TRUE(items[0].at("last_error").is_null());

  // One good ID and one unknown: the good one is still marked, as the next list shows, while the
  // unknown one makes the status 1. The mark stays set because nothing runs the queue here.
  const ProcessResult forced = cli({"force-run", "4", "9"});
  EXPECT_EQ(forced.exit_code, 1);
  EXPECT_NE(forced.error_output.find("no queue item with ID 9"), std::string::npos);
  EXPECT_EQ(list()[0].at("force_run_once"), true);
  const ProcessResult plain = cli({"list"});
  EXPECT_NE(plain.output.find("pending"), std::string::npos);
  EXPECT_NE(plain.output.find(path_to_utf8(broken_path)), std::string::npos);

  // A well-formed ID that no item has is a failure with status 1; a malformed one such as "abc" or
  // 0 is a usage error with status 2.
  EXPECT_EQ(cli({"details", "5"}).exit_code, 1);
  EXPECT_EQ(cli({"clear"}).exit_code, 1);  // asked, and no terminal answered
  EXPECT_EQ(list().size(), 1u);
  ASSERT_TRUE(cli({"clear", "--yes"}).ok());
  EXPECT_TRUE(list().empty());
  EXPECT_TRUE(cli({"run"}).ok());  // nothing to run is no failure
}

TEST_F(CliQueueTest, UsageErrorsChangeNothing) {
  // Covers numbers out of range (9 encodes, 11 retries, item 0), text in place of a number,
  // missing and surplus arguments, and unknown options or settings.
  const std::vector<std::vector<std::string>> cases = {
      {"run", "--parallel", "9"},
      {"run", "--parallel", "x"},
      {"run", "--max-retries=11"},
      {"run", "extra"},
      {"force-run"},
      {"force-run", "abc"},
      {"remove", "0"},
      {"details"},
      {"details", "1", "2"},
      {"list", "--yaml"},
      {"add"},
      {"add", "--set", "nope=1", "x"},
      {"clear", "x"},
      {"retry-failed", "--all"},
  };
  for (const auto& args : cases) {
    const ProcessResult r = cli(args);
    EXPECT_EQ(r.exit_code, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    // The usage line must be that of the command which was called, so the name is taken from the
    // case itself.
    EXPECT_NE(r.error_output.find("usage: trevana-cli " + args[0]), std::string::npos)
        << r.error_output;
  }
  // No state file was created by any of the cases, so wrong arguments are refused before the queue
  // is saved.
  EXPECT_FALSE(fs::exists(state_file()));
}

// --- Damaged, locked and unwritable queues -------------------------------------------------------

TEST_F(CliQueueTest, ADeeplyNestedStateFileIsUnreadableForEveryCommandWithoutACrash) {
  // No command has run yet in this test, so the configuration folder for the file has to be made
  // first.
  fs::create_directories(state_file().parent_path());
  // Arrays nested 70,000 deep under a key nobody reads.
  test::write_file(state_file(),
                   R"({"items": [{"id": 1, "src_path": "/a.mkv", "plan_info": {"x": )" +
                       std::string(70000, '[') + std::string(70000, ']') + "}}]}");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  const fs::path src = clip("a.mp4");
  // The order matters: list and details must meet the damaged file, and add comes last because it
  // replaces the file with a new queue.
  const std::vector<Case> cases = {
      {{"list"}, 1},
      {{"details", "1"}, 1},
      {{"add", path_to_utf8(src)}, 0},  // the damaged file is kept aside, a new queue begins
  };
  for (const Case& c : cases) {
    const ProcessResult r = cli(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << ": " << r.error_output;
  }
  // The same clip a second time. It is added again rather than refused as a duplicate, hence the
  // two items in the next check.
  EXPECT_NE(cli({"add", path_to_utf8(src)}).error_output.find("Added 1"), std::string::npos);
  EXPECT_EQ(list().size(), 2u);
  // Exactly one copy is expected: list and details only report the damage, the first add sets the
  // file aside, and the second add already finds a readable queue.
  size_t copies = 0;
  for (const auto& entry : fs::directory_iterator(state_file().parent_path()))
    copies += contains(path_to_utf8(entry.path().filename()), ".unreadable-");
  EXPECT_EQ(copies, 1u);
}

TEST_F(CliQueueTest, CommandsThatChangeAQueueHeldElsewhereRefuse) {
  ASSERT_TRUE(cli({"add", path_to_utf8(clip("a.mp4"))}).ok());
  // The exact bytes are kept, to show after the loop that none of the refused commands rewrote the
  // file.
  const std::string saved = test::read_file(state_file());
  fs::path lock_path = state_file();
  // += appends to the file name itself; the / operator would give a path inside the state file
  // instead.
  lock_path += ".lock";
  // Lives to the end of the test, so the queue stays held during every command below.
  StateFileLock other(lock_path);  // another program holds the queue
  ASSERT_EQ(other.state(), StateFileLock::State::Held);
  const std::vector<std::vector<std::string>> changes = {{"add", path_to_utf8(clip("b.mp4"))},
                                                         {"remove", "1"},
                                                         {"force-run", "1"},
                                                         {"retry-failed"},
                                                         {"clear"},
                                                         {"run"}};
  for (const auto& args : changes) {
    const ProcessResult r = cli(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_NE(r.error_output.find("the queue is open in another Trevana window or trevana-cli"),
              std::string::npos)
        << args[0] << ": " << r.error_output;
  }
  EXPECT_EQ(test::read_file(state_file()), saved);
  EXPECT_TRUE(cli({"list"}).ok());  // reading needs no lock
}

TEST_F(CliQueueTest, ASaveThatFailsIsAnErrorNotASuccess) {
  ASSERT_TRUE(cli({"add", path_to_utf8(clip("a.mp4"))}).ok());
  // The state file's name now belongs to a folder: nothing can be saved there.
  fs::remove(state_file());
  // A folder in the file's place stops the save for any user, whereas taking away write permission
  // would not stop root.
  fs::create_directory(state_file());
  const std::vector<std::vector<std::string>> changes = {{"add", path_to_utf8(clip("b.mp4"))},
                                                         {"clear", "--yes"}};
  for (const auto& args : changes) {
    const ProcessResult r = cli(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_NE(r.error_output.find("the queue could not be saved: "), std::string::npos)
        << args[0] << ": " << r.error_output;
  }
}

TEST_F(CliQueueTest, DroppedItemsAreCountedAndNamesThatAreNotUtf8AreRefused) {
  fs::create_directories(state_file().parent_path());
  // Item 1 has just an ID and a path, which is enough to load it. Item 2 has no path, and its
  // attempt count is text, so it is dropped and counted.
  test::write_file(state_file(), json({{"items", json::array({{{"id", 1}, {"src_path", "/a.mkv"}},
                                                              {{"id", 2}, {"attempts", "many"}}})}})
                                     .dump());
  const ProcessResult listed = cli({"list", "--json"});
  // Dropping an item does not fail the command: the readable item is listed with success, and the
  // notice goes to standard error, away from the JSON.
  ASSERT_TRUE(listed.ok()) << listed.error_output;
  EXPECT_EQ(json::parse(listed.output).size(), 1u);
  EXPECT_NE(listed.error_output.find("1 saved queue item(s) could not be read"), std::string::npos);

  // The byte 0xE9 announces a three-byte UTF-8 sequence, but a dot follows, so the name is not
  // valid UTF-8.
  const fs::path latin1 = clip("caf\xE9.mp4");  // "café" in Latin-1
  const ProcessResult added = cli({"add", path_to_utf8(latin1)});
  EXPECT_EQ(added.exit_code, 1);
  EXPECT_NE(added.error_output.find("is not valid UTF-8"), std::string::npos);
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character: the message shows the name
  // with the bad byte replaced and so stays valid UTF-8 itself.
  EXPECT_NE(added.error_output.find("caf\xEF\xBF\xBD.mp4"), std::string::npos);
}

TEST_F(CliQueueTest, CtrlCOnceStopsAfterTheCurrentFileTwiceForceStops) {
  test::TempDir install{"trevana_cli_install"};
  const fs::path gate = use_gated_install(install);
  ASSERT_TRUE(cli({"add", path_to_utf8(clip("a.mp4")), path_to_utf8(clip("b.mp4"))}).ok());

  std::string seen;
  auto run = start_run();
  // The signal must arrive while a.mp4 is being encoded. The closed gate holds the encode, so once
  // this line is seen there is no race with its end.
  ASSERT_TRUE(read_until(*run, "Now encoding: a.mp4", seen)) << seen;
  ::kill(static_cast<pid_t>(run->pid()), SIGINT);
  // The gate is opened only after the program has confirmed the first Ctrl+C. Opened earlier,
  // a.mp4 could finish and b.mp4 begin before the stop was noted.
  ASSERT_TRUE(read_until(*run, "Stopping after current file", seen)) << seen;
  test::write_file(gate, "");
  run->read_all_until(std::chrono::steady_clock::now() + 300s, seen);
  // A stop after the current file counts as success: status 0, the active item done and the next
  // one still pending.
  EXPECT_EQ(run->wait(), 0) << seen;
  EXPECT_NE(seen.find("🛑 Queue stopped after active file(s) finished."), std::string::npos);
  json items = list();
  EXPECT_EQ(items[0].at("status"), "done");
  EXPECT_EQ(items[1].at("status"), "pending");

  // Closes the gate again so that the encode of b.mp4 is held like the first one. Since a.mp4 is
  // done, the second run starts with b.mp4.
  fs::remove(gate);
  // Without this, text from the first run would remain in the buffer that the last search looks
  // through.
  seen.clear();
  run = start_run();
  ASSERT_TRUE(read_until(*run, "Now encoding: b.mp4", seen)) << seen;
  ::kill(static_cast<pid_t>(run->pid()), SIGINT);
  // Waiting for the answer to the first signal makes sure that the second is counted as another
  // one: two pending signals of the same kind can merge into one.
  ASSERT_TRUE(read_until(*run, "Ctrl+C again", seen)) << seen;
  ::kill(static_cast<pid_t>(run->pid()), SIGINT);
  run->read_all_until(std::chrono::steady_clock::now() + 120s, seen);
  EXPECT_EQ(run->wait(), 1) << seen;
  EXPECT_NE(seen.find("💥 Queue force-stopped."), std::string::npos) << seen;
  items = list();
  EXPECT_EQ(items[1].at("status"), "failed");
  // The interrupted encode counts as an attempt, and the item is failed, not put back to pending.
  EXPECT_EQ(items[1].at("attempts"), 1);
}

TEST_F(CliQueueTest, ARunKilledMidEncodeComesBackWithTheItemFailedAndNothingLost) {
  test::TempDir install{"trevana_cli_install"};
  use_gated_install(install);  // the gate never opens: the first encode waits until killed
  // The encoder's helper process leaves its PID here; the test needs it because the helper is not
  // its own child.
  const fs::path helper_pid_file = work / "helper.pid";
  env.push_back({"TREVANA_FFMPEG_HELPER_PID", path_to_utf8(helper_pid_file)});
  std::vector<std::string> paths;
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) paths.push_back(path_to_utf8(clip(name)));
  std::vector<std::string> add = {"add"};
  add.insert(add.end(), paths.begin(), paths.end());
  ASSERT_TRUE(cli(add).ok());

  // With one encode at a time, b.mp4 and c.mp4 must still be pending with no attempts when the
  // program is killed.
  auto run = start_run({"--parallel", "1"});
  const long cli_pid = run->pid();
  // Every state the file goes through is a complete JSON document.
  int reads = 0;
  bool running = false;
  const auto until = std::chrono::steady_clock::now() + 120s;
  // Reads the file while the program is writing it. Each text read must parse, so a save that
  // could be seen half written would fail here. The loop ends when item 1 is saved as running.
  while (!running && std::chrono::steady_clock::now() < until) {
    const std::string text = test::read_file(state_file());
    ASSERT_NO_THROW({
      const json state = json::parse(text);
      running = state.at("items").at(0).at("status") == "running";
    }) << text;
    ++reads;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(running);
  // Give the encode time to start its (held) child, then kill the program outright.
  std::string seen;
  ASSERT_TRUE(read_until(*run, "Now encoding: a.mp4", seen)) << seen;
  // Waits up to 2400 × 50 ms = 120 s for the PID, so that the helper is known to have started
  // before the kill; otherwise its end could not be tested.
  for (int i = 0; i < 2400 && test::read_file(helper_pid_file).empty(); ++i)
    std::this_thread::sleep_for(50ms);
  ::kill(static_cast<pid_t>(cli_pid), SIGKILL);
  // Collects the killed child, so that it is not left as a zombie under the PID checked next.
  run->wait();
  EXPECT_FALSE(process_is_alive(cli_pid));
  // The encoder's own helper (a grandchild of the program) dies with the program too.
  const long helper = std::stol(test::read_file(helper_pid_file));
  // The test cannot wait() for a grandchild, so it polls for up to 600 × 50 ms = 30 s.
  for (int i = 0; i < 600 && process_is_alive(helper); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(process_is_alive(helper));
  // The killed encode's hidden partial file is left beside the output for now.
  const fs::path out_folder = work / "src_converted";
  // Lists the names in the output folder that begin with a dot. With the error code passed, a
  // folder that does not exist gives an empty list instead of an exception.
  auto hidden_files = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out_folder, ec))
      if (path_to_utf8(e.path().filename())[0] == '.') names.push_back(path_to_utf8(e.path()));
    return names;
  };
  EXPECT_EQ(hidden_files().size(), 1u);

  // The saved file still says "running"; any reader sees the item failed.
  EXPECT_EQ(json::parse(test::read_file(state_file())).at("items").at(0).at("status"), "running");
  // Listing shows the interrupted item as failed without saving that: the force-run below still
  // finds one in-progress item to mark.
  json items = list();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].at("status"), "failed");
  EXPECT_EQ(items[0].at("last_error"), std::string(INTERRUPTED_ERROR));
  EXPECT_EQ(items[0].at("attempts"), 1);
  for (int i : {1, 2}) {
    EXPECT_EQ(items[i].at("status"), "pending");
    EXPECT_EQ(items[i].at("attempts"), 0);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i].at("src_path"), paths[i]);

  // A program that takes the queue over restores it so, and keeps it (the lock died with the
  // killed program).
  const ProcessResult restored = cli({"force-run", "99"});
  EXPECT_NE(
      restored.error_output.find("⚠️ Marked 1 in-progress item(s) as failed after restart."),
      std::string::npos)
      << restored.error_output;
  // ... and removes what the killed run left, since its writer is gone.
  EXPECT_TRUE(hidden_files().empty());
  EXPECT_NE(restored.error_output.find("🧹 Removed 1 leftover file(s)"), std::string::npos);
  const auto saved = QueueStateFile::read_queue_state(state_file());
  ASSERT_EQ(saved.items.size(), 3u);
  EXPECT_EQ(saved.items[0].status, ItemStatus::Failed);
  // Now the file itself says "failed"; before the takeover the same check on the raw text gave
  // "running".
  EXPECT_EQ(json::parse(test::read_file(state_file())).at("items").at(0).at("status"), "failed");
  ASSERT_TRUE(cli({"retry-failed"}).ok());
  EXPECT_EQ(list()[0].at("status"), "pending");
  // Shows that the polling loop really read and parsed the file at least once.
  EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace trevana
