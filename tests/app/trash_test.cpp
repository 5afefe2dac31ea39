// The freedesktop.org trash: the home trash, the trash of another volume (simulated by replacing
// the volume lookup, and on a real tmpfs where this machine allows mounting one), and the cases in
// which nothing can take an item and it stays where it was.
#if !defined(_WIN32) && !defined(__APPLE__)

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "app/text_util.h"
#include "app/trash_freedesktop.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

std::string uid_text() { return std::to_string(::getuid()); }

// The .trashinfo of an item: its Path line and whether the date has the required form.
struct Info {
  std::string path;
  bool dated = false;
};
Info read_info(const fs::path& file) {
  const std::string text = read_file(file);
  Info info;
  std::smatch m;
  if (std::regex_search(text, m, std::regex("^\\[Trash Info\\]\nPath=(.*)\n"))) info.path = m[1];
  info.dated = std::regex_search(
      text, std::regex("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$"));
  return info;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(FreedesktopTrash, HomeTrashTakesFilesFoldersAndLinksWithTheirInfo) {
  TempDir dir{"trevana_trash"};
  const fs::path data = dir / "data";  // XDG_DATA_HOME, not there yet
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  FreedesktopTrash trash;
  const fs::path home = data / "Trash";
  EXPECT_EQ(trash.home_trash(), home);

  const fs::path media = dir / "my media";
  fs::create_directories(media / "show");
  write_file(media / "clip ü.mp4", "first");
  write_file(media / "show" / "ep1.mkv", "episode");
  fs::create_symlink(media / "show" / "ep1.mkv", media / "link.mkv");

  const TrashResult file = trash.move_to_trash(media / "clip ü.mp4");
  ASSERT_TRUE(file.moved) << file.error;
  EXPECT_EQ(file.trashed_as, home / "files" / "clip ü.mp4");
  EXPECT_EQ(read_file(home / "files" / "clip ü.mp4"), "first");
  EXPECT_FALSE(fs::exists(media / "clip ü.mp4"));
  const Info info = read_info(home / "info" / "clip ü.mp4.trashinfo");
  EXPECT_EQ(info.path, FreedesktopTrash::escape_path(path_to_utf8(fs::canonical(media))) +
                           "/clip%20%C3%BC.mp4");
  EXPECT_TRUE(info.dated);
  EXPECT_EQ(mode_of(home), 0700u);

  // A second item of the same name gets a number before its extension.
  write_file(media / "clip ü.mp4", "second");
  const TrashResult again = trash.move_to_trash(media / "clip ü.mp4");
  ASSERT_TRUE(again.moved) << again.error;
  EXPECT_EQ(again.trashed_as, home / "files" / "clip ü.2.mp4");
  EXPECT_EQ(read_file(again.trashed_as), "second");
  EXPECT_TRUE(fs::exists(home / "info" / "clip ü.2.mp4.trashinfo"));

  // A link goes as a link; its target stays.
  const TrashResult link = trash.move_to_trash(media / "link.mkv");
  ASSERT_TRUE(link.moved) << link.error;
  EXPECT_TRUE(fs::is_symlink(home / "files" / "link.mkv"));
  EXPECT_TRUE(fs::exists(media / "show" / "ep1.mkv"));

  // A folder goes with its contents.
  const TrashResult folder = trash.move_to_trash(media / "show");
  ASSERT_TRUE(folder.moved) << folder.error;
  EXPECT_EQ(read_file(home / "files" / "show" / "ep1.mkv"), "episode");
  EXPECT_TRUE(fs::exists(home / "info" / "show.trashinfo"));

  const TrashResult missing = trash.move_to_trash(media / "nothing.mp4");
  EXPECT_FALSE(missing.moved);
  EXPECT_FALSE(missing.error.empty());
  ::unsetenv("XDG_DATA_HOME");
}

TEST(FreedesktopTrash, PathsAreUrlEscaped) {
  EXPECT_EQ(FreedesktopTrash::escape_path("/a b/%x#?;é.mp4"), "/a%20b/%25x%23%3F%3B%C3%A9.mp4");
  EXPECT_EQ(FreedesktopTrash::escape_path("rel/Movie_(2010)-1.~mkv"),
            "rel/Movie_%282010%29-1.~mkv");
}

TEST(FreedesktopTrash, AnUnusableHomeTrashKeepsTheItem) {
  TempDir dir{"trevana_trash"};
  write_file(dir / "not a folder", "");
  FreedesktopTrash trash(dir / "not a folder" / "Trash");  // cannot be created
  write_file(dir / "clip.mp4", "x");
  const TrashResult result = trash.move_to_trash(dir / "clip.mp4");
  EXPECT_FALSE(result.moved);
  EXPECT_NE(result.error.find("cannot create"), std::string::npos) << result.error;
  EXPECT_EQ(read_file(dir / "clip.mp4"), "x");
}

// A second volume, simulated: everything below `volume` is on another device whose top folder is
// `volume`.
FreedesktopTrash::Volumes simulated(const fs::path& volume) {
  FreedesktopTrash::Volumes volumes;
  const auto inside = [volume](const fs::path& path) {
    const std::string text = path_to_utf8(path);
    const std::string top = path_to_utf8(volume);
    return text == top || starts_with(text, top + "/");
  };
  volumes.device_of = [inside](const fs::path& path) -> std::optional<std::uint64_t> {
    return inside(path) ? 2 : 1;
  };
  volumes.mount_point_of = [inside, volume](const fs::path& path) {
    return inside(path) ? volume : fs::path("/");
  };
  return volumes;
}

TEST(FreedesktopTrash, OtherVolumesUseTheirOwnTopFolderTrash) {
  struct Case {
    const char* name;
    const char* shared;  // how $topdir/.Trash is prepared: "", "sticky", "plain", "link"
    std::string trash;   // the trash folder used, below the volume
  };
  const Case cases[] = {
      {"no shared trash", "", ".Trash-" + uid_text()},
      {"shared trash with the sticky bit", "sticky", ".Trash/" + uid_text()},
      {"shared trash without it", "plain", ".Trash-" + uid_text()},
      {"shared trash that is a link", "link", ".Trash-" + uid_text()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir{"trevana_trash"};
    const fs::path volume = fs::canonical(dir.path()) / "volume";
    fs::create_directories(volume / "films");
    const std::string shared = c.shared;
    if (shared == "sticky" || shared == "plain") {
      fs::create_directory(volume / ".Trash");
      ::chmod((volume / ".Trash").c_str(), shared == "sticky" ? 01777 : 0777);
    } else if (shared == "link") {
      fs::create_directory(dir / "elsewhere");
      ::chmod((dir / "elsewhere").c_str(), 01777);
      fs::create_directory_symlink(dir / "elsewhere", volume / ".Trash");
    }
    write_file(volume / "films" / "a.mkv", "film");
    FreedesktopTrash trash(dir / "home" / "Trash", simulated(volume));
    const TrashResult result = trash.move_to_trash(volume / "films" / "a.mkv");
    ASSERT_TRUE(result.moved) << result.error;
    const fs::path used = volume / c.trash;
    EXPECT_EQ(result.trashed_as, used / "files" / "a.mkv");
    EXPECT_EQ(read_file(used / "files" / "a.mkv"), "film");
    // The original path is written relative to the top folder.
    EXPECT_EQ(read_info(used / "info" / "a.mkv.trashinfo").path, "films/a.mkv");
    EXPECT_EQ(mode_of(used), 0700u);
    EXPECT_FALSE(fs::exists(dir / "home" / "Trash"));  // never copied to the home trash
  }
}

// A real second file system: a tmpfs mounted for the test, when this machine allows it.
class MountedVolume {
 public:
  MountedVolume(const fs::path& where, bool read_only) : where_(where) {
    fs::create_directories(where);
    attached_ = ::mount("none", where.c_str(), "tmpfs", 0, "size=4m") == 0;
    if (!attached_) return;
    fs::create_directories(where / "films");
    write_file(where / "films" / "a.mkv", "film");
    ready_ =
        !read_only || ::mount("none", where.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  ~MountedVolume() {
    if (attached_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return ready_; }

 private:
  fs::path where_;
  bool attached_ = false;
  bool ready_ = false;
};

TEST(FreedesktopTrash, RealSecondVolumeAndAReadOnlyOne) {
  TempDir dir{"trevana_trash"};
  FreedesktopTrash trash(dir / "home" / "Trash");
  {
    MountedVolume volume(dir / "rw", false);
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    const TrashResult result = trash.move_to_trash(dir / "rw" / "films" / "a.mkv");
    ASSERT_TRUE(result.moved) << result.error;
    EXPECT_EQ(read_file(dir / "rw" / (".Trash-" + uid_text()) / "files" / "a.mkv"), "film");
    EXPECT_EQ(read_info(dir / "rw" / (".Trash-" + uid_text()) / "info" / "a.mkv.trashinfo").path,
              "films/a.mkv");
  }
  {
    MountedVolume volume(dir / "ro", true);
    ASSERT_TRUE(volume.mounted());
    const TrashResult result = trash.move_to_trash(dir / "ro" / "films" / "a.mkv");
    EXPECT_FALSE(result.moved);
    EXPECT_NE(result.error.find("no trash on the volume"), std::string::npos) << result.error;
    EXPECT_EQ(read_file(dir / "ro" / "films" / "a.mkv"), "film");
    EXPECT_FALSE(fs::exists(dir / "home" / "Trash" / "files" / "a.mkv"));
  }
}

}  // namespace
}  // namespace trevana

#endif
