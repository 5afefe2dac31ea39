/*
 * Checks where the program finds its tools, settings folder and version, which file names count as
 * videos, and how execute permission is added to its bundled tools. The settings rule is tested
 * twice: as a plain function given a system, an environment and a home folder, and through the
 * live lookup that reads the real variables and creates the folder. Tests that touch files work in
 * a temporary folder.
 */
#include "app/runtime_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "app/platform.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

TEST(IsVideo, OnlyTheSuffixCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"movie.mp4", true},       {"MOVIE.MKV", true},     {"clip.WebM", true},
      {"a.b.mov", true},         {"x.avi", true},         {"y.flv", true},
      // What cameras, discs and phones write.
      {"00001.MTS", true},       {"stream.ts", true},     {"VTS_01_1.VOB", true},
      {"tape.dv", true},         {"a.m2ts", true},        {"phone.3gp", true},
      {"old.mpg", true},         {"old.MPEG", true},      {"x.wmv", true},
      {"x.ogv", true},           {"x.mxf", true},         {"x.m4v", true},
      {"movie.mkv.part", false}, {"notes.dvd", false},    {"mp4", false},
      {"notes.txt", false},      {"", false},             {"dir.mp4/file", false},
  };
  // Letter case is ignored and only the last suffix of the final path component counts:
  // "movie.mkv.part" fails because of "part", "mp4" has no dot, and the dot in "dir.mp4/file"
  // belongs to the folder.
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_video(name), expected) << name;
  const std::string patterns = video_name_patterns();
  // Each suffix is listed in lower and upper case, so the patterns also work where matching is
  // case-sensitive.
  EXPECT_EQ(patterns.rfind("*.mp4 *.MP4 *.mkv *.MKV", 0), 0u) << patterns;
  EXPECT_NE(patterns.find("*.mts *.MTS"), std::string::npos) << patterns;
}

TEST(ToolPaths, LiveInTheInstallationFolder) {
  const fs::path base = "/opt/trevana";
  auto [ffmpeg, ffprobe] = get_ffmpeg_paths(base);
  EXPECT_EQ(ffmpeg, base / executable_name("ffmpeg"));
  EXPECT_EQ(ffprobe, base / executable_name("ffprobe"));
  EXPECT_EQ(get_ffplay_path(base), base / executable_name("ffplay"));
  // Passing the system explicitly lets the Windows and Mac names be checked on any machine.
  EXPECT_EQ(executable_name("ffmpeg", OsKind::Windows), "ffmpeg.exe");
  EXPECT_EQ(executable_name("ffmpeg", OsKind::Linux), "ffmpeg");
  EXPECT_EQ(executable_name("ffmpeg", OsKind::Mac), "ffmpeg");
}

TEST(ConfigDir, EachSystemsRule) {
  const fs::path home = "/home/ann";
  struct Case {
    OsKind os;
    // A variable can be absent or present but empty. On Linux both lead to the .config folder
    // under home; on Mac XDG_CONFIG_HOME has no effect at all.
    std::map<std::string, std::string> env;
    fs::path expected;
  };
  const Case cases[] = {
      {OsKind::Linux, {{"XDG_CONFIG_HOME", "/xdg"}}, "/xdg/qor_encoder"},
      {OsKind::Linux, {{"XDG_CONFIG_HOME", ""}}, "/home/ann/.config/qor_encoder"},
      {OsKind::Linux, {}, "/home/ann/.config/qor_encoder"},
      {OsKind::Windows, {{"APPDATA", "C:/Users/ann/AppData/Roaming"}},
       "C:/Users/ann/AppData/Roaming/QOR_Encoder"},
      {OsKind::Windows, {}, "/home/ann/QOR_Encoder"},
      {OsKind::Mac, {{"XDG_CONFIG_HOME", "/ignored"}},
       "/home/ann/Library/Application Support/QOR_Encoder"},
  };
  for (const auto& c : cases) {
    auto env = [&](const std::string& name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(config_dir_for(c.os, env, home), c.expected) << c.expected;
  }
}

// The live lookup reads the real environment and creates the folder with its parents.
TEST(ConfigDir, CreatedUnderXdgConfigHome) {
  TempDir tmp;
  // The environment is shared by the whole test program, so the old values are kept to be put back
  // at the end.
  const auto saved = get_env("XDG_CONFIG_HOME");
  const auto saved_home = get_env("HOME");
  ::setenv("XDG_CONFIG_HOME", (tmp.path() / "deep" / "config").c_str(), 1);
  EXPECT_EQ(get_config_dir(), tmp.path() / "deep" / "config" / "qor_encoder");
  EXPECT_TRUE(fs::is_directory(tmp.path() / "deep" / "config" / "qor_encoder"));
  EXPECT_NO_THROW(get_config_dir());  // an existing folder is fine

  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::setenv("HOME", tmp.path().c_str(), 1);
  EXPECT_EQ(get_config_dir(), tmp.path() / ".config" / "qor_encoder");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(get_config_dir(), tmp.path() / ".config" / "qor_encoder");

  // The variable was unset just above, so it needs restoring only if it had a value before.
  if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
}

TEST(LoadVersion, TrimmedTextOrUnknown) {
  TempDir tmp;
  EXPECT_EQ(load_version(tmp.path()), "Unknown");
  // Blanks and the Windows line end are both trimmed, while a missing file gives "Unknown".
  test::write_file(tmp / "current_version.txt", "  1.2.3 \r\n");
  EXPECT_EQ(load_version(tmp.path()), "1.2.3");
  // The build writes the built-in version into the installation folder.
  EXPECT_EQ(load_version(test::install_dir()), std::string(APP_VERSION));
}

TEST(RuntimePermissions, AddsExecuteBitsKeepingTheOthers) {
  TempDir tmp;
  fs::create_directories(tmp / "hdr_tools");
  test::write_file(tmp / "ffprobe", "x");
  test::write_file(tmp / "hdr_tools" / "dovi_tool", "x");
  test::write_file(tmp / "notes.txt", "x");
  fs::create_directory(tmp / "ffmpeg");  // not a regular file: left alone
  ::chmod((tmp / "ffprobe").c_str(), 0640);
  ::chmod((tmp / "hdr_tools" / "dovi_tool").c_str(), 0600);
  ::chmod((tmp / "notes.txt").c_str(), 0644);
  ::chmod((tmp / "ffmpeg").c_str(), 0700);

  ensure_linux_runtime_permissions(tmp.path());

  auto mode = [&](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask removes the file type bits, leaving only the permissions to compare.
    return st.st_mode & 07777;
  };
  // Execute is added for owner, group and others, whatever they could do before: 0640 | 0111 =
  // 0751, and 0600 | 0111 = 0711 for the tool in the subfolder.
  EXPECT_EQ(mode(tmp / "ffprobe"), 0751u);
  EXPECT_EQ(mode(tmp / "hdr_tools" / "dovi_tool"), 0711u);
  EXPECT_EQ(mode(tmp / "notes.txt"), 0644u);  // not one of the program's executables
  EXPECT_EQ(mode(tmp / "ffmpeg"), 0700u);
  EXPECT_FALSE(fs::exists(tmp / "ffplay"));  // missing names are passed over
}

}  // namespace
}  // namespace trevana
