// What happens to sources after their outputs: the rules for a source and for its folder, on real
// folders, with a trash that records what it was given (or refuses it).
#include "engine/source_cleanup.h"

#include <gtest/gtest.h>

#include "app/activity_log.h"
#include "app/host.h"
#include "app/text_util.h"
#include "app/trash.h"
#include "app/ui_tasks.h"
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
      {"other files are no reason", [this](auto&, auto&) { write_file(show() / "a.srt", "x"); },
       Kind::Trash, ""},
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
        SourceCleanup::judge_folder(show(), sources, protected_folders, home);
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.reason, c.reason);
  }
  // The home folder, the folders above it and a root never go.
  const std::vector<CleanupSource> none;
  fs::create_directories(home);
  EXPECT_EQ(SourceCleanup::judge_folder(home, none, {}, home).reason, "it is the home folder");
  EXPECT_EQ(SourceCleanup::judge_folder(dir.path(), none, {}, home).reason,
            "it holds the home folder");
  EXPECT_EQ(SourceCleanup::judge_folder("/", none, {}, "").reason,
            "it is the root of a file system");
}

TEST_F(SourceCleanupTest, ASourceGoesOnlyAfterItsVerifiedOutput) {
  // Not verified: kept.
  CleanupSource a = done("a.mp4", false);
  cleanup.after_done(a, {a});
  EXPECT_TRUE(logged("⚠️ Source kept because its output was not verified: " + a.src_path));
  // Another item still has to encode the same file: kept.
  a.verified_done = true;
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
  EXPECT_EQ(
      SourceCleanup::start_notice(true, false),
      "🗑️ Sources will go to the trash once their outputs are verified (Delete input file).");
  EXPECT_EQ(SourceCleanup::start_notice(true, true),
            "🗑️ Sources will go to the trash once their outputs are verified (Delete input "
            "file, Delete original folder).");
}

}  // namespace
}  // namespace trevana
