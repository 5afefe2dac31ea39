// The queue operations: folder walks and skip words, the operation frame, adding with parallel
// probes in order, and the item operations with their messages and saves.
#include "queue/queue_operations.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/plan.h"
#include "engine/settings.h"
#include "queue/queue_fixture.h"

namespace trevana {
namespace {

using namespace std::chrono_literals;
using test::QueueFixture;

// Sorting frees the comparison from the order of the walk, and paths relative to base keep the
// temporary folder's name out of the expected lists.
std::vector<std::string> sorted_names(const std::vector<fs::path>& files, const fs::path& base) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(path_to_utf8(f.lexically_relative(base)));
  std::sort(names.begin(), names.end());
  return names;
}

// Checks the path rules on text alone; none of these folders has to exist.
TEST(QueueOperationsRules, ShouldSkipFolderLooksAtTheWholePath) {
  const std::vector<std::string> words = {"converted", "old stuff"};
  const std::pair<const char*, bool> cases[] = {
      {"/media/shows", false},
      {"/media/shows/Converted", true},
      {"/media/converted/shows", true},  // any component
      {"/media/Old Stuff/x", true},      // user words with blanks, any case
      {"/media/.hidden", true},          // last component hidden
      {"/media/.hidden/shows", false},   // only the last component counts for dots
      {"/media/shows/", false},          // trailing separator
      {"/mnt/d/$RECYCLE.BIN/S-1-5", true},
      {"/mnt/d/System Volume Information", true},
      {"/home/u/.local/share/Trash/.Trash-1000/x", true},
      {"/media/Windows Backup/shows", true},  // a system keyword inside a name
      {"/Users/u/AppData/Local/x", true},
      {"/media/program files backup", true},
  };
  for (const auto& [path, skipped] : cases)
    EXPECT_EQ(should_skip_folder(path, words), skipped) << path;
  // Words are split at commas, trimmed and put in lower case, and blank pieces are dropped.
  // Without the last step an empty word would be contained in any name.
  EXPECT_EQ(split_skip_words(" Sample, ,CONVERTED ,,x "),
            (std::vector<std::string>{"sample", "converted", "x"}));
}

// Each file in the tree but three breaks one rule: a skip word in its name or folder, a hidden or
// system folder, or a name that is not a video's.
TEST(QueueOperationsRules, FolderWalkHonoursSkipWordsSystemAndHiddenFolders) {
  test::TempDir root{"trevana_walk"};
  const fs::path top = root / "library";
  for (const char* file :
       {"show/a.mp4", "show/deeper/f.MKV", "show/sample_b.mp4", "show/notes.txt",
        "show/Converted.mp4", "converted/c.mp4", "show/converted stuff/g.mp4", ".hidden/d.mp4",
        "show/.cache/h.mp4", "Windows Backup/e.mp4", "top.webm"}) {
    fs::create_directories((top / file).parent_path());
    test::write_file(top / file, "x");
  }
  // If the link were followed, show/a.mp4 would be found a second time below "link to show".
  fs::create_directory_symlink(top / "show", top / "link to show");  // never followed
  // The first word list applies to folders, the second to file names. So "converted stuff" is
  // dropped as a folder, while sample_b.mp4 and Converted.mp4 are dropped as files.
  const auto found = collect_folder_videos(top, {"converted"}, {"sample", "converted"});
  EXPECT_EQ(sorted_names(found, top),
            (std::vector<std::string>{"show/a.mp4", "show/deeper/f.MKV", "top.webm"}));
  // A folder's own files come before those of its sub-folders.
  ASSERT_EQ(found.size(), 3u);
  // Checked on the raw result, since sorted_names hides the order of the walk.
  EXPECT_EQ(found[0], top / "top.webm");

  // A chosen folder whose path holds a skip word or a system keyword gives nothing at all.
  EXPECT_TRUE(collect_folder_videos(top / "show", {"show"}, {}).empty());
  fs::create_directories(root / "Windows Backup" / "x");
  test::write_file(root / "Windows Backup" / "x" / "v.mp4", "x");
  // The system keyword counts for the chosen folder itself, even with both word lists empty.
  EXPECT_TRUE(collect_folder_videos(root / "Windows Backup", {}, {}).empty());
  // A missing folder is no error.
  EXPECT_TRUE(collect_folder_videos(root / "missing", {}, {}).empty());
}

// Follows one add from end to end: queue order, the fields of each item, the log, the progress
// displays and the saved file.
TEST_F(QueueFixture, PickFilesAddsVideosInOrderWithProbeAndPlan) {
  // More files than probes run at once, so that they finish out of order.
  std::vector<fs::path> files;
  for (int i = 0; i < 10; ++i) files.push_back(clip("show/e" + std::to_string(i) + ".mp4"));
  const fs::path readme = work / "src" / "show" / "readme.txt";
  test::write_file(readme, "not a video\n");
  // The text file goes in at index 3, among the videos, so the queue has to close the gap and use
  // up no identifier for it.
  files.insert(files.begin() + 3, readme);
  operations().set_probe_parallelism(4);
  // Set before the plan is taken, so that the comparison below covers a changed setting and not
  // just the defaults.
  core->settings.at("quality").set(30LL);
  const auto plan = snapshot_plan(core->settings);
  add(files);

  const auto queued = items();
  ASSERT_EQ(queued.size(), 10u);
  size_t k = 0;
  for (const fs::path& file : files) {
    if (file.extension() == ".txt") continue;
    // k is raised here, so afterwards it equals the expected identifier: the item at index 0 has
    // number 1.
    const QueueItem& i = queued[k++];
    EXPECT_EQ(i.src_path, path_to_utf8(file));
    EXPECT_EQ(i.id, static_cast<long long>(k));
    EXPECT_EQ(i.status, ItemStatus::Pending);
    EXPECT_EQ(i.dest_folder, "");
    // The root is the parent of the folder holding the files: for src/show/e0.mp4 it is src.
    EXPECT_EQ(i.source_root, path_to_utf8(work / "src"));
    EXPECT_EQ(i.plan->to_json(), plan);
    EXPECT_EQ(i.src_info.probe_record().codec, "h264");
    // A missing duration becomes 0.0 and fails the comparison instead of throwing.
    EXPECT_GT(i.src_info.duration().value_or(0.0), 0.5);
  }
  EXPECT_EQ(count_logged("➕ Added 10 of 11 files: 1 not a video (readme.txt)."), 1);
  const auto& shown = host.queue_operation_displays;
  // Must stop the test when too few displays came, because size() - 2 below would wrap around on a
  // shorter list.
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.front().text, "Adding 0/11 files...");
  EXPECT_EQ(shown.front().percent, 0.0);
  EXPECT_FALSE(shown.front().operation_buttons_enabled);
  // Progress counts files dealt with, not files added, so it reaches 11 of 11 although one was
  // refused.
  EXPECT_EQ(shown[shown.size() - 2].text, "Adding files: 11/11");
  EXPECT_EQ(shown.back().text, "Added 10 of 11 files: 1 not a video (readme.txt).");
  EXPECT_EQ(shown.back().percent, 100.0);
  EXPECT_TRUE(shown.back().operation_buttons_enabled);
  EXPECT_FALSE(operations().queue_operation_running());
  // Written once at the end.
  EXPECT_EQ(QueueStateFile::read_queue_state(core->queue_state_path).items.size(), 10u);
}

