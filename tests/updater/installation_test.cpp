// Installing a payload: the shell helper, its output, and the in-process variant.
#include "updater/installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "support/test_env.h"
#include "updater/errors.h"
#include "updater/install_helper.h"
#include "updater_harness.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using trevana::test::read_file;
using trevana::test::TempDir;
using trevana::test::write_file;

// Each execute bit is tested on its own, because masking with all three at once would already be
// non-zero when only the owner may run the file.
bool executable_by_all(const fs::path& file) {
  const fs::perms p = fs::status(file).permissions();
  return (p & fs::perms::owner_exec) != fs::perms::none &&
         (p & fs::perms::group_exec) != fs::perms::none &&
         (p & fs::perms::others_exec) != fs::perms::none;
}

// What one helper run reported, in order of arrival: the parsed progress steps, and the lines
// passed on as log text.
struct Installed {
  std::vector<HelperOutput::Progress> progress;
  std::vector<std::string> logs;
};

// Runs the shell helper to its end and returns what it reported. The callbacks hold references to
// the local `seen`, so they are valid only during this call. An exception from the helper passes
// through to the caller and the record is lost with it; the failure test below relies on that
// throw.
Installed run_helper(const fs::path& payload, const fs::path& app_dir,
                     const fs::path& protected_path, const fs::path& work) {
  Installed seen;
  HelperCallbacks callbacks;
  callbacks.on_progress = [&](const HelperOutput::Progress& p) { seen.progress.push_back(p); };
  callbacks.on_log = [&](const std::string& line) { seen.logs.push_back(line); };
  run_install_helper(payload, app_dir, protected_path, work, callbacks);
  return seen;
}

// Installs 1.2.0 over 1.1.6 with a protected path inside the target folder. The file contents tell
// the releases apart: "old" must survive only in the protected Trevana_Updater, while
// Trevana_Updater_next arrives beside it as an ordinary file.
TEST(InstallHelper, ReplacesFilesKeepsTheRunningUpdaterAndWritesTheVersionLast) {
  TempDir dir;
  const fs::path app_dir = dir / "my apps $HOME `x` \"q\"";  // nothing in a path is run
  const fs::path payload = dir / "payload";
  test::write_installation(app_dir, "1.1.6", "old");
  test::write_installation(payload, "1.2.0", "new");
  fs::create_directories(payload / "plugins" / "deep");
  // The apostrophe tests quoting inside the payload, as the folder name above does for the target.
  // The two new folder levels must be created on the way.
  write_file(payload / "plugins" / "deep" / "it's.txt", "new plugin\n");
  // The installed ffmpeg loses its execute bits, so the check further down passes only if the
  // installation sets them rather than keeping the old file's mode.
  fs::permissions(app_dir / "ffmpeg", fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  // A fixed time instead of the moment of writing, so that equal times after the installation mean
  // the time was carried over and not that both files were written together.
  fs::last_write_time(payload / "icon.png", fs::file_time_type(std::chrono::seconds(1700000000)));
  // A leftover under the temporary name for ffprobe, as an interrupted run could leave it. It must
  // neither stop the installation nor survive it.
  write_file(app_dir / "ffprobe.update-new", "stale");

  const Installed seen = run_helper(payload, app_dir, app_dir / "Trevana_Updater", dir.path());

  EXPECT_EQ(read_file(app_dir / "Trevana"), "new Trevana\n");
  EXPECT_EQ(read_file(app_dir / "Trevana_Updater_next"), "new Trevana_Updater_next\n");
  EXPECT_EQ(read_file(app_dir / "Trevana_Updater"), "old Trevana_Updater\n");
  EXPECT_EQ(read_file(app_dir / "plugins" / "deep" / "it's.txt"), "new plugin\n");
  EXPECT_EQ(read_file(app_dir / "current_version.txt"), "1.2.0\n");
  EXPECT_FALSE(fs::exists(app_dir / "ffprobe.update-new"));
  for (const auto& item : fs::recursive_directory_iterator(app_dir))
    EXPECT_NE(item.path().extension(), ".update-old") << item.path();  // kept only until the end
  EXPECT_EQ(fs::last_write_time(app_dir / "icon.png"), fs::last_write_time(payload / "icon.png"));
  for (const char* name :
       {"Trevana", "Trevana_Updater_next", "ffmpeg", "ffprobe", "hdr_tools/dovi_tool"})
    EXPECT_TRUE(executable_by_all(app_dir / name)) << name;
  EXPECT_FALSE(executable_by_all(app_dir / "icon.png"));

  // Nine files: the eight of the payload installation plus it's.txt. Folders are not counted. This
  // is an ASSERT because the checks below make sense only for a complete list.
  ASSERT_EQ(seen.progress.size(), 9u);
  for (size_t i = 0; i < seen.progress.size(); ++i) {
    // Steps count from 1, so the entry at index 0 has done = 1 and the last has done = 9, equal to
    // the total.
    EXPECT_EQ(seen.progress[i].done, static_cast<long long>(i + 1));
    EXPECT_EQ(seen.progress[i].total, 9);
  }
  auto reported = [&](const std::string& name) {
    return std::any_of(seen.progress.begin(), seen.progress.end(),
                       [&](const auto& p) { return p.name == name; });
  };
  EXPECT_TRUE(reported("current_version.txt (finalized last)"));
  EXPECT_TRUE(reported("hdr_tools/dovi_tool"));
  // The protected updater is reported as a step although its file stays old; otherwise the count
  // would stop short of the total.
  EXPECT_TRUE(reported("Trevana_Updater"));
  // The streamed `front()` is evaluated only when the expectation fails, which is when the list
  // has an entry.
  EXPECT_TRUE(seen.logs.empty()) << seen.logs.front();
}

// Every file and link under `folder` with its content (a link: its target), for comparing a
// folder before and after.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string name = item.path().lexically_relative(folder).string();
    // Links are tested first because `is_directory()` follows them: a link to a folder would
    // otherwise be recorded as a folder, and one to a file by the file's content. Folders get an
    // entry too, so an empty one left behind shows up in a comparison.
    if (item.is_symlink())
      files[name] = "-> " + fs::read_symlink(item.path()).string();
    else if (item.is_directory())
      files[name] = "(folder)";
    else
      files[name] = read_file(item.path());
  }
  return files;
}

