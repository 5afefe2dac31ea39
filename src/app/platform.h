// Small operating-system services the core needs: where the running program sits, the user's home
// folder, environment variables and permission bits. One implementation file per system family
// (platform_posix.cpp, platform_win.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trevana {

// Full path of the running executable.
std::filesystem::path current_executable_path();

// This program's process id.
long current_process_id();

// The user's home folder ("~" expanded); empty when it cannot be determined.
std::filesystem::path user_home_dir();

// Value of an environment variable; nullopt when it is not set (an empty value is returned as "").
std::optional<std::string> get_env(const std::string& name);

// True when `path` is a regular file that the current user may execute.
bool is_user_executable(const std::filesystem::path& path);

// Adds the execute bits for owner, group and others to a regular file, keeping the other bits.
// Returns false (and leaves the file alone) when the path is not a regular file or chmod fails.
bool add_execute_bits(const std::filesystem::path& path);

}  // namespace trevana