// One of the four clips is accepted. The others fall to a word in the file name, a word in the
// folder name and a hidden folder.
TEST_F(QueueFixture, BatchFolderAddsTheTreeWithTheChosenFoldersParentAsRoot) {
  clip("library/shows/A/e1.mp4");
  clip("library/shows/A/sample.mp4");
  clip("library/shows/converted/e2.mp4");
  clip("library/shows/.thumbs/e3.mp4");
  // The added slash matters: the parent of "shows/" as a path is "shows" itself, so the separator
  // has to be dropped for the root to come out as library and the report to say "shows".
  ASSERT_TRUE(
      operations().queue_add_folder(path_to_utf8(work / "src" / "library" / "shows") + "/"));
  ASSERT_TRUE(operations().wait_for_operation(120s));
  const auto queued = items();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].src_path, path_to_utf8(work / "src" / "library" / "shows" / "A" / "e1.mp4"));
  EXPECT_EQ(queued[0].source_root, path_to_utf8(work / "src" / "library"));
  // The report says what the walk passed over, and why.
  const std::string report =
      "Added 1 video from shows. Passed over 2 folders (.thumbs: hidden, converted: skip word "
      "\"converted\"), 1 by skip word (A/sample.mp4).";
  // The report reaches the user twice, in the log with a leading sign and in the last display
  // without it.
  EXPECT_EQ(count_logged("➕ " + report), 1);
  const auto& shown = host.queue_operation_displays;
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front().text, "Scanning folder...");
  EXPECT_FALSE(shown.front().percent);  // animated while the tree is walked
  EXPECT_EQ(shown.back().text, report);

  // Nothing found: nothing saved or added, the frame still finishes, and it says why.
  ASSERT_TRUE(operations().queue_add_folder(
      path_to_utf8(work / "src" / "library" / "shows" / "converted")));
  // Choosing a folder that is itself named by a skip word starts an operation all the same, so the
  // reason arrives through the final display and not as a refused call.
  ASSERT_TRUE(operations().wait_for_operation(120s));
  EXPECT_EQ(host.queue_operation_displays.back().text,
            "Found no videos in converted. Passed over 1 folder (converted: skip word "
            "\"converted\").");
}

