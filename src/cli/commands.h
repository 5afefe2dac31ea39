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
int cmd_settings(const std::vector<std::string>& args);
int cmd_ai_setup(const std::vector<std::string>& args);
// The queue commands (cmd_queue.cpp, cmd_run.cpp).
int cmd_add(const std::vector<std::string>& args);
int cmd_list(const std::vector<std::string>& args);
int cmd_details(const std::vector<std::string>& args);
int cmd_run(const std::vector<std::string>& args);
int cmd_retry_failed(const std::vector<std::string>& args);
int cmd_force_run(const std::vector<std::string>& args);
int cmd_remove(const std::vector<std::string>& args);
int cmd_clear(const std::vector<std::string>& args);

}  // namespace trevana::cli
