// The command-line host: status lines go to the terminal, the verbose debug copy only with
// --verbose, dialogs become printed notices. A question is answered "yes" with --yes, asked on the
// terminal when standard input is one, and answered "no" otherwise (said on standard error).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/host.h"
#include "queue/progress_registry.h"

namespace trevana::cli {

// True when the stream is a terminal (a person may be reading, or answering).
bool is_terminal(FILE* stream);

class CliHost : public Host {
 public:
  bool verbose = false;
  bool show_live_progress = false;  // draw the progress displays on standard error
  bool answer_yes = false;          // --yes: every question is answered "yes"

  // Draws the registry's displays when they changed since the last call (the CLI's loops call it
  // after each round of draining, as a window reads them on its timer).
  void poll_progress(const ProgressRegistry& registry);
  void show_progress(const ProgressSnapshot& snapshot);
  // Ends the live progress line so that later output starts on a fresh line.
  void end_live_progress();

  void write_console(std::string_view line) override;
  bool has_status_view() const override { return true; }
  void append_status_lines(const std::vector<std::string>& lines) override;
  void show_info(std::string_view title, std::string_view message) override;
  void show_warning(std::string_view title, std::string_view message) override;
  void show_error(std::string_view title, std::string_view message) override;
  bool ask_yes_no(std::string_view title, std::string_view message) override;

 private:
  void clear_live_line();

  std::uint64_t drawn_revision_ = 0;
  std::string current_file_;
  std::string file_label_;
  std::string queue_label_;
  std::string last_drawn_;
  bool line_open_ = false;
  std::chrono::steady_clock::time_point last_plain_print_{};
};

}  // namespace trevana::cli
