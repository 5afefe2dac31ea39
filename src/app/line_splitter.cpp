#include "app/line_splitter.h"

namespace trevana {

void LineSplitter::append(std::string_view bytes) {
  // Taken lines are cut off only now and then, so that a piece of many short lines is split in
  // linear time.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

void LineSplitter::drop_owed_line_feed() {
  if (!owes_line_feed_ || start_ >= buffer_.size()) return;
  if (buffer_[start_] == '\n') ++start_;
  owes_line_feed_ = false;
}

std::optional<std::string> LineSplitter::next_line() {
  drop_owed_line_feed();
  const size_t end = buffer_.find_first_of("\r\n", start_);
  if (end == std::string::npos) {
    if (!ended_ || start_ >= buffer_.size()) return std::nullopt;
    std::string line = buffer_.substr(start_);
    buffer_.clear();
    start_ = 0;
    return line;
  }
  std::string line = buffer_.substr(start_, end - start_);
  start_ = end + 1;
  if (buffer_[end] == '\r') {
    if (start_ < buffer_.size()) {
      if (buffer_[start_] == '\n') ++start_;
    } else {
      owes_line_feed_ = true;
    }
  }
  return line;
}

std::string LineSplitter::take_rest() {
  drop_owed_line_feed();
  std::string rest = buffer_.substr(start_);
  buffer_.clear();
  start_ = 0;
  if (!rest.empty()) owes_line_feed_ = false;
  return rest;
}

}  // namespace trevana
