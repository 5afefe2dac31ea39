/*
 * Runs the suffix-stripping cleanup on small trees in a temporary folder and compares the names
 * left on disk, the returned counts and the logged lines with exact expectations. The naming rules
 * are checked on plain strings first, then the file and folder passes are called directly, then
 * through the manual command with its folder dialog, and last through the command-line program as
 * a child process. Log lines pass from the activity log through the UI task queue to the recording
 * host, so the queue has to be processed before the host's lists are read.
 */
#include "views/cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/activity_log.h"
#include "app/process.h"
#include "app/ui_tasks.h"
#include "engine/settings.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Declaration order matters here: the queue takes the host's address and the log takes both, so
// the host must be constructed before them and destroyed after them.
struct CleanupFixture : ::testing::Test {
  test::TempDir dir{"trevana_cleanup"};
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};

  // Every file and folder below the root, relative, sorted; files with their content.
  std::vector<std::string> tree() {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      std::string line = fs::relative(entry.path(), dir.path()).generic_string();
      // The content goes into the entry so that a file replaced by another of the same name shows
      // up as a difference, not just a changed set of names.
      if (entry.is_regular_file()) line += " = " + read_file(entry.path());
      entries.push_back(line + (entry.is_directory() ? "/" : ""));
    }
    // Directory iteration has no specified order, so without the sort the comparisons would depend
    // on the file system.
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  // Runs the pending UI tasks first, since a logged line reaches the host through them. The result
  // is a copy of what has gathered since the list was last cleared.
  std::vector<std::string> status() {
    ui.process_ui_tasks();
    return host.status_lines;
  }
  std::vector<std::string> debug() {
    ui.process_ui_tasks();
    return host.debug_lines;
  }
};

TEST(CleanupRulesTest, SuffixListsNamesAndExtensions) {
  // Splitting at the commas gives five pieces; the blanks around names are trimmed and the three
  // pieces that are then empty are dropped.
  EXPECT_EQ(split_cleanup_suffixes(" _converted, ,_x265,, "),
            (std::vector<std::string>{"_converted", "_x265"}));
  EXPECT_EQ(format_suffix_list({"_converted", "_x265"}), "['_converted', '_x265']");
  EXPECT_EQ(format_suffix_list({}), "[]");
  // A name containing an apostrophe is quoted with double quotes instead, so the quoting stays
  // unambiguous.
  EXPECT_EQ(format_suffix_list({"it's"}), "[\"it's\"]");

  using Split = std::pair<std::string, std::string>;
  EXPECT_EQ(split_file_extension("clip_converted.mp4"), (Split{"clip_converted", ".mp4"}));
  EXPECT_EQ(split_file_extension("a.b.c"), (Split{"a.b", ".c"}));
  // A leading dot does not start an extension. The whole name counts as the stem, which lets a
  // suffix at the end of a hidden file's name still be found.
  EXPECT_EQ(split_file_extension(".hidden_converted"), (Split{".hidden_converted", ""}));
  EXPECT_EQ(split_file_extension(".a.mkv"), (Split{".a", ".mkv"}));
  EXPECT_EQ(split_file_extension("noext"), (Split{"noext", ""}));

  EXPECT_EQ(remove_first_suffix("x_b_a", {"_a", "_b"}), "x_b");  // one suffix per run
  // The suffix has to stand at the very end of the stem. The empty optional tells the caller that
  // there is nothing to rename, as opposed to a new name.
  EXPECT_EQ(remove_first_suffix("clip_converted_2", {"_converted"}), std::nullopt);
  EXPECT_EQ(remove_first_suffix("clip_Converted", {"_converted"}), std::nullopt);  // exact case
}

