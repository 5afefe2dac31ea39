// The queue with output verification and the two delete options, on real encodes: the item records
// what the check found, the history says it, and sources go to the trash (a home trash in a
// temporary XDG_DATA_HOME) only after verified outputs.
#include <gtest/gtest.h>

#include "app/trash_freedesktop.h"
#include "engine/output_verification.h"
#include "queue/item_verification.h"
#include "queue/queue_fixture.h"

namespace trevana::test {
namespace {

class VerifiedOutputsTest : public QueueFixture {
 public:
  using QueueFixture::config;
  using QueueFixture::core;
  using QueueFixture::work;

  TempDir install{"trevana_verify_install"};
  fs::path data;  // XDG_DATA_HOME: the home trash is data/Trash

  // The installation folder's ffmpeg is the stand-in that can lose a stream (TREVANA_VERIFY_DROP).
  fs::path install_folder() override {
    fs::create_symlink(ffprobe_path(), install / "ffprobe");
    fs::copy_file(tools_dir() / "verify_ffmpeg_standin.sh", install / "ffmpeg");
    ::setenv("TREVANA_REAL_FFMPEG", ffmpeg_path().c_str(), 1);
    data = work / "data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    return install.path();
  }
  void TearDown() override {
    QueueFixture::TearDown();
    for (const char* name : {"TREVANA_VERIFY_DROP", "TREVANA_VERIFY_SECONDS",
                             "TREVANA_VERIFY_DAMAGE", "XDG_DATA_HOME"})
      ::unsetenv(name);
  }

  // A clip of this many seconds (160x120) at work/src/relative.
  fs::path long_clip(const std::string& relative, double seconds) {
    const fs::path path = work / "src" / path_from_utf8(relative);
    fs::create_directories(path.parent_path());
    fs::copy_file(media::sdr_h264_aac(160, 120, seconds), path,
                  fs::copy_options::overwrite_existing);
    return path;
  }

  fs::path trashed(const std::string& name) const { return data / "Trash" / "files" / name; }

  void set(const std::string& name, bool value) { core->settings.at(name).set(value); }