// What decides is the content, not the extension: a real video named .bin goes in and plain text
// named .mp4 stays out.
TEST_F(QueueFixture, PickedFilesAreAddedWhenFfprobeReadsThemAsVideosWhateverTheirNames) {
  const fs::path good = clip("cam/good.mp4");
  const fs::path odd_name = clip("cam/recording.bin");  // a video under a name nobody expects
  const fs::path text = work / "src" / "cam" / "notavideo.mp4";
  test::write_file(text, "just text\n");
  const fs::path empty = work / "src" / "cam" / "empty.mkv";
  test::write_file(empty, "");
  const fs::path nfo = work / "src" / "cam" / "info.nfo";  // ffprobe draws such text as video
  test::write_file(nfo, "Title: holiday\n");
  const fs::path missing = work / "src" / "cam" / "missing.mp4";
  // Accepted and refused files are mixed so that order can be checked: the queue follows the given
  // order, and so do names within one reason, notavideo.mp4 before info.nfo.
  add({good, text, empty, odd_name, missing, nfo});

  const auto queued = items();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].src_path, path_to_utf8(good));
  EXPECT_EQ(queued[1].src_path, path_to_utf8(odd_name));
  const std::string report =
      "Added 2 of 6 files: 1 not found (missing.mp4), 1 empty (empty.mkv), 2 not videos "
      "(notavideo.mp4, info.nfo).";
  EXPECT_EQ(count_logged("➕ " + report), 1);
  EXPECT_EQ(host.queue_operation_displays.back().text, report);
  ASSERT_TRUE(operations().last_add_report());
  // The four are one missing, one empty and two that are not videos.
  EXPECT_EQ(operations().last_add_report()->refused(), 4u);
}

TEST_F(QueueFixture, AFolderIsAddedInNaturalNameOrderWithoutWhatIsQueuedAlready) {
  for (const char* name : {"ep10.mp4", "ep2.mp4", "Ep1.mkv", "ep2b.mp4"})
    clip("season/" + std::string(name));
  test::write_file(work / "src" / "season" / "notes.txt", "x");
  test::write_file(work / "src" / "season" / "cover.jpg", "x");
  // ep2.mp4 is queued first and alone, so it keeps the top place and the folder add has to
  // recognise it.
  add({work / "src" / "season" / "ep2.mp4"});
  ASSERT_TRUE(operations().queue_add_folder(path_to_utf8(work / "src" / "season")));
  ASSERT_TRUE(operations().wait_for_operation(120s));

  std::vector<std::string> names;
  for (const QueueItem& i : items()) names.push_back(path_to_utf8(fs::path(i.src_path).filename()));
  // Without ep2.mp4 the folder's natural order is Ep1, ep2b, ep10. Plain text order would put ep10
  // before ep2b, because '1' sorts before '2'.
  EXPECT_EQ(names, (std::vector<std::string>{"ep2.mp4", "Ep1.mkv", "ep2b.mp4", "ep10.mp4"}));
  // The four videos of the folder include the one already queued; the two other files are the text
  // and the picture.
  EXPECT_EQ(host.queue_operation_displays.back().text,
            "Added 3 of 4 videos from season: 1 already queued (ep2.mp4). Passed over 2 other "
            "files.");
  // The same order by name alone: digits by their number, letters without regard to case.
  const std::pair<const char*, const char*> ordered[] = {
      {"ep2", "ep10"}, {"Ep1", "ep2"},    {"ep2", "ep2b"}, {"img_009", "IMG_10"},
      {"a", "b"},      {"x1y2", "x1y10"}, {"007", "8"}};
  for (const auto& [first, second] : ordered) {
    // Both directions are checked, so a comparison that called such a pair equal would fail too.
    // "007" comes before "8" because 7 is less than 8.
    EXPECT_TRUE(natural_less(first, second)) << first << " < " << second;
    EXPECT_FALSE(natural_less(second, first)) << second << " < " << first;
  }
  // Sorting needs a strict order, in which a name does not come before itself.
  EXPECT_FALSE(natural_less("same", "same"));
}

