// The built Trevana_Updater, run as its own process from a copy of the installation folder,
// updating that folder from a package built from it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "app/process.h"
#include "support/test_env.h"
#include "updater_harness.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using test::HttpsTestServer;
using trevana::test::read_file;
using trevana::test::TempDir;
using trevana::test::write_file;

ino_t inode_of(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_ino;
}

void append(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
}

// The updater run against `server`, trusting the test authority, with its temporary area in
// `temp`; its output goes nowhere.
trevana::ProcessOptions updater_options(const HttpsTestServer& server, const fs::path& temp) {
  trevana::ProcessOptions options;
  options.capture_stdout = false;
  options.extra_env = {{"QT_QPA_PLATFORM", "offscreen"},
                       {"TREVANA_VENDOR_BASE_URL", server.url("")},
                       {"TREVANA_CA_BUNDLE", trevana::test::test_certificates().ca_pem.string()},
                       {"TMPDIR", temp.string()}};
  return options;
}

bool log_has(const fs::path& log, const std::string& message) {
  const auto messages = test::log_messages(log);
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

TEST(UpdaterProgram, UpdatesACopyOfTheInstallationWithoutTouchingItsOwnFile) {
  TempDir dir{"trevana_updater_program"};
  const fs::path installed = dir / "trevana";
  fs::copy(trevana::test::install_dir(), installed,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove(installed / "trevana_update.log");
  ASSERT_TRUE(fs::is_regular_file(installed / "Trevana_Updater"));
  ASSERT_TRUE(fs::is_regular_file(installed / "Trevana_Updater_next"));

  // The release: the same folder with the links resolved, new builds of the programs (marked by
  // bytes at their end) and a new version.
  const fs::path payload = dir / "release";
  fs::copy(installed, payload, fs::copy_options::recursive);
  for (const char* name : {"Trevana", "Trevana_Updater", "Trevana_Updater_next"})
    append(payload / name, "\nnew build");
  write_file(payload / "current_version.txt", "1.2.0\n");
  const fs::path package = dir / "Trevana_Linux64_1.2.0.zip";
  test::make_package(payload, package);

  const std::string running_before = read_file(installed / "Trevana_Updater");
  const ino_t running_inode = inode_of(installed / "Trevana_Updater");
  HttpsTestServer server(test::update_routes("1.2.0", package), std::chrono::seconds(300));
  auto updater = trevana::ChildProcess::start(
      {(installed / "Trevana_Updater").string(), "--app-dir", installed.string()},
      updater_options(server, dir.path()));

  // After success the window stays open until the user closes it: the test watches the log.
  const fs::path log = installed / "trevana_update.log";
  bool done = false;
  for (int i = 0; i < 1200 && !done; ++i) {
    const auto messages = test::log_messages(log);
    done = log_has(log, "Update to 1.2.0 completed successfully.") ||
           (!messages.empty() && messages.back().rfind("ERROR: ", 0) == 0);
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  updater->kill();
  updater->wait();
  ASSERT_TRUE(log_has(log, "Update to 1.2.0 completed successfully.")) << read_file(log);

  EXPECT_EQ(read_file(installed / "Trevana_Updater"), running_before);
  EXPECT_EQ(inode_of(installed / "Trevana_Updater"), running_inode);
  EXPECT_EQ(read_file(installed / "Trevana_Updater_next"),
            read_file(payload / "Trevana_Updater_next"));
  EXPECT_EQ(read_file(installed / "Trevana"), read_file(payload / "Trevana"));
  EXPECT_EQ(read_file(installed / "current_version.txt"), "1.2.0\n");
  // The development folder linked the system's ffmpeg; the release's own copy replaces the link.
  EXPECT_FALSE(fs::is_symlink(installed / "ffmpeg"));
  for (const char* name : {"Trevana", "Trevana_Updater_next", "ffmpeg", "ffprobe", "ffplay"}) {
    const fs::perms p = fs::status(installed / name).permissions();
    EXPECT_NE(p & fs::perms::others_exec, fs::perms::none) << name;
  }
  for (const auto& item : fs::recursive_directory_iterator(installed))
    EXPECT_NE(item.path().extension(), ".update-new") << item.path();
}

// Started from a terminal that goes away (here: its output is a pipe nobody reads), the updater
// neither dies of SIGPIPE at its first line nor stops half-way: it installs to the end.
TEST(UpdaterProgram, KeepsInstallingWhenItsOutputIsClosed) {
  TempDir dir{"trevana_updater_closed_output"};
  const fs::path installed = dir / "trevana";
  test::write_installation(installed, "1.1.6", "old");
  fs::copy_file(trevana::test::install_dir() / "Trevana_Updater", installed / "Trevana_Updater",
                fs::copy_options::overwrite_existing);
  test::write_installation(dir / "release", "1.2.0", "new");
  const fs::path package = dir / "Trevana_Linux64_1.2.0.zip";
  test::make_package(dir / "release", package);
  HttpsTestServer server(test::update_routes("1.2.0", package), std::chrono::seconds(300));

  // "| true": the reader of the updater's output has gone before its first line.
  auto updater = trevana::ChildProcess::start(
      {"bash", "-c", "set -o pipefail; \"$@\" | true", "bash",
       (installed / "Trevana_Updater").string(), "--app-dir", installed.string()},
      updater_options(server, dir.path()));
  const fs::path log = installed / "trevana_update.log";
  std::optional<int> ended;
  for (int i = 0; i < 1200 && !ended && !log_has(log, "Update to 1.2.0 completed successfully.");
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = updater->poll();
  }
  if (!ended) {
    updater->kill();
    updater->wait();
  }
  EXPECT_FALSE(ended) << "the updater ended with status " << *ended;
  EXPECT_TRUE(log_has(log, "Update to 1.2.0 completed successfully.")) << read_file(log);
  EXPECT_EQ(read_file(installed / "current_version.txt"), "1.2.0\n");
  EXPECT_EQ(read_file(installed / "Trevana"), "new Trevana\n");
}

TEST(UpdaterProgram, UsageErrorsEndTheProgram) {
  const fs::path program = trevana::test::install_dir() / "Trevana_Updater";
  const trevana::ProcessResult bad =
      trevana::run_process({program.string(), "--wait-pid", "twelve"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.output.find("Usage: Trevana_Updater [options]"), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("--wait-pid: invalid integer value: 'twelve'"), std::string::npos)
      << bad.output;
  const trevana::ProcessResult help = trevana::run_process({program.string(), "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("Trevana updater"), std::string::npos);
}

}  // namespace
}  // namespace updater
