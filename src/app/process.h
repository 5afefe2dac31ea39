// Child processes: the one layer through which the program runs every outside tool.
//
// A child is started directly from an argument list, never through a shell, so no character of a
// file name can change what runs. Its standard output is piped and read as text lines (a line ends
// at "\n", "\r" or "\r\n", as ffmpeg writes both); standard error is merged into it unless the
// caller captures it apart. The child gets an empty standard input, unless it reads another child's
// standard output (ProcessOptions::stdin_from).
//
// Control works on the whole child: suspend/resume freeze and thaw it (on POSIX its process group
// receives SIGSTOP/SIGCONT), kill ends it. Every running child is known to a process-wide registry
// so that `kill_all_children` can end them when the program exits; on Linux a child is also killed
// by the kernel when the thread that started it dies with the program (PR_SET_PDEATHSIG), so start
// long-lived children from a thread that lives as long as they should. The whole tree of a child
// dies with the program, however it ends: on POSIX a small guardian process kills the process
// groups of the children still running once the program is gone; on Windows they share a job
// object that closes with the program.
//
// A child inherits only its three standard streams: every other descriptor of this program (and of
// whatever started it) is closed before the exec.
//
// Threads: a ChildProcess object belongs to one thread at a time, except `suspend`, `resume`,
// `kill`, `running` and `pid`, which any thread may call while another reads or waits.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace trevana {

class ChildProcess;

enum class StderrMode {
  Merge,     // into standard output, in the order written
  Separate,  // collected apart; see ChildProcess::stderr_text
  Discard,   // to the null device
};

struct ProcessOptions {
  StderrMode stderr_mode = StderrMode::Merge;
  bool capture_stdout = true;  // false: standard output goes to the null device
  std::optional<std::filesystem::path> working_dir;
  std::vector<std::pair<std::string, std::string>> extra_env;  // added to the inherited environment
  bool die_with_parent = true;  // Linux: killed when the starting thread/program dies
  bool hide_window = true;      // Windows: no console window
  // Pipelines of two children. `stdout_to_child`: standard output goes into a pipe that this
  // program does not read, kept for a second child started with `stdin_from` naming this one,
  // which reads it as its standard input straight from the pipe (nothing passes through this
  // program). Once that reader has ended, `close_stdout` the writer so that it sees a broken pipe
  // instead of waiting for a reader forever.
  bool stdout_to_child = false;
  ChildProcess* stdin_from = nullptr;
};

// The child could not be started (missing executable, no permission, ...). what() is the reason.
class ProcessStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ChildProcess {
 public:
  enum class ReadStatus { Line, EndOfOutput, TimedOut };
  struct ReadResult {
    ReadStatus status;
    std::string line;
  };

  // argv[0] is the program: a path, or a bare name looked up on the search path.
  static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                             const ProcessOptions& options = {});

  ~ChildProcess();  // a child still running is killed and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  long pid() const;

  // Next line of standard output without its terminator; nullopt at the end of the output.
  std::optional<std::string> read_line();
  // Same, giving up after `timeout`.
  ReadResult read_line_for(std::chrono::milliseconds timeout);
  // The rest of standard output.
  std::string read_all();
  // Appends standard output to `out` until its end (true) or until `deadline` passes (false).
  bool read_all_until(std::chrono::steady_clock::time_point deadline, std::string& out);
  // Standard error collected so far (StderrMode::Separate); complete once the child has been waited.
  std::string stderr_text() const;

  // Exit status: 0..255, or minus the signal number when a signal ended the child.
  int wait();
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  std::optional<int> poll();
  std::optional<int> exit_code() const;

  bool running();
  bool suspend();
  bool resume();
  bool suspended() const { return suspended_.load(); }
  void kill();
  // Closes this program's end of the standard-output pipe; nothing more can be read.
  void close_stdout();

  struct Impl;

 private:
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> suspended_{false};
};

struct RunOptions {
  ProcessOptions process;
  std::optional<std::chrono::milliseconds> timeout;  // none: wait as long as it takes
};

struct ProcessResult {
  bool started = false;
  std::string start_error;  // when not started
  bool timed_out = false;   // the child was killed at the time-out
  int exit_code = -1;
  std::string output;        // standard output (with standard error when merged)
  std::string error_output;  // standard error when captured apart

  bool ok() const { return started && !timed_out && exit_code == 0; }
};

// Runs a child to its end and collects its output. Never throws for a child that fails to start
// or run: the result says what happened.
ProcessResult run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

// Starts a program that is meant to outlive this one (the updater): it is not one of this
// program's children in the registry, is not killed at exit or with the starting thread, runs in
// a session of its own and inherits the standard streams; nobody waits for it or reads its
// output. Returns its process id. Throws ProcessStartError when it cannot be started.
long start_detached_process(const std::vector<std::string>& argv);

// True while a process with this id exists and has not ended (zombies count as ended).
bool process_is_alive(long pid);

// Kills every child this program started that is still running. Safe from any thread.
void kill_all_children();

// Process ids of the running children this program started.
std::vector<long> running_child_pids();

}  // namespace trevana
