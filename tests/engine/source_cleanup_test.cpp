// What happens to sources after their outputs: the rules for a source and for its folder, on real
// folders, with a trash that records what it was given (or refuses it).
#include "engine/source_cleanup.h"

#include <gtest/gtest.h>

#include "app/activity_log.h"
#include "app/host.h"
#include "app/text_util.h"
#include "app/trash.h"
#include "app/ui_tasks.h"
#include "app/user_folders.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Moves items into its own folder, or refuses with a reason.
class FakeTrash : public Trash {
 public:
  explicit FakeTrash(fs::path bin) : bin_(std::move(bin)) { fs::create_directories(bin_); }
  TrashResult move_to_trash(const fs::path& path) override {
    moved.push_back(path);
    if (refuse) return {false, {}, "the volume is read-only"};
    fs::rename(path, bin_ / path.filename());
    return {true, bin_ / path.filename(), {}};
  }
  std::vector<fs::path> moved;
  bool refuse = false;

 private:
  fs::path bin_;
};

class SourceCleanupTest : public ::testing::Test {
 protected:
  TempDir dir{"trevana_cleanup"};
  test::RecordingHost host;
  UiTaskQueue ui;
  ActivityLog logs{ui, host};
  FakeTrash trash{dir / "bin"};
  SourceCleanup cleanup{logs, trash};

  fs::path show() const { return dir / "show"; }

  // A finished source in the show folder.
  CleanupSource done(const std::string& name, bool verified = true) {
    write_file(show() / name, "video");
    CleanupSource s;
    s.src_path = path_to_utf8(show() / name);
    s.settled = true;
    s.verified_done = verified;
    if (verified) s.proof = "proven";
    s.output_path = path_to_utf8(dir / "show_converted" / name);
    s.delete_input_file = true;
    s.delete_original = true;
    return s;
  }

  bool logged(const std::string& line) {
    ui.process_ui_tasks();
    for (const auto& l : host.status_lines)
      if (l == line) return true;
    ADD_FAILURE() << "not logged: " << line;
    return false;
  }
};

TEST_F(SourceCleanupTest, FolderRules) {
  using Kind = FolderVerdict::Kind;
  struct Case {
    const char* name;
    std::function<void(std::vector<CleanupSource>&, std::vector<ProtectedFolder>&)> arrange;
    Kind kind;
    std::string reason;
  };
  const fs::path home = dir / "home";
  const std::string output = path_to_utf8(fs::canonical(dir.path()) / "show" / "out");
  const Case cases[] = {
      {"every source done and verified", [](auto&, auto&) {}, Kind::Trash, ""},
      {"a source still to run", [](auto& s, auto&) { s[1].settled = false; }, Kind::Wait, ""},
      {"a source still to run beside one not verified",
       [](auto& s, auto&) {
         s[0].verified_done = false;
         s[1].settled = false;
       },
       Kind::Wait, ""},
      {"a source not verified", [](auto& s, auto&) { s[1].verified_done = false; }, Kind::Keep,
       "b.mp4 is not done with a verified output"},
      {"another video file",
       [this](auto&, auto&) { write_file(show() / "extras" / "trailer.MOV", "x"); }, Kind::Keep,
       "it holds another video file: extras/trailer.MOV"},
      {"a source not proven whole",
       [](auto& s, auto&) { s[1].proof = "not proven: the output does not decode in full: x"; },
       Kind::Keep, "b.mp4 is not done with an output proven whole"},
      {"a source proven before the proof existed", [](auto& s, auto&) { s[0].proof.reset(); },
       Kind::Keep, "a.mp4 is not done with an output proven whole"},
      {"only companions of the converted videos",
       [this](auto&, auto&) {
         for (const char* name :
              {"a.srt", "a.en.forced.srt", "a.nfo", "a-poster.jpg", "b-fanart.PNG", "b.jpg",
               "folder.jpg", "Fanart2.jpg", "tvshow.nfo", "Subs/b.fr.srt", ".DS_Store", "Thumbs.db",
               "extrafanart/fanart1.jpg"})
           write_file(show() / name, "x");
         fs::create_directories(show() / "empty");
       },
       Kind::Trash, ""},
      // ~/Downloads and the like: what is not a video's companion is the user's.
      {"a PDF", [this](auto&, auto&) { write_file(show() / "manual.pdf", "x"); }, Kind::Keep,
       "it holds another file: manual.pdf"},
      {"a name that only begins like a video's",
       [this](auto&, auto&) { write_file(show() / "b2.srt", "x"); }, Kind::Keep,
       "it holds another file: b2.srt"},
      {"a picture that is no artwork",
       [this](auto&, auto&) { write_file(show() / "holiday" / "beach.jpg", "x"); }, Kind::Keep,
       "it holds another file: holiday/beach.jpg"},
      {"a link to a folder elsewhere",
       [this](auto&, auto&) {
         fs::create_directories(dir / "elsewhere");
         fs::create_directory_symlink(dir / "elsewhere", show() / "notes");
       },
       Kind::Keep, "it holds another file: notes"},
      {"the default output folder",
       [this](auto&, auto& p) {
         p.push_back({show(), "the default output folder"});
       },
       Kind::Keep, "it is the default output folder"},
      {"holds the output folder",
       [this](auto&, auto& p) {
         p.push_back({show() / "out", "the output folder"});
       },
       Kind::Keep, "it holds the output folder " + output},
      {"holds an output",
       [this](auto& s, auto&) { s[0].output_path = path_to_utf8(show() / "a_converted.mp4"); },
       Kind::Keep, "it holds the output " + path_to_utf8(show() / "a_converted.mp4")},
      {"an output folder elsewhere",
       [this](auto&, auto& p) {
         p.push_back({dir / "show_converted", "the output folder"});
       },
       Kind::Trash, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(show());
    std::vector<CleanupSource> sources = {done("a.mp4"), done("b.mp4")};
    std::vector<ProtectedFolder> protected_folders;
    c.arrange(sources, protected_folders);
    const FolderVerdict verdict =
        SourceCleanup::judge_folder(show(), sources, protected_folders, user_folders_for(home, {}));
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.reason, c.reason);
  }
}