// A step that fails part-way through the replacement (here a stale ".update-new" that is a folder
// with something in it, met after most files were replaced) leaves the old release whole: the
// replaced files are back, the added file and folder are gone, and no backup stays behind. Both
// installation variants, the Linux shell helper and the in-process copy.
TEST(Installation, AFailurePartWayLeavesTheOldReleaseWhole) {
  // Each variant gets its own temporary folder, so the second starts from an untouched
  // installation.
  for (const bool helper : {true, false}) {
    TempDir dir;
    const fs::path app_dir = dir / "app", payload = dir / "payload";
    test::write_installation(app_dir, "1.1.6", "old");
    test::write_installation(payload, "1.2.0", "new");
    fs::create_directories(payload / "added" / "deeper");
    write_file(payload / "added" / "deeper" / "file.txt", "new file\n");
    fs::create_symlink("/usr/bin/ffmpeg", app_dir / "ffplay");  // a link is put back as a link
    write_file(payload / "ffplay", "new ffplay\n");
    fs::create_directories(app_dir / "icon.png.update-new" / "inside");
    // Taken after the blocking folder is made, so that folder is part of the state expected
    // afterwards.
    const auto before = snapshot(app_dir);

    std::string error;
    try {
      if (helper)
        run_helper(payload, app_dir, dir / "elsewhere" / "Trevana_Updater", dir.path());
      else
        copy_payload(payload, app_dir, "Trevana_Updater_elsewhere");
    } catch (const std::exception& e) {
      // If nothing is thrown, `error` stays empty and the prefix check below fails.
      error = e.what();
    }
    const std::string expected =
        helper ? "could not remove a stale icon.png.update-new" : "Could not install icon.png: ";
    // `rfind` with position 0 matches only at the start, so this is a prefix test; the text after
    // it may vary.
    EXPECT_EQ(error.rfind(expected, 0), 0u) << "helper: " << helper << ": " << error;
    EXPECT_EQ(snapshot(app_dir), before) << "helper: " << helper;
    EXPECT_TRUE(fs::is_symlink(app_dir / "ffplay")) << "helper: " << helper;
  }
}

