/*
 * Answers questions about processes and runs child programs through POSIX calls; on Linux, /proc
 * supplies what a signal cannot tell. A process identity pairs an id with the start time read when
 * it is taken, and the later check reads the start time again and compares the two. Child programs
 * are spawned from an argument list with their output on a pipe, which is read to its end before
 * the child is reaped. Signal dispositions belong to the whole process, so ignoring the terminal's
 * signals takes effect only from that call on.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "updater/platform.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

// POSIX leaves this declaration to the program. Passing it to the spawn calls gives the child the
// updater's own environment.
extern char** environ;

namespace updater {

namespace fs = std::filesystem;

namespace {

#if defined(__linux__)
// The fields of /proc/{pid}/stat after "pid (command) ": the command may hold ")" and blanks
// itself, so the fields start after the last ")".
std::vector<std::string> stat_fields(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  if (!std::getline(stat, content)) return {};
  // For "7 (a) b) S 1" the search from the end finds the second ")", so the fields are "S" and
  // "1". A search from the front would stop inside the command.
  const size_t close = content.rfind(')');
  if (close == std::string::npos) return {};
  std::vector<std::string> fields;
  size_t start = close + 1;
  // Runs of blanks are skipped, so they never become empty fields that would shift the indexes
  // below.
  while (start < content.size()) {
    while (start < content.size() && content[start] == ' ') ++start;
    const size_t end = content.find(' ', start);
    if (start < content.size())
      fields.push_back(content.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end;
  }
  return fields;
}

constexpr size_t STATE_FIELD = 0;        // field 3 of stat(5)
// The vector starts at field 3, so an index is the field number less 3: 22 - 3 = 19.
constexpr size_t START_TIME_FIELD = 19;  // field 22: clock ticks after boot
#endif

// Empty means "not known" (process gone, line too short, no number, or not Linux). Callers must
// not read it as a different process.
std::optional<unsigned long long> start_time_of(long pid) {
#if defined(__linux__)
  const std::vector<std::string> fields = stat_fields(pid);
  if (fields.size() <= START_TIME_FIELD) return std::nullopt;
  try {
    return std::stoull(fields[START_TIME_FIELD]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
#else
  (void)pid;
  return std::nullopt;
#endif
}

// A zombie still has its id and answers signal 0, so only the state letter tells it from a live
// process.
bool is_zombie(long pid) {
#if defined(__linux__)
  const std::vector<std::string> fields = stat_fields(pid);
  return fields.size() > STATE_FIELD && fields[STATE_FIELD] == "Z";
#else
  (void)pid;
  return false;
#endif
}

}  // namespace

// The start time is read here and now, so take the identity while the id still belongs to the
// process meant.
ProcessIdentity identify_process(long pid) {
  ProcessIdentity identity{pid, std::nullopt};
  if (pid > 0) identity.start_time = start_time_of(pid);
  return identity;
}

// Signal 0 delivers nothing and only checks that the id can be signalled. After the zombie check
// the start times are compared: recorded 5000 and now 9000 means the id was reused, so the answer
// is false. When either time is unknown, the process counts as running.
bool is_process_running(const ProcessIdentity& process) {
  if (process.pid <= 0) return false;
  // EPERM: the process exists, it belongs to someone this user may not signal.
  if (::kill(static_cast<pid_t>(process.pid), 0) != 0 && errno != EPERM) return false;
  if (is_zombie(process.pid)) return false;
  if (process.start_time) {
    const std::optional<unsigned long long> now = start_time_of(process.pid);
    if (now && *now != *process.start_time) return false;
  }
  return true;
}

bool is_pid_running(long pid) { return is_process_running(ProcessIdentity{pid, std::nullopt}); }

void keep_running_without_terminal() {
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

void request_process_end(long pid) {
  // kill() takes 0 and negative ids as process groups, so such an id would signal more than one
  // process.
  if (pid <= 0) throw std::runtime_error("no process id to ask");
  if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) throw std::runtime_error(std::strerror(errno));
}

fs::path running_executable_path() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // With no buffer this call fails but stores the needed size, which the second call then uses.
  // The path it gives may hold links or "..", which canonical() resolves.
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) == 0) {
    std::error_code ec;
    const fs::path path = fs::canonical(buffer.c_str(), ec);
    if (!ec) return path;
  }
  return {};
#else
  // The kernel keeps this link pointing at the running executable. A link that cannot be read
  // gives an empty path, so callers should test for that.
  std::error_code ec;
  const fs::path path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : path;
#endif
}

std::optional<fs::path> find_on_path(const std::string& name) {
  const char* search = std::getenv("PATH");
  if (!search || name.empty()) return std::nullopt;
  std::string folders = search;
  size_t start = 0;
  // For "/bin:/usr/bin" the parts end at 4 and 13. After the last one start is 14, past the size
  // of 13, which ends the loop.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;  // the current folder is never searched
    const fs::path candidate = fs::path(folder) / name;
    std::error_code ec;
    // Folders usually have the execute bit too, so access() alone would accept a folder of that
    // name.
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

int run_reading_lines(const std::vector<std::string>& argv,
                      const std::function<void(const std::string&)>& on_line) {
  if (argv.empty()) throw std::runtime_error("nothing to run");
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error(std::strerror(errno));
  ::fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Both original pipe ends close on exec, while copies made by dup2 do not carry that flag. The
  // child thus keeps the pipe only as its standard output and error.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);

  // The pointers refer to the strings in argv, which outlive the spawn call. The list must end
  // with a null pointer.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  // A name with a slash is used as a path; one without is looked up on PATH by posix_spawnp.
  const bool has_slash = argv[0].find('/') != std::string::npos;
  const int started =
      has_slash ? ::posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ)
                : ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  // The parent's copy of the write end must be closed as well, or read() would never report the
  // end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // The spawn functions return the error number themselves, so errno is not consulted here.
  if (started != 0) {
    ::close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(started));
  }

  // A receiver that throws does not leave the child behind: the output is drained, the child
  // reaped, and then the error goes on.
  std::exception_ptr error;
  // After the first exception further lines are dropped but reading goes on, so the child cannot
  // block on a full pipe.
  auto deliver = [&](const std::string& line) {
    if (error) return;
    try {
      on_line(line);
    } catch (...) {
      error = std::current_exception();
    }
  };
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    // Blocks end anywhere, so an unfinished line waits in pending: "ab\ncd" followed by "e\n"
    // delivers "ab" and then "cde".
    size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      deliver(line);
    }
  }
  ::close(pipe_fds[0]);
  // Output may end without a line break; the rest is still a line.
  if (!pending.empty()) deliver(pending);

  int status = 0;
  // A signal handler can interrupt the wait, which is then repeated; any other failure is thrown.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::strerror(errno));
  }
  if (error) std::rethrow_exception(error);
  // A child killed by SIGKILL (9) gives 137, the convention of shells.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void name_current_thread(const std::string& name) {
#if defined(__APPLE__)
  // macOS names only the calling thread, so no thread is passed.
  pthread_setname_np(name.substr(0, 63).c_str());
#else
  // Linux allows 15 bytes and a terminator and refuses longer names outright, so the name is cut
  // first.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
}

}  // namespace updater
