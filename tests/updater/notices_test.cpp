// The error notice outside the window: the first notice tool on the search path, with exactly its
// arguments. Stand-in tools record what they were given.
#include "updater/notices.h"

#include <gtest/gtest.h>

#include "support/https_test_server.h"
#include "support/test_env.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using trevana::test::read_file;
using trevana::test::TempDir;
using trevana::test::write_file;

void recording_tool(const fs::path& bin, const std::string& name) {
  write_file(bin / name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"${0%/*}/" + name + ".args\"\n");
  fs::permissions(bin / name, fs::perms::owner_all, fs::perm_options::add);
}

TEST(ErrorNotice, FirstToolOnTheSearchPathWithItsArguments) {
  TempDir bin;
  // The line break, quotes and `$HOME` would come out changed if a shell interpreted the message.
  const std::string message = "Failed to update Trevana:\nno \"room\" $HOME";
  const struct {
    std::vector<std::string> tools;
    std::string chosen;
    std::string arguments;
  } cases[] = {
      {{"zenity", "kdialog", "xmessage"},
       "zenity",
       "--error\n--title\nUpdate Error\n--text\n" + message + "\n"},
      {{"kdialog", "xmessage"}, "kdialog", "--title\nUpdate Error\n--error\n" + message + "\n"},
      {{"xmessage"}, "xmessage", "-center\n-title\nUpdate Error\n" + message + "\n"},
  };
  for (const auto& c : cases) {
    // Tools and records of the previous case must go, or an earlier tool could be chosen again.
    for (const auto& item : fs::directory_iterator(bin.path())) fs::remove(item.path());
    for (const auto& tool : c.tools) recording_tool(bin.path(), tool);
    // PATH holds only this folder, so notice tools installed on the machine are not found.
    trevana::test::ScopedEnv path("PATH", bin.path().string());
    show_error("Update Error", message);
    // Read straight after the call, so the tool must have finished by the time `show_error`
    // returns.
    EXPECT_EQ(read_file(bin / (c.chosen + ".args")), c.arguments) << c.chosen;
    for (const auto& tool : c.tools) {
      if (tool == c.chosen) continue;
      // A record here would mean that a second notice was shown.
      EXPECT_FALSE(fs::exists(bin / (tool + ".args"))) << tool;
    }
  }
  // Without any of them only the log line remains.
  for (const auto& item : fs::directory_iterator(bin.path())) fs::remove(item.path());
  trevana::test::ScopedEnv path("PATH", bin.path().string());
  show_error("Update Error", message);
  EXPECT_TRUE(fs::is_empty(bin.path()));
}

}  // namespace
}  // namespace updater
