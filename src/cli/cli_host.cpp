#include "cli/cli_host.h"

#include <cstdio>
#include <string>

namespace trevana::cli {

namespace {
void print_line(FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}
}  // namespace

// Standard output carries command results (JSON); everything else goes to standard error.
void CliHost::write_console(std::string_view line) {
  if (verbose) print_line(stderr, line);
}

void CliHost::append_status_line(std::string_view line) { print_line(stderr, line); }

void CliHost::show_info(std::string_view title, std::string_view message) {
  print_line(stderr, std::string(title) + ": " + std::string(message));
}

void CliHost::show_warning(std::string_view title, std::string_view message) {
  print_line(stderr, "Warning: " + std::string(title) + ": " + std::string(message));
}

void CliHost::show_error(std::string_view title, std::string_view message) {
  print_line(stderr, "Error: " + std::string(title) + ": " + std::string(message));
}

}  // namespace trevana::cli
