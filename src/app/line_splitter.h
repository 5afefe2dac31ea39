// The lines of a child's output as it arrives in pieces of any size.
//
// A line ends at "\n", "\r" or "\r\n" (ffmpeg ends its progress lines with a bare "\r"). A "\r\n"
// split between two pieces is one line end, not two: the "\n" that may follow a "\r" at the end of
// a piece is dropped when it arrives. At the end of the output the rest counts as a last line.
// Splitting does not depend on how the output was cut into pieces.
//
// Not thread-safe: one reader at a time (the child-process layer guards it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trevana {

class LineSplitter {
 public:
  // More output.
  void append(std::string_view bytes);
  // The output has ended.
  void end() { ended_ = true; }
  bool ended() const { return ended_; }

  // The next complete line without its terminator; nothing until one is complete (or, after
  // end(), once everything was taken).
  std::optional<std::string> next_line();

  // Everything not yet taken as a line, as it came (less a "\n" owed to an earlier "\r").
  std::string take_rest();

 private:
  void drop_owed_line_feed();

  std::string buffer_;
  size_t start_ = 0;  // what lies before was taken
  bool owes_line_feed_ = false;
  bool ended_ = false;
};

}  // namespace trevana
