/*
 * Prints notices and questions to standard error and keeps one progress line there that can be
 * redrawn. line_open_ records that this line is unfinished on the terminal: status lines and
 * questions erase it first, while end_live_progress keeps its text and moves below it. Polling
 * skips an unchanged registry revision, and drawing skips an unchanged text.
 */
#include "cli/cli_host.h"

#include <cstdio>
#include <iostream>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace trevana::cli {

bool is_terminal(FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return ::isatty(::fileno(stream)) != 0;
#endif
}

namespace {
bool stderr_is_terminal() { return is_terminal(stderr); }

void print_line(FILE* stream, std::string_view text) {
  // Written by length, because a string_view need not end in a null character.
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}
}  // namespace

// Standard output carries command results (JSON); everything else goes to standard error.
void CliHost::write_console(std::string_view line) {
  if (verbose) print_line(stderr, line);
}

void CliHost::append_status_lines(const std::vector<std::string>& lines) {
  clear_live_line();
  for (const std::string& line : lines) print_line(stderr, line);
}

void CliHost::poll_progress(const ProgressRegistry& registry) {
  if (!show_live_progress || registry.revision() == drawn_revision_) return;
  const ProgressSnapshot snapshot = registry.progress_snapshot();
  // Taken from the snapshot, not from the check above: the registry may have moved on in between,
  // and the stored number must belong to what is drawn.
  drawn_revision_ = snapshot.revision;
  show_progress(snapshot);
}

void CliHost::clear_live_line() {
  if (!line_open_) return;
  // The carriage return goes back to the first column and the escape sequence erases to the end of
  // the line.
  std::fputs("\r\033[K", stderr);
  line_open_ = false;
  // Forgotten so that the same text is drawn again after it was erased.
  last_drawn_.clear();
}

void CliHost::end_live_progress() {
  if (line_open_) std::fputc('\n', stderr);
  line_open_ = false;
  last_drawn_.clear();
}

// One line with the current file, the file progress and the queue progress. On a terminal it is
// redrawn in place; into a file or pipe a line is written at most once a second.
void CliHost::show_progress(const ProgressSnapshot& snapshot) {
  if (!show_live_progress) return;
  current_file_ = snapshot.current_file_text;
  file_label_ = snapshot.file_progress_label;
  queue_label_ = snapshot.queue_progress_label;
  std::string text = current_file_;
  for (const std::string* part : {&file_label_, &queue_label_})
    if (!part->empty()) text += "  |  " + *part;
  if (text.empty() || text == last_drawn_) return;
  if (stderr_is_terminal()) {
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    line_open_ = true;
  } else {
    const auto now = std::chrono::steady_clock::now();
    // Returns before last_drawn_ is set, so a text held back here still counts as new at the next
    // call.
    if (now - last_plain_print_ < std::chrono::seconds(1)) return;
    last_plain_print_ = now;
    print_line(stderr, text);
  }
  last_drawn_ = text;
}

void CliHost::show_info(std::string_view title, std::string_view message) {
  print_line(stderr, std::string(title) + ": " + std::string(message));
}

void CliHost::show_warning(std::string_view title, std::string_view message) {
  print_line(stderr, "Warning: " + std::string(title) + ": " + std::string(message));
}

void CliHost::show_error(std::string_view title, std::string_view message) {
  print_line(stderr, "Error: " + std::string(title) + ": " + std::string(message));
}

bool CliHost::ask_yes_no(std::string_view title, std::string_view message) {
  clear_live_line();
  const std::string question = std::string(title) + ": " + std::string(message);
  // Tested before the terminal check, so --yes also works in scripts with redirected input.
  if (answer_yes) {
    print_line(stderr, question + " yes (--yes)");
    return true;
  }
  if (!is_terminal(stdin)) {
    print_line(stderr, question + " no (standard input is not a terminal; add --yes to answer yes)");
    return false;
  }
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  std::string answer;
  // End of input counts as no, as does an empty reply or one that is not listed below.
  if (!std::getline(std::cin, answer)) return false;
  const std::string_view reply = answer;
  return reply == "y" || reply == "Y" || reply == "yes" || reply == "Yes" || reply == "YES";
}

}  // namespace trevana::cli
