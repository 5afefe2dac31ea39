// The updater's command line: "--app-dir", "--wait-pid", "--close-request-file", and a help
// option. Trevana always passes all three (the update hand-off).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace updater {

struct UpdaterOptions {
  std::filesystem::path app_dir;             // absolute; defaults to the updater's own folder
  long wait_pid = 0;                         // 0: wait for nobody
  std::filesystem::path close_request_file;  // empty: none
};

struct ParsedCommandLine {
  std::optional<UpdaterOptions> options;  // set when the program should run
  std::string output;                     // help or usage text to print
  int exit_code = 0;  // when `options` is empty: 0 after help, 2 after a usage error
};

// `arguments` start with the program's own path. Unknown options, missing values and a
// "--wait-pid" that is not an integer give a usage error.
ParsedCommandLine parse_args(const std::vector<std::string>& arguments);

}  // namespace updater
