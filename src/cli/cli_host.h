// The command-line host: status lines go to the terminal, the verbose debug copy only with
// --verbose, dialogs become printed notices (questions are answered "no").
#pragma once

#include <string_view>

#include "app/host.h"

namespace trevana::cli {

class CliHost : public Host {
 public:
  bool verbose = false;

  void write_console(std::string_view line) override;
  bool has_status_view() const override { return true; }
  void append_status_line(std::string_view line) override;
  void show_info(std::string_view title, std::string_view message) override;
  void show_warning(std::string_view title, std::string_view message) override;
  void show_error(std::string_view title, std::string_view message) override;
};

}  // namespace trevana::cli
