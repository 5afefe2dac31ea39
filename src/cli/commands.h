// Command table of trevana-cli. Exit statuses: 0 success, 1 the work failed, 2 usage error.
#pragma once

#include <string>
#include <vector>

namespace trevana::cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

int run_cli(const std::vector<std::string>& args);

// Commands, each given the arguments after its name.
int cmd_probe(const std::vector<std::string>& args);
int cmd_command(const std::vector<std::string>& args);
int cmd_encode(const std::vector<std::string>& args);
int cmd_plan(const std::vector<std::string>& args);
int cmd_ai_setup(const std::vector<std::string>& args);

}  // namespace trevana::cli