TEST_F(QueueFixture, OneBackgroundOperationAtATime) {
  add({clip("a.mp4")});
  // A failed item gives the retry below something to do; otherwise it would be turned down for
  // having no failed items, with another message.
  core->queue.update(1, [](QueueItem& i) { i.status = ItemStatus::Failed; });
  ASSERT_TRUE(operations().queue_add_files({path_to_utf8(clip("b.mp4"))}));
  const auto before = items();
  // Each of these is refused while the add still waits for this thread.
  EXPECT_FALSE(operations().queue_sync_plan_selected({1}));
  EXPECT_FALSE(operations().queue_retry_failed());
  EXPECT_FALSE(operations().queue_add_folder(path_to_utf8(work.path())));
  EXPECT_EQ(count_logged("⚠️ Another queue action is already running."), 3);
  // Still Failed and unchanged, so the refused retry did not touch the item before it was turned
  // down.
  EXPECT_EQ(core->queue.get(1), before.front());
  // Waiting serves the UI tasks the add depends on, which lets the first operation finish
  // undisturbed by the refusals.
  ASSERT_TRUE(operations().wait_for_operation(120s));
  EXPECT_EQ(items().size(), 2u);
}

TEST_F(QueueFixture, RetryFailedResetsEveryFailedItemAndSavesOnce) {
  // With no failed items the call returns false and logs a hint.
  EXPECT_FALSE(operations().queue_retry_failed());
  EXPECT_EQ(count_logged("ℹ️ No failed items to retry."), 1);
  add({clip("a.mp4"), clip("b.mp4"), clip("c.mp4")});
  // Item 2 stays pending, so the reported count must be 2 and not 3.
  for (long long id : {1, 3}) {
    core->queue.update(id, [](QueueItem& i) {
      i.status = ItemStatus::Failed;
      i.attempts = 3;
      i.last_error = "Encode failed";
    });
  }
  ASSERT_TRUE(operations().queue_retry_failed());
  ASSERT_TRUE(operations().wait_for_operation(60s));
  for (long long id : {1, 3}) {
    EXPECT_EQ(item(id).status, ItemStatus::Pending);
    EXPECT_EQ(item(id).attempts, 0);
    EXPECT_FALSE(item(id).last_error);
  }
  EXPECT_EQ(count_logged("🔁 2 failed item(s) marked as pending."), 1);
  EXPECT_EQ(host.queue_operation_displays.back().text, "Retry reset complete: 2 item(s)");
  const auto saved = QueueStateFile::read_queue_state(core->queue_state_path);
  // Index 2 of the saved list is item 3: the reset has to reach the file, not just the list in
  // memory.
  EXPECT_EQ(saved.items[2].status, ItemStatus::Pending);
  EXPECT_EQ(saved.items[2].attempts, 0);
}

TEST_F(QueueFixture, SyncPlanGivesSelectedItemsTheCurrentPlan) {
  add({clip("a.mp4"), clip("b.mp4")});
  EXPECT_FALSE(operations().queue_sync_plan_selected({}));
  // An unknown identifier counts like an empty selection, so the same hint is logged a second
  // time.
  EXPECT_FALSE(operations().queue_sync_plan_selected({99}));
  EXPECT_EQ(count_logged("ℹ️ Select one or more queue items to sync."), 2);
  // Kept to show that item 1, which is not selected, still has its plan after the setting changes.
  const auto old_plan = item(1).plan;
  core->settings.at("quality").set(31LL);
  // The repeated identifier counts once, as the "1 item(s)" in both messages shows.
  ASSERT_TRUE(operations().queue_sync_plan_selected({2, 2}));
  ASSERT_TRUE(operations().wait_for_operation(60s));
  EXPECT_EQ(item(1).plan, old_plan);
  // The quality setting arrives in the plan as crf.
  EXPECT_EQ(item(2).plan->crf, 31);
  EXPECT_EQ(count_logged("🔄 Plan synced to 1 item(s)."), 1);
  EXPECT_EQ(host.queue_operation_displays.back().text, "Plan sync complete: 1 item(s)");
  EXPECT_EQ(QueueStateFile::read_queue_state(core->queue_state_path).items[1].plan->crf, 31);
}