TEST_F(CleanupFixture, FilesFirstThenFoldersDeepestFirstAndNeverTheRoot) {
  // Both the outer and the inner folder carry the suffix. Renaming the outer one first would make
  // the path already collected for the inner one stale.
  fs::create_directories(dir / "Shows_converted" / "Season_converted");
  write_file(dir / "Shows_converted" / "ep1_converted.mkv", "1");
  write_file(dir / "Shows_converted" / "Season_converted" / "ep2_converted.mkv", "2");
  write_file(dir / ".hidden_converted", "h");
  write_file(dir / "x_b_a.mp4", "x");
  write_file(dir / "clip_converted_2.mp4", "c");
  const std::vector<std::string> suffixes = {"_converted", "_a", "_b"};

  // The four are ep1, ep2, the hidden file and x_b_a; clip_converted_2 has the suffix in the
  // middle of its stem and is not counted.
  EXPECT_EQ(clean_filenames(dir.path(), suffixes, logs), 4);
  EXPECT_EQ(clean_folders(dir.path(), suffixes, logs), 2);
  EXPECT_EQ(tree(), (std::vector<std::string>{".hidden = h", "Shows/", "Shows/Season/",
                                              "Shows/Season/ep2.mkv = 2", "Shows/ep1.mkv = 1",
                                              "clip_converted_2.mp4 = c", "x_b.mp4 = x"}));
  const auto lines = status();
  // The old path of the outer folder is still the suffixed one in this line, and other rename
  // lines come before it, so the line is searched for rather than indexed.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "✅ Renamed folder: " + (dir / "Shows_converted").string() + " -> " +
                          (dir / "Shows").string()),
            lines.end());

  // A root whose own name ends with the suffix keeps it.
  const fs::path root = dir / "Root_converted";
  fs::create_directory(root);
  EXPECT_EQ(clean_folders(root, suffixes, logs), 0);
  EXPECT_TRUE(fs::is_directory(root));
}