// One HelperOutput receives all the lines in order, so the failure text checked after the loop
// depends on the order of the cases. A PROGRESS line with a bad number is logged as it stands; one
// without a name gives neither a step nor a log entry, yet still appears in the failure text.
TEST(InstallHelper, OutputLines) {
  HelperOutput output;
  const struct {
    std::string line;
    std::optional<long long> done;  // a progress step
    std::optional<std::string> log;
  } cases[] = {
      {"PROGRESS\t3\t10\tdir/a b\tc", 3, std::nullopt},  // the name keeps its own tabs
      {"PROGRESS\tx\t10\tname", std::nullopt, "PROGRESS\tx\t10\tname"},
      {"PROGRESS\t3\t10", std::nullopt, std::nullopt},
      {"COMPLETE", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"cp: cannot stat 'x'", std::nullopt, "cp: cannot stat 'x'"},
      {"ERROR\tcould not copy x", std::nullopt, "ERROR: could not copy x"},
  };
  for (const auto& c : cases) {
    const HelperOutput::Action action = output.feed(c.line);
    EXPECT_EQ(action.progress ? std::optional<long long>(action.progress->done) : std::nullopt,
              c.done)
        << c.line;
    EXPECT_EQ(action.log, c.log) << c.line;
  }
  // The text of the ERROR line takes the place of the exit code, followed by the last five
  // non-empty lines.
  EXPECT_EQ(output.failure_text(1),
            "could not copy x: PROGRESS\tx\t10\tname | PROGRESS\t3\t10 | COMPLETE | cp: cannot "
            "stat 'x' | "
            "ERROR\tcould not copy x");

  HelperOutput quiet;
  // Without an ERROR line the exit code leads, and with no lines at all there is no colon after
  // it.
  EXPECT_EQ(quiet.failure_text(2), "installation helper exited with code 2");
  for (int i = 0; i < 30; ++i) quiet.feed("line " + std::to_string(i));
  EXPECT_EQ(
      quiet.failure_text(2),
      "installation helper exited with code 2: line 25 | line 26 | line 27 | line 28 | line 29");
}

// This variant takes a bare file name rather than a full path, so a match is skipped at any depth:
// both the top-level updater and the one in hdr_tools.
TEST(InProcessInstall, SkipsFilesNamedLikeTheRunningUpdater) {
  TempDir dir;
  const fs::path app_dir = dir / "app", payload = dir / "payload";
  test::write_installation(app_dir, "1.1.6", "old");
  test::write_installation(payload, "1.2.0", "new");
  write_file(payload / "hdr_tools" / "Trevana_Updater", "new nested\n");
  std::vector<std::string> names;
  copy_payload(
      payload, app_dir, "Trevana_Updater",
      [&](long long done, long long total, const std::string& name) { names.push_back(name); });
  EXPECT_EQ(read_file(app_dir / "Trevana_Updater"), "old Trevana_Updater\n");
  EXPECT_FALSE(fs::exists(app_dir / "hdr_tools" / "Trevana_Updater"));
  EXPECT_EQ(read_file(app_dir / "Trevana"), "new Trevana\n");
  EXPECT_EQ(read_file(app_dir / "current_version.txt"), "1.2.0\n");
  EXPECT_TRUE(executable_by_all(app_dir / "ffprobe"));
  // Eight files plus the nested one: both skipped files are still reported, as with the helper.
  EXPECT_EQ(names.size(), 9u);
  EXPECT_NE(std::find(names.begin(), names.end(), "current_version.txt (finalized last)"),
            names.end());
}

TEST(Readiness, PayloadFolderAndVersion) {
  TempDir dir;
  fs::create_directories(dir / "extract" / "other");
  fs::create_directories(dir / "extract" / "trevana");
  // The folder named trevana wins over its neighbour; once it is removed, the remaining folder is
  // taken.
  EXPECT_EQ(find_payload_dir(dir / "extract"), dir / "extract" / "trevana");
  fs::remove(dir / "extract" / "trevana");
  EXPECT_EQ(find_payload_dir(dir / "extract"), dir / "extract" / "other");
  fs::create_directories(dir / "empty");
  // A plain file does not count as an app folder.
  write_file(dir / "empty" / "file", "x");
  try {
    find_payload_dir(dir / "empty");
    ADD_FAILURE();
  } catch (const ArchiveError& e) {
    EXPECT_STREQ(e.what(), "Extracted update archive did not contain an app folder.");
  }

  test::write_installation(dir / "payload", "1.3.0", "new");
  fs::create_directories(dir / "app");
  try {
    check_installation_ready(dir / "payload", dir / "app", "1.2.0");
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(),
                 "Package version mismatch: server announced 1.2.0, archive contains 1.3.0");
  }
  // Passes by not throwing, now that the announced version matches the payload's.
  check_installation_ready(dir / "payload", dir / "app", "1.3.0");
  EXPECT_TRUE(fs::is_empty(dir / "app"));  // the write test leaves nothing behind
}

}  // namespace
}  // namespace updater