// The user's own folders, the folders above them and the roots of drives never go, whatever they
// hold.
TEST_F(SourceCleanupTest, TheUsersStandardFoldersAndDriveRootsNeverGo) {
  const fs::path home = fs::canonical(dir.path()) / "home";
  const fs::path media = fs::canonical(dir.path()) / "media";
  const UserFolders user =
      user_folders_for(home, "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_VIDEOS_DIR=\"" +
                                 path_to_utf8(media / "Films") + "\"\n");
  struct Case {
    fs::path folder;
    std::string reason;
  };
  const Case cases[] = {
      {home, "it is the home folder"},
      {dir.path(), "it holds the home folder"},
      {home / "Fetched", "it is the user's Downloads folder"},
      {home / "Downloads", "it is the user's Downloads folder"},  // the usual name counts too
      {home / "Movies", "it is the user's Movies folder"},
      {media / "Films", "it is the user's Videos folder"},
      {media, "it holds the user's Videos folder " + path_to_utf8(media / "Films")},
      {"/", "it is the root of a file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(path_to_utf8(c.folder));
    fs::create_directories(c.folder);
    // A converted video and nothing else: only the folder's place keeps it.
    CleanupSource video;
    video.src_path = path_to_utf8(c.folder / "clip.mp4");
    video.settled = video.verified_done = true;
    video.proof = "proven";
    const FolderVerdict verdict = SourceCleanup::judge_folder(c.folder, {video}, {}, user);
    EXPECT_EQ(verdict.kind, FolderVerdict::Kind::Keep);
    EXPECT_EQ(verdict.reason, c.reason);
  }
  if (fs::is_directory("/proc")) {  // a mounted file system of its own
    EXPECT_EQ(SourceCleanup::judge_folder("/proc", {}, {}, user).reason,
              "it is the root of a drive");
  }
}

TEST(UserFoldersTest, ReadsUserDirsTheFreedesktopWay) {
  const fs::path home = "/home/ann";
  const std::string text =
      "# This file is written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "  XDG_DOWNLOAD_DIR = \"$HOME/My \\\"Downloads\\\"\"\n"
      "XDG_VIDEOS_DIR=\"/srv/videos/\"\n"
      "XDG_MUSIC_DIR=\"$HOME\"\n"               // switched off: the home folder itself
      "XDG_TEMPLATES_DIR=\"$HOME/\"\n"          // likewise
      "XDG_PICTURES_DIR=\"~/Pictures\"\n"       // not one of the two forms
      "XDG_PUBLICSHARE_DIR=$HOME/Public\n"      // unquoted
      "XDG_BOOKS_DIR=\"$HOME/Books\"\n"         // not a standard kind
      "XDG_DOCUMENTS_DIR=\"$HOME/Documents\n";  // never closed
  EXPECT_EQ(parse_user_dirs(text, home),
            (std::vector<StandardFolder>{{"/home/ann/Desktop", "Desktop"},
                                         {"/home/ann/My \"Downloads\"", "Downloads"},
                                         {"/srv/videos/", "Videos"}}));
  // Without the file the usual names stand; with it they are added to what it names.
  const UserFolders plain = user_folders_for(home, std::nullopt);
  ASSERT_EQ(plain.standard.size(), 9u);
  EXPECT_EQ(plain.standard[2], (StandardFolder{"/home/ann/Downloads", "Downloads"}));
  EXPECT_EQ(plain.standard[8], (StandardFolder{"/home/ann/Movies", "Movies"}));
  EXPECT_EQ(user_folders_for(home, text).standard.size(), 11u);  // Desktop is named twice
}

// A source reached through a link: its folder is the one holding the link; the target's folder,
// with everything else in it, stays. A folder that is itself a link is never moved.
TEST_F(SourceCleanupTest, ALinkedSourceTakesTheLinksFolderNeverTheTargets) {
  const fs::path real = dir / "camera";
  write_file(real / "clip.mp4", "video");
  write_file(real / "notes.txt", "the user's");
  fs::create_directories(show());
  fs::create_symlink(real / "clip.mp4", show() / "clip.mp4");
  CleanupSource linked;
  linked.src_path = path_to_utf8(show() / "clip.mp4");
  linked.settled = linked.verified_done = true;
  linked.proof = "proven";
  linked.delete_original = true;
  EXPECT_EQ(SourceCleanup::source_folder(linked.src_path), show());
  cleanup.after_outcome(linked.src_path, {linked}, {});
  ASSERT_EQ(trash.moved.size(), 1u);
  EXPECT_EQ(trash.moved[0], fs::canonical(dir.path()) / "show");
  EXPECT_TRUE(fs::exists(real / "clip.mp4"));
  EXPECT_TRUE(fs::exists(real / "notes.txt"));

  // Through a linked folder: the link stays, and so does the folder it names.
  fs::create_directory_symlink(real, dir / "camera link");
  CleanupSource through = linked;
  through.src_path = path_to_utf8(dir / "camera link" / "clip.mp4");
  write_file(real / "clip.nfo", "x");
  fs::remove(real / "notes.txt");
  cleanup.after_outcome(through.src_path, {through}, {});
  EXPECT_TRUE(logged("⚠️ Source folder kept: " + path_to_utf8(dir / "camera link") +
                     " (it is a symbolic link to " + path_to_utf8(real) + ")"));
  EXPECT_EQ(trash.moved.size(), 1u);
}

TEST_F(SourceCleanupTest, ASourceGoesOnlyAfterItsVerifiedOutput) {
  // Not verified: kept.
  CleanupSource a = done("a.mp4", false);
  cleanup.after_done(a, {a});
  EXPECT_TRUE(logged("⚠️ Source kept because its output was not verified: " + a.src_path));
  // Verified but not proven whole: kept, with the reason.
  a.verified_done = true;
  a.proof = "not proven: the output has 48 video frames, 50 planned (±1)";
  cleanup.after_done(a, {a});
  EXPECT_TRUE(logged("⚠️ Source kept because its output was not proven whole: " + a.src_path +
                     " (the output has 48 video frames, 50 planned (±1))"));
  a.proof = "proven";
  // Another item still has to encode the same file: kept.
  CleanupSource again = a;
  again.settled = false;
  cleanup.after_done(a, {a, again});
  EXPECT_TRUE(logged("⚠️ Source kept because another queue item still has to encode it: " +
                     a.src_path));
  EXPECT_TRUE(trash.moved.empty());
  // The trash refuses: kept, with its reason.
  trash.refuse = true;
  cleanup.after_done(a, {a});
  EXPECT_TRUE(logged("⚠️ Source kept, no trash could take it: " + a.src_path +
                     " (the volume is read-only)"));
  EXPECT_TRUE(fs::exists(a.src_path));
  // Verified: to the trash.
  trash.refuse = false;
  cleanup.after_done(a, {a});
  EXPECT_TRUE(logged("🗑️ Source moved to the trash: " + a.src_path));
  EXPECT_FALSE(fs::exists(a.src_path));
  // The option off: nothing happens.
  CleanupSource b = done("b.mp4");
  b.delete_input_file = false;
  cleanup.after_done(b, {b});
  EXPECT_TRUE(fs::exists(b.src_path));
}

TEST_F(SourceCleanupTest, AFolderIsJudgedWhenItsLastSourceSettles) {
  std::vector<CleanupSource> sources = {done("a.mp4"), done("b.mp4")};
  sources[1].settled = false;
  sources[1].delete_original = false;  // one item asking is enough
  cleanup.after_outcome(sources[0].src_path, sources, {});
  EXPECT_TRUE(trash.moved.empty());  // b is still to run: nothing said, nothing moved
  ui.process_ui_tasks();
  EXPECT_TRUE(host.status_lines.empty());

  sources[1].settled = true;
  cleanup.after_outcome(sources[1].src_path, sources, {});
  ASSERT_EQ(trash.moved.size(), 1u);
  EXPECT_EQ(trash.moved[0], fs::canonical(dir.path()) / "show");
  EXPECT_TRUE(logged("🗑️ Source folder moved to the trash: " +
                     path_to_utf8(fs::canonical(dir.path()) / "show")));

  // A folder that stays says why.
  std::vector<CleanupSource> more = {done("c.mp4", false)};
  cleanup.after_outcome(more[0].src_path, more, {});
  EXPECT_TRUE(
      logged("⚠️ Source folder kept: " + path_to_utf8(fs::canonical(dir.path()) / "show") +
             " (c.mp4 is not done with a verified output)"));
}

TEST(SourceCleanupNotice, NamesTheOptionsThatAreOn) {
  EXPECT_EQ(SourceCleanup::start_notice(true, false),
            "🗑️ Sources will go to the trash once their outputs are verified and proven whole "
            "(Delete "
            "input file).");
  EXPECT_EQ(SourceCleanup::start_notice(true, true),
            "🗑️ Sources will go to the trash once their outputs are verified and proven whole "
            "(Delete input file, Delete original folder).");
}

}  // namespace
}  // namespace trevana
