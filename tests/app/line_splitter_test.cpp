/*
 * Checks that program output arriving in arbitrary pieces is split into the same lines wherever
 * the cuts fall. Pieces go in through append, finished lines come out of next_line, and end
 * releases a last line that has no line end.
 */
#include "app/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trevana {
namespace {

std::vector<std::string> lines_of(const std::vector<std::string>& pieces) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  for (const std::string& piece : pieces) {
    splitter.append(piece);
    while (auto line = splitter.next_line()) lines.push_back(*line);
  }
  // Without this call the last case but one, "no end", would yield nothing.
  splitter.end();
  while (auto line = splitter.next_line()) lines.push_back(*line);
  return lines;
}

// How the output is cut into pieces never changes its lines; "\r\n" across a cut is one end.
TEST(LineSplitter, LinesDoNotDependOnWhereTheOutputWasCut) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::vector<std::string> pieces;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {{"a\nb\rc\r\nd"}, {"a", "b", "c", "d"}},
      {{"a\r", "\nb"}, {"a", "b"}},
      {{"a\r", "", "\nb\r"}, {"a", "b"}},
      {{"a\r", "\r\n", "b"}, {"a", "", "b"}},
      {{"\n\n"}, {"", ""}},
      {{"frame=1\r", "frame=2\r", "\nprogress=end\n"}, {"frame=1", "frame=2", "progress=end"}},
      {{"no end"}, {"no end"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::string whole;
    for (const auto& p : c.pieces) whole += p;
    SCOPED_TRACE(whole);
    EXPECT_EQ(lines_of(c.pieces), c.lines);
    EXPECT_EQ(lines_of({whole}), c.lines);
    // One byte per piece cuts every "\r\n" in the middle, the hardest case for the splitter.
    std::vector<std::string> bytes;
    for (char ch : whole) bytes.emplace_back(1, ch);
    EXPECT_EQ(lines_of(bytes), c.lines);
  }
}

TEST(LineSplitter, TheRestIsWhatWasNotTakenLessAnOwedLineFeed) {
  LineSplitter splitter;
  splitter.append("one\r");
  EXPECT_EQ(splitter.next_line(), "one");
  // The "\r" already ended "one", so the leading "\n" here is dropped and is missing from the
  // rest.
  splitter.append("\ntwo\nthr");
  EXPECT_EQ(splitter.take_rest(), "two\nthr");
  EXPECT_EQ(splitter.next_line(), std::nullopt);
}

}  // namespace
}  // namespace trevana