TEST_F(QueueFixture, ForceRunRemoveMoveClearAndSelectAll) {
  add({clip("a.mp4"), clip("b.mp4"), clip("c.mp4"), clip("d.mp4")});
  // The states are written straight into the queue, as no runner is started in this test: 1 done,
  // 2 running, 3 failed and 4 pending.
  core->queue.update(1, [](QueueItem& i) {
    i.status = ItemStatus::Done;
    i.attempts = 2;
  });
  core->queue.update(2, [](QueueItem& i) { i.status = ItemStatus::Running; });
  core->queue.update(3, [](QueueItem& i) {
    i.status = ItemStatus::Failed;
    i.last_error = "x";
  });

  operations().queue_force_run_selected({});
  EXPECT_EQ(count_logged("ℹ️ Select one or more queue items to force run."), 1);
  // The running item is skipped, so three identifiers give "2 item(s)" in the message.
  operations().queue_force_run_selected({3, 2, 1});
  EXPECT_EQ(item(1).status, ItemStatus::Pending);
  // Forcing a run keeps the attempt count; the mark on the item, not a reset, is what allows the
  // extra attempt.
  EXPECT_EQ(item(1).attempts, 2);
  EXPECT_TRUE(item(1).force_run_once);
  EXPECT_EQ(item(2).status, ItemStatus::Running);  // left alone
  EXPECT_FALSE(item(2).force_run_once);
  EXPECT_FALSE(item(3).last_error);
  EXPECT_EQ(count_logged("⚡ 2 item(s) queued for one forced attempt. Press Start if the queue is "
                         "not running."),
            1);
  // Flushing first makes sure that a save still waiting is in the file before it is read.
  core->state_file->flush();
  EXPECT_TRUE(QueueStateFile::read_queue_state(core->queue_state_path).items[0].force_run_once);

  // ids reads the list in memory and saved_ids the list on disk, so a change can be checked in
  // both places.
  auto ids = [&] {
    std::vector<long long> out;
    for (const auto& i : items()) out.push_back(i.id);
    return out;
  };
  auto saved_ids = [&] {
    core->state_file->flush();
    std::vector<long long> out;
    for (const auto& i : QueueStateFile::read_queue_state(core->queue_state_path).items)
      out.push_back(i.id);
    return out;
  };
  operations().queue_move_down({1, 2});
  // Items 1 and 2 move as a block below 3, so 1, 2, 3, 4 becomes 3, 1, 2, 4.
  EXPECT_EQ(ids(), (std::vector<long long>{3, 1, 2, 4}));
  operations().queue_move_up({4});
  // Item 4 passes item 2, its neighbour above.
  EXPECT_EQ(ids(), (std::vector<long long>{3, 1, 4, 2}));
  operations().queue_move_up({});
  // The empty selection changed nothing, and the file holds the order left by the earlier moves.
  EXPECT_EQ(saved_ids(), (std::vector<long long>{3, 1, 4, 2}));
  // One queued item goes without a question; more, and Clear Queue, ask the host first.
  operations().queue_remove_selected({4, 77});
  // The unknown 77 is not counted, so this was a removal of one item and no dialog came up.
  EXPECT_EQ(saved_ids(), (std::vector<long long>{3, 1, 2}));
  EXPECT_TRUE(host.dialogs.empty());
  // The answers are used in order: the first removal is declined and leaves the list as it was,
  // the second is accepted.
  host.answers = {false, true};
  operations().queue_remove_selected({3, 1});
  EXPECT_EQ(ids(), (std::vector<long long>{3, 1, 2}));
  operations().queue_remove_selected({3, 1});
  EXPECT_EQ(saved_ids(), (std::vector<long long>{2}));
  host.answers = {false, true};
  operations().queue_clear();
  EXPECT_EQ(ids(), (std::vector<long long>{2}));
  operations().queue_clear();
  EXPECT_TRUE(items().empty());
  EXPECT_TRUE(saved_ids().empty());
  EXPECT_EQ(count_logged("🧼 Queue cleared."), 1);
  // Two removals and two clears asked, so index 0 is the first removal and index 2 the first
  // clear.
  ASSERT_EQ(host.dialogs.size(), 4u);
  EXPECT_EQ(host.dialogs[0].title, "Remove Items");
  EXPECT_EQ(host.dialogs[0].message, "Remove 2 items from the queue?");
  EXPECT_EQ(host.dialogs[2].title, "Clear Queue");
  // Item 2 is still "running": the question says what becomes of it.
  EXPECT_EQ(host.dialogs[2].message,
            "Remove the one item from the queue? The running encode finishes on its own.");
  operations().queue_clear();  // an empty queue: nothing to ask
  EXPECT_EQ(host.dialogs.size(), 4u);

  // A count of zero logs nothing, while 1234 is shown with a thousands separator.
  operations().queue_select_all(0);
  operations().queue_select_all(1234);
  EXPECT_EQ(count_logged("✅ Selected all 1,234 visible queue item(s)."), 1);
  EXPECT_FALSE(logged_containing("Selected all 0"));
}

}  // namespace
}  // namespace trevana
