// What the updater asks of the operating system. One implementation file per system family
// (platform_posix.cpp, platform_win.cpp), chosen by the build.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace updater {

// A process the updater waits for: its id and, where the system tells it, its start time (an
// opaque number), so that another process that later gets the same id is not taken for it.
struct ProcessIdentity {
  long pid = 0;
  std::optional<unsigned long long> start_time;
};

// The identity of the process running under `pid` now (no start time when it cannot be read).
ProcessIdentity identify_process(long pid);

// False for ids of 0 or less; otherwise whether that process is still alive. It is gone only when
// it truly is: no process has the id, the one that has it started at another time (the id was
// reused), or (Linux) it has exited and waits to be reaped (a zombie). A process this user may not
// signal or open (a permission error) exists.
bool is_process_running(const ProcessIdentity& process);
// The same for whichever process has the id now.
bool is_pid_running(long pid);

// Keeps the program going when the terminal that started it goes away or its output is closed:
// no SIGHUP ends it, and a write to a closed pipe fails instead of raising SIGPIPE. The ignored
// signals stay ignored in the programs it starts (the installation helper). Nothing on Windows.
void keep_running_without_terminal();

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