// Neither a file nor a folder is ever replaced, not even an empty folder (which a plain rename
// would replace without a word).
TEST_F(CleanupFixture, TakenNamesAreLeftAloneWithAFailureLine) {
  write_file(dir / "clip.mp4", "original");
  write_file(dir / "clip_converted.mp4", "converted");
  fs::create_directories(dir / "Shows");
  fs::create_directories(dir / "Shows_converted");
  write_file(dir / "Shows_converted" / "keep.txt", "k");

  // The count covers successful renames, so a taken target adds nothing to it.
  EXPECT_EQ(clean_filenames(dir.path(), {"_converted"}, logs), 0);
  EXPECT_EQ(clean_folders(dir.path(), {"_converted"}, logs), 0);
  EXPECT_EQ(tree(),
            (std::vector<std::string>{"Shows/", "Shows_converted/", "Shows_converted/keep.txt = k",
                                      "clip.mp4 = original", "clip_converted.mp4 = converted"}));
  const auto lines = debug();
  ASSERT_EQ(lines.size(), 2u);
  // Searching backwards from position 0 is a test for "starts with". The text after the colon is
  // the reason for the failure, which is left open because its wording may differ between systems.
  EXPECT_EQ(lines[0].rfind(
                "⚠️ Failed to rename file " + (dir / "clip_converted.mp4").string() + ": ", 0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind(
                "⚠️ Failed to rename folder " + (dir / "Shows_converted").string() + ": ", 0),
            0u)
      << lines[1];
}

TEST_F(CleanupFixture, ManualCleanupAsksForTheFolderAndLogsEachStep) {
  Settings settings;
  write_file(dir / "a_converted.mp4", "a");
  fs::create_directory(dir / "B_x265");

  // Cancelled: nothing else happens.
  run_manual_cleanup(settings, host, logs);
  // No answer has been queued for the folder dialog, and the host reports that as a cancelled
  // choice.
  EXPECT_EQ(host.folder_titles, std::vector<std::string>{"Select folder to clean"});
  EXPECT_EQ(status(), std::vector<std::string>{"⚠️ Cleanup cancelled: no folder selected."});

  // Neither option on: only the completion line, which says what to turn on.
  host.status_lines.clear();
  host.folder_answers.push_back(dir.path().string());
  run_manual_cleanup(settings, host, logs);
  EXPECT_EQ(status(), std::vector<std::string>{
                          "✅ Manual cleanup complete: nothing to do (turn on renaming of file "
                          "names or folder names first)."});

  // Only the status list is emptied between the runs. The feedback list keeps growing, which is
  // why the last check expects one line from each of the three runs.
  host.status_lines.clear();
  settings.at("cleanup_rename_files").set(true);
  settings.at("cleanup_rename_folders").set(true);
  // File and folder suffixes are separate settings. Only the folder list is changed here, so the
  // file pass still reports its default of '_converted'.
  settings.at("cleanup_folder_suffix_input").set(std::string("_x265, _converted"));
  host.folder_answers.push_back(dir.path().string());
  run_manual_cleanup(settings, host, logs);
  EXPECT_EQ(status(),
            (std::vector<std::string>{
                "🧽 Cleaning filenames using suffixes: ['_converted']",
                "✅ Renamed file: " + (dir / "a_converted.mp4").string() + " -> " +
                    (dir / "a.mp4").string(),
                "🧽 Cleaning folder names using suffixes: ['_x265', '_converted']",
                "✅ Renamed folder: " + (dir / "B_x265").string() + " -> " + (dir / "B").string(),
                "✅ Manual cleanup complete: 1 file and 1 folder renamed."}));
  // The cancel and the completion lines answered the button: they are feedback, shown where the
  // person looks.
  ui.process_ui_tasks();
  EXPECT_EQ(host.feedback_lines,
            (std::vector<std::string>{
                "⚠️ Cleanup cancelled: no folder selected.",
                "✅ Manual cleanup complete: nothing to do (turn on renaming of file names or "
                "folder names first).",
                "✅ Manual cleanup complete: 1 file and 1 folder renamed."}));
}

TEST_F(CleanupFixture, CommandLineCleansTheGivenFolder) {
  fs::create_directories(dir / "Shows_converted");
  write_file(dir / "Shows_converted" / "ep1_converted.mkv", "1");
  RunOptions options;
  // Keeping the error stream apart lets the checks below look for a message in the stream it
  // belongs to.
  options.process.stderr_mode = StderrMode::Separate;
  options.timeout = std::chrono::seconds(60);
  const test::TempDir config{"trevana_cleanup_cfg"};
  // The child looks for its configuration in an empty folder, so settings saved by the person
  // running the tests cannot change the result.
  options.process.extra_env = {{"XDG_CONFIG_HOME", config.path().string()}};
  const std::string cli = (test::install_dir() / "trevana-cli").string();
  const ProcessResult result =
      run_process({cli, "cleanup", dir.path().string(), "--set", "cleanup_rename_files=true",
                   "--set", "cleanup_rename_folders=true"},
                  options);
  ASSERT_TRUE(result.ok()) << result.start_error << result.error_output;
  // The command line turns on the two renames but names no suffix, so this also relies on the
  // default suffix for files and for folders.
  EXPECT_EQ(tree(), (std::vector<std::string>{"Shows/", "Shows/ep1.mkv = 1"}));
  EXPECT_NE(result.output.find("✅ Manual cleanup complete: 1 file and 1 folder renamed.\n"),
            std::string::npos)
      << result.output;

  const ProcessResult missing = run_process({cli, "cleanup", (dir / "nope").string()}, options);
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.error_output.find("not a folder"), std::string::npos);
  const ProcessResult unknown =
      run_process({cli, "cleanup", dir.path().string(), "--set", "no_such_setting=1"}, options);
  // A setting name the program does not know ends with the same exit code 2 as a missing folder.
  EXPECT_EQ(unknown.exit_code, 2) << unknown.error_output;
}

}  // namespace
}  // namespace trevana
