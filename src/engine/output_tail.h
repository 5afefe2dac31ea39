// The last lines a child printed, kept for its failure text: what the queue shows and scans for
// problems that would hit every later item (a full drive, a missing encoder).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace trevana {

class OutputTail {
 public:
  static constexpr size_t DEFAULT_LINES = 20;

  explicit OutputTail(size_t limit = DEFAULT_LINES) : limit_(limit) {}

  // Keeps a (trimmed) line; empty lines and the lines of ffmpeg's start-up banner (its version,
  // build and library versions, which never explain a failure) are left out, so that a run that
  // fails at once reports its error line rather than the banner.
  void add(std::string_view line) {
    if (line.empty() || is_banner_line(line)) return;
    lines_.emplace_back(line);
    if (lines_.size() > limit_) lines_.pop_front();
  }

  bool empty() const { return lines_.empty(); }
  const std::string& back() const { return lines_.back(); }

  // The kept lines, one per line of text.
  std::string joined() const {
    std::string text;
    for (const auto& line : lines_) text += (text.empty() ? "" : "\n") + line;
    return text;
  }

  static bool is_banner_line(std::string_view line) {
    for (std::string_view start :
         {"ffmpeg version ", "built with ", "configuration: ", "libavutil ", "libavcodec ",
          "libavformat ", "libavdevice ", "libavfilter ", "libswscale ", "libswresample ",
          "libpostproc "}) {
      if (line.substr(0, start.size()) == start) return true;
    }
    return false;
  }

 private:
  size_t limit_;
  std::deque<std::string> lines_;
};

}  // namespace trevana
