// The last lines a child printed, kept for its failure text: what the queue shows and scans for
// problems that would hit every later item (a full drive, a missing encoder).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "engine/encode_failure.h"

namespace trevana {

class OutputTail {
 public:
  static constexpr size_t DEFAULT_LINES = 20;

  explicit OutputTail(size_t limit = DEFAULT_LINES) : limit_(limit) {}

  // Keeps a (trimmed) line; empty lines, the lines of ffmpeg's start-up banner (its version,
  // build and library versions) and the "key=value" lines of "-progress" never explain a failure
  // and are left out, so that a run that fails reports its error lines rather than those. The
  // first specific error line is remembered however long the run goes on after it.
  void add(std::string_view line) {
    if (line.empty() || is_banner_line(line) || is_progress_line(line)) return;
    if (first_error_.empty() && is_specific_error_line(line)) first_error_ = std::string(line);
    lines_.emplace_back(line);
    if (lines_.size() > limit_) {
      if (lines_.front() == first_error_) first_error_kept_out_ = true;
      lines_.pop_front();
    }
  }

  bool empty() const { return lines_.empty(); }
  const std::string& back() const { return lines_.back(); }

  // The kept lines, one per line of text.
  std::string joined() const {
    std::string text;
    for (const auto& line : lines_) text += (text.empty() ? "" : "\n") + line;
    return text;
  }

  // What the run leaves as its failure text: the kept lines, after the first specific error
  // line when that has scrolled out of them.
  std::string failure_text() const {
    if (!first_error_kept_out_) return joined();
    return first_error_ + (lines_.empty() ? "" : "\n" + joined());
  }

  // "out_time=00:00:01.000000", "progress=continue": ffmpeg's machine-readable progress.
  static bool is_progress_line(std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) return false;
    for (char c : line.substr(0, equals))
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return line.find(' ', equals) == std::string_view::npos;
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
  std::string first_error_;
  bool first_error_kept_out_ = false;
};

}  // namespace trevana
