// Where the dynamic-HDR tools are found, and the private workspace of one post-processing.
#include "hdr/hdr_tool_paths.h"

#include <gtest/gtest.h>

#include "hdr/hdr_workspace.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;

// Permissions are replaced, not added, so a file that is not executable ends up with exactly the
// owner's read bit, whatever the umask gave it.
void make_file(const fs::path& path, bool executable) {
  fs::create_directories(path.parent_path());
  test::write_file(path, "#!/bin/sh\n");
  fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read,
                  fs::perm_options::replace);
}

// Candidates are added from the lowest priority to the highest, so each new file must take over
// from the one found before: search path, then the installation folder, then its hdr_tools folder.
TEST(HdrToolPaths, HdrToolsThenInstallationFolderThenSearchPath) {
  test::TempDir root;
  const fs::path install = root / "install";
  const fs::path bin1 = root / "bin1";
  const fs::path bin2 = root / "bin2";
  // The leading ":" makes an empty first entry, which must not stop the search from reaching bin1
  // and bin2.
  const std::string path = "" + std::string(":") + bin1.string() + ":" + bin2.string();
  make_file(bin2 / "dovi_tool", true);
  EXPECT_EQ(find_hdr_tool(install, "dovi_tool", path, OsKind::Linux), bin2 / "dovi_tool");
  // A search-path file that cannot be executed is passed over; a folder is no tool.
  make_file(bin1 / "dovi_tool", false);
  fs::create_directories(bin2 / "mkvmerge");
  EXPECT_EQ(find_hdr_tool(install, "dovi_tool", path, OsKind::Linux), bin2 / "dovi_tool");
  EXPECT_EQ(find_hdr_tool(install, "mkvmerge", path, OsKind::Linux), std::nullopt);
  // The installation candidates only need to exist (start-up restores their execute bits).
  make_file(install / "dovi_tool", false);
  EXPECT_EQ(find_hdr_tool(install, "dovi_tool", path, OsKind::Linux), install / "dovi_tool");
  make_file(install / "hdr_tools" / "dovi_tool", false);
  EXPECT_EQ(find_hdr_tool(install, "dovi_tool", path, OsKind::Linux),
            install / "hdr_tools" / "dovi_tool");
  // An unset search path and an empty one both mean that there is nowhere else to look.
  EXPECT_EQ(find_hdr_tool(root / "elsewhere", "dovi_tool", std::nullopt, OsKind::Linux),
            std::nullopt);
  EXPECT_EQ(find_hdr_tool(root / "elsewhere", "dovi_tool", "", OsKind::Linux), std::nullopt);
}

// The files have no execute bit and are still accepted under the Windows rules. The system is a
// parameter, so both sets of rules can be tested on one machine.
TEST(HdrToolPaths, WindowsNamesEndInExeAndTheSearchPathSplitsAtSemicolons) {
  test::TempDir root;
  make_file(root / "a" / "hdr10plus_tool.exe", false);
  make_file(root / "b" / "mkvmerge.exe", false);
  const std::string path = (root / "a").string() + ";" + (root / "b").string();
  EXPECT_EQ(find_hdr_tool(root / "install", "hdr10plus_tool", path, OsKind::Windows),
            root / "a" / "hdr10plus_tool.exe");
  EXPECT_EQ(find_hdr_tool(root / "install", "mkvmerge", path, OsKind::Windows),
            root / "b" / "mkvmerge.exe");
  // The Linux rules look for the bare name "mkvmerge", which neither folder holds.
  EXPECT_EQ(find_hdr_tool(root / "install", "mkvmerge", path, OsKind::Linux), std::nullopt);
}

TEST(HdrWorkspace, HiddenPrivateFolderBesideTheOutputRemovedWithItsContent) {
  test::TempDir root;
  // Kept outside the block, because the path is needed after the workspace object is gone.
  fs::path first;
  {
    HdrWorkspace a(root.path());
    HdrWorkspace b(root.path());
    first = a.path();
    // Two workspaces in one folder must not share a name, or parallel jobs would overwrite and
    // delete each other's files.
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().parent_path(), root.path());
    EXPECT_EQ(a.path().filename().string().rfind(".trevana_hdr_", 0), 0u);
    // Only the owner may enter; the mask leaves just the permission bits for the comparison.
    EXPECT_EQ(fs::status(a.path()).permissions() & fs::perms::all, fs::perms::owner_all);
    test::write_file(a / "base.hevc", "x");
    fs::create_directories(a / "nested");
    test::write_file(a / "nested" / "f", "y");
    remove_hdr_intermediate(a / "base.hevc");
    remove_hdr_intermediate(a / "nested");  // not a regular file: left alone, no error
    remove_hdr_intermediate(a / "absent");
    EXPECT_FALSE(fs::exists(a / "base.hevc"));
    EXPECT_TRUE(fs::exists(a / "nested" / "f"));
  }
  EXPECT_FALSE(fs::exists(first));
  // Leaving the block ran both destructors, which also removed the nested folder that the
  // single-file helper had left alone.
  EXPECT_TRUE(fs::is_empty(root.path()));
  // The workspace does not create missing parent folders; the constructor throws instead.
  EXPECT_THROW(HdrWorkspace(root / "missing" / "folder"), fs::filesystem_error);
}

}  // namespace
}  // namespace trevana
