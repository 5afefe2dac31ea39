/*
 * Checks how the app puts itself into the Linux applications menu: quoting the program path,
 * choosing the user's data folder, and writing the entry and its icon. The file tests work in a
 * temporary folder and call the writer repeatedly with changed installations, comparing the
 * returned outcome with what is on disk. Problems are not thrown but logged, and log lines reach
 * the recording host only after the UI queue has been processed, so tests do that before reading
 * them. The last test goes through the start-up function, which finds the data folder from the
 * environment.
 */
#include "net/desktop_entry.h"

#include <gtest/gtest.h>

#include "app/activity_log.h"
#include "app/platform.h"
#include "app/ui_tasks.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The result is always wrapped in double quotes, even for an empty path. Inside them a backslash,
// a quote, a dollar sign and a backtick each get a backslash, while a percent sign is doubled.
TEST(DesktopEntryTest, ExecQuoting) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/my apps/trevana/Trevana", R"("/opt/my apps/trevana/Trevana")"},
      {"/opt/$HOME/Trevana", R"("/opt/\$HOME/Trevana")"},
      {"/opt/`id`/Trevana", R"("/opt/\`id\`/Trevana")"},
      {R"(/opt/say "hi"/Trevana)", R"("/opt/say \"hi\"/Trevana")"},
      {R"(/opt/back\slash/Trevana)", R"("/opt/back\\slash/Trevana")"},
      // Backslashes are doubled first, so the escapes added after are not doubled again.
      {R"(/opt/\"$/T)", R"("/opt/\\\"\$/T")"},
      // A "%" would start a field code ("%f") that the launcher replaces.
      {"/opt/100%/Trevana", R"("/opt/100%%/Trevana")"},
      {"", R"("")"},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(desktop_exec_quote(path), quoted) << path;
}

TEST(DesktopEntryTest, UserDataFolderFromTheEnvironment) {
  // Stands in for the environment lookup and gives the same value for any name, so the real
  // environment plays no part.
  auto env = [](std::optional<std::string> value) {
    return [value](const std::string&) { return value; };
  };
  EXPECT_EQ(linux_user_data_dir(env("/data"), "/home/u"), fs::path("/data"));
  // An empty variable counts as unset and leads to the default below the home folder.
  EXPECT_EQ(linux_user_data_dir(env(""), "/home/u"), fs::path("/home/u/.local/share"));
  EXPECT_EQ(linux_user_data_dir(env(std::nullopt), "/home/u"), fs::path("/home/u/.local/share"));
}

// The members are built in the order written, and the log needs the queue and the host, so these
// have to come first.
struct DesktopEntryFixture : ::testing::Test {
  test::TempDir dir{"trevana_desktop"};
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  fs::path data = dir / "data";
  fs::path entry = dir / "data" / "applications" / "trevana.desktop";

  // Makes an installation folder without the program itself; the writer gets the program path only
  // as text.
  fs::path install(const std::string& name, bool with_icon) {
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    if (with_icon) write_file(folder / "icon.png", "png");
    return folder;
  }
};

// The entry is rewritten only when its text would change, and the text depends on the program
// path, the installation folder and the icon.
TEST_F(DesktopEntryFixture, WritesTheEntryOnceAndAgainWhenTheInstallationMoves) {
  const fs::path first = install("opt/my apps/trevana", true);
  const fs::path icon = data / "icons" / "hicolor" / "256x256" / "apps" / "trevana.png";
  EXPECT_EQ(write_linux_desktop_entry(first / "Trevana", first, data, logs),
            DesktopEntryOutcome::written);
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Trevana\n"
            "Comment=Optimize and transcode video files\n"
            "Exec=\"" +
                (first / "Trevana").string() +
                "\"\n"
                "Path=" +
                first.string() +
                "\n"
                "Terminal=false\n"
                "StartupWMClass=Trevana\n"
                "StartupNotify=true\n"
                "Categories=AudioVideo;Video;\n"
                "Icon=" +
                icon.string() + "\n");
  EXPECT_EQ(read_file(icon), "png");

  // The same start again: same text, no write.
  const auto written_at = fs::last_write_time(entry);
  // New icon content shows that the copy takes place even when the entry stays as it is.
  write_file(first / "icon.png", "png2");
  EXPECT_EQ(write_linux_desktop_entry(first / "Trevana", first, data, logs),
            DesktopEntryOutcome::unchanged);
  // An equal time stamp shows that the file was not written again, not merely that its text is the
  // same.
  EXPECT_EQ(fs::last_write_time(entry), written_at);
  EXPECT_EQ(read_file(icon), "png2");  // the icon is copied on every start

  // Moved, and without an icon: Exec and Path follow, and the Icon line goes.
  const fs::path moved = install("elsewhere/$trevana", false);
  EXPECT_EQ(write_linux_desktop_entry(moved / "Trevana", moved, data, logs),
            DesktopEntryOutcome::written);
  const std::string text = read_file(entry);
  // Expects a backslash before the dollar sign in Exec, while the Path line checked next holds the
  // folder unescaped.
  EXPECT_NE(text.find("Exec=\"" + (dir / "elsewhere" / "\\$trevana" / "Trevana").string() + "\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Path=" + moved.string() + "\n"), std::string::npos);
  EXPECT_EQ(text.find("Icon="), std::string::npos);
}

// Field codes exist only in Exec, so "100% done" becomes "100%% done" there and stays single in
// Path.
TEST_F(DesktopEntryFixture, PercentSignsAndLineBreaksInTheInstallationPath) {
  const fs::path percent = install("100% done", true);
  ASSERT_EQ(write_linux_desktop_entry(percent / "Trevana", percent, data, logs),
            DesktopEntryOutcome::written);
  const std::string text = read_file(entry);
  EXPECT_NE(text.find("\nExec=\"" + (dir / "100%% done" / "Trevana").string() + "\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nPath=" + percent.string() + "\n"), std::string::npos) << text;

  // A line break would end the value and begin a line of the path's choosing: no entry at all.
  const fs::path forged = install("x\nExec=false\nName=Other", false);
  EXPECT_EQ(write_linux_desktop_entry(forged / "Trevana", forged, data, logs),
            DesktopEntryOutcome::failed);
  // The refused path must also leave the earlier, valid entry exactly as it was.
  EXPECT_EQ(read_file(entry), text);
  ui.process_ui_tasks();
  ASSERT_FALSE(host.debug_lines.empty());
  EXPECT_EQ(host.debug_lines.back().rfind("⚠️ Could not write Linux desktop entry: ", 0), 0u)
      << host.debug_lines.back();
}

TEST_F(DesktopEntryFixture, FailuresAreDebugLinesAndTheIconFallsBack) {
  const fs::path folder = install("app", true);
  // A regular file where a folder is needed makes the icon copy fail. The entry is still written
  // and points at the icon in the installation folder.
  write_file(data / "icons", "a file where the icon folders should go");
  EXPECT_EQ(write_linux_desktop_entry(folder / "Trevana", folder, data, logs),
            DesktopEntryOutcome::written);
  EXPECT_NE(read_file(entry).find("Icon=" + (folder / "icon.png").string() + "\n"),
            std::string::npos);

  // Here the data folder itself is a file, so neither the icon nor the entry can be placed.
  write_file(dir / "blocked", "");
  EXPECT_EQ(write_linux_desktop_entry(folder / "Trevana", folder, dir / "blocked", logs),
            DesktopEntryOutcome::failed);
  ui.process_ui_tasks();
  // One line comes from the first call, for its icon, and two from the second, for its icon and
  // its entry.
  ASSERT_EQ(host.debug_lines.size(), 3u);
  EXPECT_EQ(host.debug_lines[0].rfind("⚠️ Could not install Linux icon: ", 0), 0u);
  EXPECT_EQ(host.debug_lines[1].rfind("⚠️ Could not install Linux icon: ", 0), 0u);
  EXPECT_EQ(host.debug_lines[2].rfind("⚠️ Could not write Linux desktop entry: ", 0), 0u);
}

// The package installs the menu entry system-wide; a start of that installation writes no user
// entry (it would hide the package's and outlive it), a self-contained one does.
TEST_F(DesktopEntryFixture, OnlyASelfContainedInstallationWritesItsOwnEntry) {
  // The variable belongs to the whole test process, so its former state, including being unset, is
  // restored at the end.
  const auto saved = get_env("XDG_DATA_HOME");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  // Run first, while no entry exists yet, so the missing folder shows that this kind of
  // installation wrote nothing.
  integrate_with_desktop(InstallationKind::package_managed, logs);
  EXPECT_FALSE(fs::exists(data / "applications"));
  integrate_with_desktop(InstallationKind::self_contained, logs);
  EXPECT_TRUE(fs::exists(entry));
  if (saved)
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace trevana