  std::string history_text() const { return host.history; }
};

TEST_F(VerifiedOutputsTest, AVerifiedOutputSendsItsSourceToTheTrash) {
  set("delete_input_file", true);
  const fs::path src = clip("show/a.mp4");
  add({src});
  run_to_end();

  const QueueItem done = items().at(0);
  EXPECT_EQ(done.status, ItemStatus::Done);
  EXPECT_EQ(done.verification, "verified");
  EXPECT_EQ(done.proof, "proven");
  EXPECT_TRUE(is_verified_done(done));
  EXPECT_EQ(count_logged(SourceCleanup::start_notice(true, false)), 1);
  EXPECT_EQ(
      count_logged("🔎 Proving the output of a.mp4 whole before its source may go to the trash..."),
      1);
  EXPECT_TRUE(logged_containing("✅ Output of a.mp4 proven whole: "));
  EXPECT_TRUE(logged_containing(" of 25 frames, decoded in full"));
  EXPECT_EQ(count_logged("🗑️ Source moved to the trash: " + path_to_utf8(src)), 1);
  EXPECT_FALSE(fs::exists(src));
  ASSERT_TRUE(fs::exists(trashed("a.mp4")));
  EXPECT_EQ(read_file(data / "Trash" / "info" / "a.mp4.trashinfo")
                .rfind("[Trash Info]\nPath=" +
                           FreedesktopTrash::escape_path(
                               path_to_utf8(fs::canonical(src.parent_path()) / "a.mp4")) +
                           "\nDeletionDate=",
                       0),
            0u);
  EXPECT_TRUE(fs::exists(*done.output_path));
  EXPECT_NE(history_text().find("  Verification: verified\n"), std::string::npos) << history_text();
}

TEST_F(VerifiedOutputsTest, AnOutputThatLostItsAudioIsNotVerifiedAndItsSourceStays) {
  set("delete_input_file", true);
  ::setenv("TREVANA_VERIFY_DROP", "audio", 1);
  const fs::path src = clip("show/a.mp4");
  add({src});
  run_to_end();

  const QueueItem done = items().at(0);
  EXPECT_EQ(done.status, ItemStatus::Done);  // verification reports, it never fails the encode
  const std::string reason = "not verified: 0 audio track(s) instead of 1";
  EXPECT_EQ(done.verification, reason);
  EXPECT_EQ(verification_mark(done), "⚠️ not verified");
  EXPECT_EQ(verification_section(done),
            (std::vector<std::string>{"Verification:", "  result     = not verified",
                                      "  reason     = 0 audio track(s) instead of 1"}));
  EXPECT_EQ(count_logged("⚠️ Output of a.mp4 " + reason), 1);
  EXPECT_EQ(
      count_logged("⚠️ Source kept because its output was not verified: " + path_to_utf8(src)),
      1);
  EXPECT_TRUE(fs::exists(src));
  EXPECT_FALSE(fs::exists(data / "Trash" / "files"));
  EXPECT_NE(history_text().find("  Verification: " + reason + "\n"), std::string::npos);

  // The rebuild of the history shows it as well.
  core->history->restore_queue_history_and_stats();
  EXPECT_NE(history_text().find("  Verification: " + reason + "\n"), std::string::npos);
}

// Outputs that pass the duration check and the verification but are not whole: their sources
// stay, and the item, the Status Log and the details say why.
struct UnprovenCase {
  const char* name;
  const char* option;                                       // the delete option that is on
  double seconds;                                           // of the source
  std::vector<std::pair<const char*, const char*>> faults;  // environment of the stand-in
  bool full_decode;
  std::string proof;  // what the item records; ends with "…" when only its start is fixed
};

class UnprovenOutputTest : public VerifiedOutputsTest,
                           public ::testing::WithParamInterface<UnprovenCase> {};

TEST_P(UnprovenOutputTest, KeepsItsSource) {
  const UnprovenCase& c = GetParam();
  set(c.option, true);
  set("verify_full_decode", c.full_decode);
  for (const auto& [name, value] : c.faults) ::setenv(name, value, 1);
  const fs::path src = long_clip("show/a.mp4", c.seconds);
  add({src});
  run_to_end();

  const QueueItem done = items().at(0);
  EXPECT_EQ(done.status, ItemStatus::Done);
  EXPECT_EQ(done.verification, "verified");  // the ends decode, the duration is close enough
  ASSERT_TRUE(done.proof);
  std::string expected = c.proof;
  const bool prefix = expected.size() >= 3 && expected.compare(expected.size() - 3, 3, "…") == 0;
  if (prefix) expected.resize(expected.size() - 3);
  if (prefix) {
    EXPECT_EQ(done.proof->rfind(expected, 0), 0u) << *done.proof;
  } else {
    EXPECT_EQ(*done.proof, expected);
  }
  EXPECT_EQ(verification_mark(done), "⚠️ not proven");
  EXPECT_EQ(verification_section(done).back(), "  proof      = " + *done.proof);
  EXPECT_EQ(count_logged("⚠️ Output of a.mp4 " + *done.proof), 1);
  EXPECT_TRUE(fs::exists(src));
  EXPECT_FALSE(fs::exists(data / "Trash" / "files"));
  const std::string why = done.proof->substr(std::string("not proven: ").size());
  if (std::string(c.option) == "delete_input_file") {
    EXPECT_EQ(count_logged("⚠️ Source kept because its output was not proven whole: " +
                           path_to_utf8(src) + " (" + why + ")"),
              1);
  } else {
    EXPECT_EQ(count_logged(
                  "⚠️ Source folder kept: " + path_to_utf8(fs::canonical(src.parent_path())) +
                  " (a.mp4 is not done with an output proven whole)"),
              1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnprovenOutputTest,
    ::testing::Values(
        // 1.92 s of 2: within the duration check's tolerance and within a second, 2 frames short.
        UnprovenCase{"FourPercentShort",
                     "delete_input_file",
                     2.0,
                     {{"TREVANA_VERIFY_SECONDS", "1.92"}},
                     true,
                     "not proven: the output has 48 video frames, 50 planned (±1)"},
        // The middle of 12 seconds lies between the two seconds the verification decodes at each
        // end.
        UnprovenCase{"DamagedInTheMiddle",
                     "delete_original",
                     12.0,
                     {{"TREVANA_VERIFY_DAMAGE", "1"}},
                     true,
                     "not proven: the output does not decode in full: …"}),
    [](const ::testing::TestParamInfo<UnprovenCase>& info) { return info.param.name; });

// Without the full decode the counts alone prove an output: the damage goes unseen.
TEST_F(VerifiedOutputsTest, TheFullDecodeCanBeTurnedOff) {
  set("delete_input_file", true);
  set("verify_full_decode", false);
  ::setenv("TREVANA_VERIFY_DAMAGE", "1", 1);
  const fs::path src = long_clip("show/a.mp4", 12.0);
  add({src});
  run_to_end();
  EXPECT_EQ(items().at(0).proof, "proven");
  EXPECT_FALSE(logged_containing("decoded in full"));
  EXPECT_FALSE(fs::exists(src));
}

TEST_F(VerifiedOutputsTest, NoTrashThatCanTakeTheSourceKeepsIt) {
  write_file(work / "plain file", "");
  ::setenv("XDG_DATA_HOME", (work / "plain file" / "data").c_str(), 1);
  set("delete_input_file", true);
  const fs::path src = clip("show/a.mp4");
  add({src});
  run_to_end();

  EXPECT_EQ(items().at(0).verification, "verified");
  EXPECT_TRUE(fs::exists(src));
  EXPECT_TRUE(logged_containing("⚠️ Source kept, no trash could take it: " + path_to_utf8(src) +
                                " (the trash cannot be used: cannot create"));
}

// While the queue on disk is older than the queue shown (its last save failed), neither option
// moves anything: after a crash the file would still list the item as waiting for its source.
TEST_F(VerifiedOutputsTest, NothingGoesToTheTrashWhileTheQueueCannotBeSaved) {
  set("delete_input_file", true);
  set("delete_original", true);
  const fs::path src = clip("show/a.mp4");
  add({src});
  core->state_file->flush();
  // From here on every save fails: a folder holds the state file's name.
  fs::remove(core->queue_state_path);
  fs::create_directories(core->queue_state_path / "taken");
  run_to_end();

  EXPECT_EQ(items().at(0).verification, "verified");
  EXPECT_TRUE(core->state_file->last_save_error());
  EXPECT_TRUE(fs::exists(src));
  EXPECT_EQ(count_logged("⚠️ Source kept because the queue state could not be saved: " +
                         path_to_utf8(src)),
            1);
  EXPECT_TRUE(logged_containing("⚠️ Source folder kept: "));
  EXPECT_TRUE(logged_containing("(the queue state could not be saved)"));
  EXPECT_FALSE(fs::exists(trashed("a.mp4")));
  EXPECT_FALSE(fs::exists(trashed("show")));
}

// delete_original: the folder of the sources goes only when every file from it is done with a
// verified output, it holds no other video, and no output lands in it.
struct FolderCase {
  const char* name;
  std::function<void(VerifiedOutputsTest&)> arrange;  // after the clips, before the add
  std::string kept_because;                           // empty: the folder goes to the trash
};

class SourceFolderTest : public VerifiedOutputsTest,
                         public ::testing::WithParamInterface<FolderCase> {};

TEST_P(SourceFolderTest, GoesOnlyWhenNothingElseNeedsIt) {
  const FolderCase& c = GetParam();
  const fs::path folder = work / "src" / "show";
  const std::string show = path_to_utf8(fs::canonical(work.path()) / "src" / "show");
  set("delete_original", true);
  std::vector<fs::path> files = {clip("show/a.mp4"), clip("show/b.mp4")};
  c.arrange(*this);
  if (fs::exists(folder / "broken.mp4")) files.push_back(folder / "broken.mp4");
  add(files);
  // Queued as the video it was, then spoilt: its encode fails.
  if (fs::exists(folder / "broken.mp4"))
    fs::copy_file(media::not_media(), folder / "broken.mp4", fs::copy_options::overwrite_existing);
  run_to_end();
  if (c.kept_because.empty()) {
    EXPECT_EQ(count_logged("🗑️ Source folder moved to the trash: " + show), 1);
    EXPECT_TRUE(fs::exists(trashed("show") / "a.mp4"));
    EXPECT_TRUE(fs::exists(trashed("show") / "b.mp4"));
    EXPECT_FALSE(fs::exists(folder));
  } else {
    std::string reason = c.kept_because;
    if (const size_t at = reason.find("{show}"); at != std::string::npos)
      reason.replace(at, 6, show);
    EXPECT_EQ(count_logged("⚠️ Source folder kept: " + show + " (" + reason + ")"), 1)
        << ::testing::PrintToString(host.status_lines);
    EXPECT_TRUE(fs::exists(folder / "a.mp4"));
    EXPECT_FALSE(fs::exists(trashed("show")));
  }
}

// "{show}" in a reason stands for the folder's real path, known only inside the test.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceFolderTest,
    ::testing::Values(
        FolderCase{"AllVerified", [](VerifiedOutputsTest&) {}, ""},
        FolderCase{"AnotherVideoFile",
                   [](VerifiedOutputsTest& t) {
                     write_file(t.work / "src" / "show" / "bonus" / "extra.mkv", "not queued");
                   },
                   "it holds another video file: bonus/extra.mkv"},
        FolderCase{"OutputsBesideTheSources",
                   [](VerifiedOutputsTest& t) {
                     t.set("append_folder", false);
                     t.core->settings.at("output_format").set(std::string("mkv"));
                   },
                   "it holds the output {show}/a.mkv"},
        FolderCase{
            "DefaultOutputFolderInside",
            [](VerifiedOutputsTest& t) {
              fs::create_directories(t.work / "src" / "show" / "out");
              t.core->settings.at("dest_folder").set(path_to_utf8(t.work / "src" / "show" / "out"));
            },
            "it holds the default output folder {show}/out"},
        FolderCase{"OnlyCompanions",
                   [](VerifiedOutputsTest& t) {
                     for (const char* name : {"a.en.srt", "b.nfo", "a-poster.jpg", "fanart.jpg"})
                       write_file(t.work / "src" / "show" / name, "x");
                   },
                   ""},
        FolderCase{
            "APdf",
            [](VerifiedOutputsTest& t) { write_file(t.work / "src" / "show" / "manual.pdf", "x"); },
            "it holds another file: manual.pdf"},
        // Where the user's Downloads are, as user-dirs.dirs says.
        FolderCase{"TheDownloadsFolder",
                   [](VerifiedOutputsTest& t) {
                     write_file(t.work / "src" / "show" / "manual.pdf", "x");
                     write_file(t.work / "src" / "show" / "setup.exe", "x");
                     write_file(
                         t.config / "user-dirs.dirs",
                         "XDG_DOWNLOAD_DIR=\"" + path_to_utf8(t.work / "src" / "show") + "\"\n");
                   },
                   "it is the user's Downloads folder"},
        FolderCase{"AFileThatFailed",
                   [](VerifiedOutputsTest& t) {
                     fs::copy_file(media::sdr_h264_aac(320, 240, 1.0),
                                   t.work / "src" / "show" / "broken.mp4");
                     t.core->settings.at("max_retries").set(0LL);
                   },
                   "broken.mp4 is not done with a verified output"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

// A source reached through a link: the folder holding the link goes, the target's folder with
// the user's other files stays.
TEST_F(VerifiedOutputsTest, ALinkedSourceTakesTheLinksFolder) {
  set("delete_original", true);
  const fs::path camera = work / "camera";
  fs::create_directories(camera);
  fs::copy_file(media::sdr_h264_aac(320, 240, 1.0), camera / "clip.mp4");
  write_file(camera / "notes.txt", "the user's");
  const fs::path show = work / "src" / "show";
  fs::create_directories(show);
  fs::create_symlink(camera / "clip.mp4", show / "clip.mp4");
  add({show / "clip.mp4"});
  run_to_end();

  EXPECT_EQ(items().at(0).proof, "proven");
  EXPECT_EQ(count_logged("🗑️ Source folder moved to the trash: " +
                         path_to_utf8(fs::canonical(work.path()) / "src" / "show")),
            1);
  EXPECT_TRUE(fs::is_symlink(trashed("show") / "clip.mp4"));
  EXPECT_TRUE(fs::exists(camera / "clip.mp4"));
  EXPECT_TRUE(fs::exists(camera / "notes.txt"));
}

}  // namespace
}  // namespace trevana::test
