// What the updater asks of the operating system. One implementation file per system family
// (platform_posix.cpp, platform_win.cpp), chosen by the build.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace updater {

// False for ids of 0 or less; otherwise whether that process is alive. On POSIX a null signal
// probes it (any failure counts as not alive); on Linux a process that has exited but is not yet
// reaped by its parent (a zombie) counts as gone.
bool is_pid_running(long pid);

// Asks the process to end without forcing it: SIGTERM on POSIX, "taskkill /PID {pid}" on Windows
// (a non-zero exit is a failure). Throws std::runtime_error with the reason.
void request_process_end(long pid);

// Absolute path of the running executable.
std::filesystem::path running_executable_path();

// The first file named `name` in a folder of the search path that may be run, or nullopt.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

// Runs a program from an argument list (no shell parses anything), with standard error merged
// into standard output, and hands each output line (without its terminator) to `on_line` as it
// comes. Returns the exit status (128 + signal number when killed by a signal). Throws
// std::runtime_error when the program cannot be started.
int run_reading_lines(const std::vector<std::string>& argv,
                      const std::function<void(const std::string& line)>& on_line);

// Names the calling thread (seen in debuggers and process listings).
void name_current_thread(const std::string& name);

}  // namespace updater
