/*
 * Renders one small sample manual both as help text and as a roff manual page and compares the
 * results with fixed text. The help text is compared whole, while the page is searched for its
 * parts in order. Both forms come from the same Manual value, but some of it appears only on the
 * page.
 */
#include "app/manual.h"

#include <gtest/gtest.h>

namespace trevana {
namespace {

Manual sample() {
  Manual m;
  m.name = "tool";
  m.summary = "does things";
  m.synopsis = {"tool COMMAND [ARGS...]", "tool --help"};
  m.description = {"Does things to files."};
  m.details = {"Only on the page."};
  ManualSection commands{"COMMANDS", "Commands:", {}, {}};
  commands.entries = {
      {"run FILE", "run FILE"},
      {"settings [--set SETTING=VALUE ...]", "a term too long for the first column"},
      {"wrap", std::string(60, 'a') + " " + std::string(20, 'b') + " " + std::string(10, 'c')},
  };
  // This section and the details above appear on the page but not in the help text.
  ManualSection files{"FILES", "", {"Page only."}, {{"~/.tool", "the state"}}};
  m.sections = {commands, files};
  return m;
}

TEST(Manual, HelpTextColumnsAndWrapping) {
  // Descriptions start after 25 characters. A longer term takes a line of its own. The 60 a's end
  // at 85 and the b's would reach 106, so they wrap, while b's and c's together end at 56.
  EXPECT_EQ(render_help(sample()),
            "Usage: tool COMMAND [ARGS...]\n"
            "       tool --help\n"
            "\n"
            "Does things to files.\n"
            "\n"
            "Commands:\n"
            "  run FILE               run FILE\n"
            "  settings [--set SETTING=VALUE ...]\n"
            "                         a term too long for the first column\n"
            "  wrap                   " +
                std::string(60, 'a') + "\n                         " + std::string(20, 'b') + " " +
                std::string(10, 'c') + "\n");
}

// Everything is on the page, in order; roff's special characters are escaped (a hyphen is a minus
// sign, a backslash is printed, a line starting with a dot is text, not a request).
TEST(Manual, ManualPageHoldsEverySectionEscaped) {
  Manual m = sample();
  m.sections[1].entries.push_back({".hidden", R"(a \ backslash, a -flag)"});
  const std::string page = render_man_page(m, "Tool 1.0");
  // Searching backwards from position 0 can match only at the very start, so this checks the
  // page's first line.
  EXPECT_EQ(page.rfind(".TH \"TOOL\" \"1\" \"\" \"Tool 1.0\" \"User Commands\"\n", 0), 0u);
  const char* in_order[] = {
      ".SH NAME\ntool \\- does things\n",
      ".SH SYNOPSIS\n\\fBtool\\fR COMMAND [ARGS...]\n.br\n\\fBtool\\fR \\-\\-help\n",
      ".SH DESCRIPTION\nDoes things to files.\n.PP\nOnly on the page.\n",
      ".SH \"COMMANDS\"\n.TP\n\\fBrun FILE\\fR\nrun FILE\n",
      "\\fBsettings [\\-\\-set SETTING=VALUE ...]\\fR\n",
      ".SH \"FILES\"\n.TP\n\\fB~/.tool\\fR\nthe state\n",
      ".TP\n\\fB\\&.hidden\\fR\na \\e backslash, a \\-flag\n.PP\nPage only.\n"};
  size_t at = 0;
  for (const char* part : in_order) {
    const size_t found = page.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\nin\n" << page;
    // The next search starts here, so a part that appears too early on the page is not found.
    at = found;
  }
  EXPECT_EQ(usage_line("tool", m.sections[0].entries[0]), "usage: tool run FILE");
}

}  // namespace
}  // namespace trevana
