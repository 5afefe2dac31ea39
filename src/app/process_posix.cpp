#include "app/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "app/line_splitter.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <fstream>

extern char** environ;

namespace trevana {

namespace {

// Guards the registry and every reap and signal, so that a signal never reaches a process id that
// has been reaped (and perhaps reused) meanwhile.
std::mutex g_children_mutex;
std::set<pid_t>& children() {
  static std::set<pid_t> set;
  return set;
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

std::string errno_text(int err) { return std::strerror(err); }

// The steps a new child takes before exec are made as bare system calls: on Linux the child
// shares this program's memory until it execs (see spawn_child), so nothing that keeps state in
// that memory may run in it, neither the C library's locks and caches nor a sanitizer's
// bookkeeping. They are equally right after a fork.
#if defined(__linux__)
#define TREVANA_CHILD_SIDE __attribute__((no_sanitize("address", "thread", "undefined")))
#else
#define TREVANA_CHILD_SIDE
#endif

// The highest descriptor number to close in a child when the kernel cannot close a range; read by
// the parent before each start (a child may not call into the C library).
long descriptor_limit() {
  rlimit limit{};
  long highest = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<long>(limit.rlim_cur) < highest)
    highest = static_cast<long>(limit.rlim_cur);
  return highest;
}

// Closes every descriptor from 3 up, except `keep`, in a child before exec: the child must not
// hold files, sockets or pipes of this program or of whatever started it (the pipe of another
// child would keep that child from ever seeing its reader go). Async-signal-safe.
TREVANA_CHILD_SIDE void close_inherited_descriptors(int keep, long limit) {
#if defined(__linux__) && defined(SYS_close_range)
  bool closed = true;
  if (keep > 3) closed = ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) == 0;
  const unsigned from = static_cast<unsigned>(keep >= 3 ? keep + 1 : 3);
  if (closed && ::syscall(SYS_close_range, from, ~0u, 0u) == 0) return;
#endif
#if defined(__linux__)
  // Kernels before 5.9.
  for (long fd = 3; fd < limit; ++fd)
    if (fd != keep) ::syscall(SYS_close, fd);
#else
  for (long fd = 3; fd < limit; ++fd)
    if (fd != keep) ::close(static_cast<int>(fd));
#endif
}

// A child before exec: every signal this program catches goes back to its default action (the
// child has its own copy of the dispositions, but none of this program's handlers may run in it),
// SIGPIPE is no longer ignored, and the signal mask goes back to empty, so the tool stops and
// ends as it would when started from a shell. Async-signal-safe.
TREVANA_CHILD_SIDE void reset_signals_for_exec() {
#if defined(__linux__)
  // The kernel's own layout of a signal action (the same on every Linux architecture that has
  // SA_RESTORER, and all zero here except the handler that is read).
  struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  };
  constexpr unsigned long MASK_BYTES = sizeof(unsigned long);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    KernelSigaction current{};
    if (::syscall(SYS_rt_sigaction, sig, nullptr, &current, MASK_BYTES) != 0) continue;
    if (current.handler != SIG_DFL && (current.handler != SIG_IGN || sig == SIGPIPE)) {
      const KernelSigaction to_default{SIG_DFL, 0, nullptr, 0};
      ::syscall(SYS_rt_sigaction, sig, &to_default, nullptr, MASK_BYTES);
    }
  }
  const unsigned long none = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, MASK_BYTES);
#else
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current{};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL && (current.sa_handler != SIG_IGN || sig == SIGPIPE))
      ::signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
#endif
}

// The guardian: a small process of its own that outlives this program by a moment and kills the
// process groups of every child still running when this program ends, however it ends (SIGKILL
// included). The kernel's parent-death signal reaches only direct children; a tool's own children
// (an AI engine's helpers, a shell's pipeline) sit in the child's process group and are reached
// only by a group kill. This program tells the guardian each group it starts and each it has
// reaped, over a local socket; the guardian sees its end when this program is gone.
//
// Forked from a program with threads, the guardian uses only async-signal-safe calls (read,
// kill, _exit) and fixed memory.
struct GuardianMessage {
  int32_t group;  // > 0: started; < 0: -group reaped
};
constexpr size_t GUARDIAN_SLOTS = 4096;
pid_t g_guarded[GUARDIAN_SLOTS];  // the guardian's copy only

[[noreturn]] void guardian_main(int read_fd, long limit) {
  ::setpgid(0, 0);  // out of the terminal's group: Ctrl+C is for this program, not the guardian
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGTERM, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  close_inherited_descriptors(read_fd, limit);
  ::close(0);
  ::close(1);
  ::close(2);
  for (size_t i = 0; i < GUARDIAN_SLOTS; ++i) g_guarded[i] = 0;
  GuardianMessage message{};
  for (;;) {
    const ssize_t n = ::read(read_fd, &message, sizeof message);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof message)) break;  // the program is gone
    const pid_t group = static_cast<pid_t>(message.group > 0 ? message.group : -message.group);
    for (size_t i = 0; i < GUARDIAN_SLOTS; ++i) {
      if (message.group > 0 && g_guarded[i] == 0) {
        g_guarded[i] = group;
        break;
      }
      if (message.group < 0 && g_guarded[i] == group) {
        g_guarded[i] = 0;
        break;
      }
    }
  }
  for (size_t i = 0; i < GUARDIAN_SLOTS; ++i)
    if (g_guarded[i] > 0) ::kill(-g_guarded[i], SIGKILL);
  ::_exit(0);
}

// The write end of the guardian's pipe, started on first use; -1 when it could not be started
// (children then still die with this program through the parent-death signal). Guarded by
// g_children_mutex.
int g_guardian_fd = -2;

void tell_guardian(int32_t group) {
  if (g_guardian_fd == -2) {
    g_guardian_fd = -1;
    // A socket rather than a pipe: writing to a guardian that died must fail, not raise SIGPIPE.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
#if defined(SO_NOSIGPIPE)
      const int on = 1;
      ::setsockopt(fds[1], SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
      const long limit = descriptor_limit();
      const pid_t guardian = ::fork();
      if (guardian == 0) guardian_main(fds[0], limit);
      ::close(fds[0]);
      if (guardian > 0) {
        g_guardian_fd = fds[1];
      } else {
        ::close(fds[1]);
      }
    }
  }
  if (g_guardian_fd < 0) return;
  const GuardianMessage message{group};
  ssize_t n;
#if defined(MSG_NOSIGNAL)
  constexpr int flags = MSG_NOSIGNAL;
#else
  constexpr int flags = 0;
#endif
  do {
    n = ::send(g_guardian_fd, &message, sizeof message, flags);
  } while (n < 0 && errno == EINTR);
}

// What a new child needs between its start and exec, prepared by the parent beforehand.
struct ChildSetup {
  // The program's full paths to try in turn: the name itself when it holds a "/", otherwise the
  // name in each folder of this program's PATH, as execvp would search them.
  std::vector<std::string> candidates;
  std::vector<char*> candidate_ptrs;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;  // nullptr: this program's working folder
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  int exec_report_fd = -1;  // a failed exec writes its errno here; closes itself at exec
  long descriptor_limit = 65536;
  bool die_with_parent = false;
  pid_t parent = -1;

  void find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) {
      candidates.push_back(name);
    } else {
      const char* path = ::getenv("PATH");
      const std::string folders = path ? path : "/bin:/usr/bin";
      size_t begin = 0;
      for (;;) {
        const size_t end = folders.find(':', begin);
        const std::string folder =
            folders.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        candidates.push_back(folder.empty() ? name : folder + "/" + name);
        if (end == std::string::npos) break;
        begin = end + 1;
      }
    }
    for (std::string& c : candidates) candidate_ptrs.push_back(c.data());
  }
};

// Puts `from` at descriptor `to` for exec (a descriptor already in place loses close-on-exec).
TREVANA_CHILD_SIDE void move_descriptor(int from, int to) {
#if defined(__linux__)
  if (from == to) {
    ::syscall(SYS_fcntl, to, F_SETFD, 0);
  } else {
    ::syscall(SYS_dup3, from, to, 0);
  }
#else
  if (from == to) {
    ::fcntl(to, F_SETFD, 0);
  } else {
    ::dup2(from, to);
  }
#endif
}

[[noreturn]] TREVANA_CHILD_SIDE void child_fail(int report_fd, int err) {
#if defined(__linux__)
  ::syscall(SYS_write, report_fd, &err, sizeof err);
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
#else
  (void)!::write(report_fd, &err, sizeof err);
  ::_exit(127);
#endif
}

// The child's side, on a stack of its own and in this program's memory until exec.
TREVANA_CHILD_SIDE int child_main(void* arg) {
  const ChildSetup& setup = *static_cast<const ChildSetup*>(arg);
#if defined(__linux__)
  ::syscall(SYS_setpgid, 0, 0);
  if (setup.die_with_parent) {
    ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::syscall(SYS_getppid) != setup.parent) ::syscall(SYS_exit_group, 127);
  }
#else
  ::setpgid(0, 0);
#endif
  reset_signals_for_exec();
  move_descriptor(setup.stdin_fd, 0);
  move_descriptor(setup.stdout_fd, 1);
  move_descriptor(setup.stderr_fd, 2);
  // Only the three standard descriptors go on (and the pipe that reports a failed exec, which
  // closes itself at exec).
  close_inherited_descriptors(setup.exec_report_fd, setup.descriptor_limit);
#if defined(__linux__)
  if (setup.cwd && ::syscall(SYS_chdir, setup.cwd) != 0) child_fail(setup.exec_report_fd, errno);
  char* const* envp = setup.envp ? setup.envp : environ;
  // As execvp: a folder where the program is missing is passed over; a program found but not
  // allowed to run is what is reported when no folder has one that runs.
  int err = ENOENT;
  bool denied = false;
  for (const char* candidate : setup.candidate_ptrs) {
    ::syscall(SYS_execve, candidate, setup.argv, envp);
    err = errno;
    if (err == EACCES) {
      denied = true;
    } else if (err != ENOENT && err != ENOTDIR && err != ESTALE && err != ENODEV &&
               err != ETIMEDOUT) {
      child_fail(setup.exec_report_fd, err);
    }
  }
  child_fail(setup.exec_report_fd, denied ? EACCES : err);
#else
  if (setup.cwd && ::chdir(setup.cwd) != 0) child_fail(setup.exec_report_fd, errno);
  if (setup.envp) environ = const_cast<char**>(setup.envp);
  ::execvp(setup.argv[0], setup.argv);
  child_fail(setup.exec_report_fd, errno);
#endif
}

// ThreadSanitizer treats every clone as a fork and marks the child as a forked child in memory
// that, with a shared address space, is this program's own; under it the child is forked.
#if defined(__SANITIZE_THREAD__)
#define TREVANA_SPAWN_BY_FORK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TREVANA_SPAWN_BY_FORK 1
#endif
#endif
#if !defined(__linux__)
#define TREVANA_SPAWN_BY_FORK 1
#endif

// Starts a child running child_main(setup). Returns its pid, or -1 with errno set.
//
// On Linux the child shares this program's memory until it execs (as posix_spawn does), on a
// small stack of its own, and the calling thread waits until then. A fork would copy the page
// tables of a large program with threads and leave every page copy-on-write for all its threads
// afterwards: with eight encodes starting their tools that cost the window tens of milliseconds at
// a time. All signals stay blocked across the start, so no handler of this program ever runs in
// the child.
pid_t spawn_child(ChildSetup& setup) {
  setup.descriptor_limit = descriptor_limit();
#if !defined(TREVANA_SPAWN_BY_FORK)
  constexpr size_t STACK_SIZE = 256 * 1024;
  void* stack = ::mmap(nullptr, STACK_SIZE, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all_signals, previous_mask;
  sigfillset(&all_signals);
  ::pthread_sigmask(SIG_SETMASK, &all_signals, &previous_mask);
  const pid_t pid = ::clone(child_main, static_cast<char*>(stack) + STACK_SIZE,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  const int err = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ::munmap(stack, STACK_SIZE);
  errno = err;
  return pid;
#else
  const pid_t pid = ::fork();
  if (pid == 0) child_main(&setup);
  return pid;
#endif
}

}  // namespace

struct ChildProcess::Impl {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  LineSplitter lines;
  bool eof = false;
  std::optional<int> status;  // set once reaped; written under g_children_mutex
  std::thread stderr_reader;
  mutable std::mutex stderr_mutex;
  std::string stderr_text;

  ~Impl() {
    if (stderr_reader.joinable()) stderr_reader.join();
    close_fd(out_fd);
    close_fd(err_fd);
  }

  // Reaps the child if it has ended. Returns the status once known.
  std::optional<int> try_reap() {
    std::lock_guard lock(g_children_mutex);
    if (status) return status;
    int raw = 0;
    pid_t r = ::waitpid(pid, &raw, WNOHANG);
    if (r == pid) {
      status = decode_status(raw);
      children().erase(pid);
      tell_guardian(-static_cast<int32_t>(pid));
    } else if (r < 0 && errno == ECHILD) {
      status = -1;
      children().erase(pid);
      tell_guardian(-static_cast<int32_t>(pid));
    }
    return status;
  }

  bool signal_group(int sig) {
    std::lock_guard lock(g_children_mutex);
    if (status) return false;
    return ::kill(-pid, sig) == 0 || ::kill(pid, sig) == 0;
  }

  // Reads more output into `lines`. Returns false on time-out.
  bool fill(int timeout_ms) {
    if (out_fd < 0) {
      eof = true;
      lines.end();
      return true;
    }
    pollfd pfd{out_fd, POLLIN, 0};
    for (;;) {
      int r = ::poll(&pfd, 1, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return false;
      break;
    }
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(out_fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        eof = true;
        lines.end();
      } else {
        lines.append(std::string_view(chunk, static_cast<size_t>(n)));
      }
      return true;
    }
  }

  std::optional<std::string> take_line() { return lines.next_line(); }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() {
  if (impl_ && impl_->pid > 0 && !impl_->try_reap()) {
    kill();
    wait();
  }
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const ProcessOptions& options) {
  if (argv.empty()) throw ProcessStartError("no program given");

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  if (!options.extra_env.empty()) {
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      bool replaced = false;
      for (const auto& [k, v] : options.extra_env) replaced |= entry.rfind(k + "=", 0) == 0;
      if (!replaced) env_storage.push_back(entry);
    }
    for (const auto& [k, v] : options.extra_env) env_storage.push_back(k + "=" + v);
    for (auto& s : env_storage) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
  const std::string cwd = options.working_dir ? options.working_dir->string() : std::string();
  const int stdin_fd = options.stdin_from ? options.stdin_from->impl_->out_fd : -1;
  if (options.stdin_from && stdin_fd < 0)
    throw ProcessStartError("the child to read from has no standard-output pipe");
  const bool pipe_stdout = options.capture_stdout || options.stdout_to_child;

  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, exec_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1], &exec_pipe[0],
                    &exec_pipe[1]})
      close_fd(*fd);
  };
  if ((pipe_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (options.stderr_mode == StderrMode::Separate && ::pipe2(err_pipe, O_CLOEXEC) != 0) ||
      ::pipe2(exec_pipe, O_CLOEXEC) != 0) {
    const int err = errno;
    close_all();
    throw ProcessStartError(errno_text(err));
  }
  // The child's unused standard streams. Without it the child would keep this program's own
  // streams in their place.
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) {
    const int err = errno;
    close_all();
    throw ProcessStartError("cannot open /dev/null: " + errno_text(err));
  }

  ChildSetup setup;
  setup.find_program(argv[0]);
  setup.argv = args.data();
  setup.envp = envp.empty() ? nullptr : envp.data();
  setup.cwd = cwd.empty() ? nullptr : cwd.c_str();
  setup.stdin_fd = stdin_fd >= 0 ? stdin_fd : devnull;
  setup.stdout_fd = out_pipe[1] >= 0 ? out_pipe[1] : devnull;
  switch (options.stderr_mode) {
    case StderrMode::Merge: setup.stderr_fd = setup.stdout_fd; break;
    case StderrMode::Separate: setup.stderr_fd = err_pipe[1]; break;
    case StderrMode::Discard: setup.stderr_fd = devnull; break;
  }
  setup.exec_report_fd = exec_pipe[1];
  setup.die_with_parent = options.die_with_parent;
  setup.parent = ::getpid();

  const pid_t pid = spawn_child(setup);
  if (pid < 0) {
    const int err = errno;
    close_all();
    close_fd(devnull);
    throw ProcessStartError(errno_text(err));
  }

  // Parent.
  ::setpgid(pid, pid);  // also done by the child; whichever runs first wins the race harmlessly
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  close_fd(exec_pipe[1]);
  close_fd(devnull);
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(exec_pipe[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close_fd(exec_pipe[0]);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    throw ProcessStartError(errno_text(child_errno) + ": '" + argv[0] + "'");
  }

  auto impl = std::make_unique<Impl>();
  impl->pid = pid;
  impl->out_fd = out_pipe[0];
  impl->err_fd = err_pipe[0];
  {
    std::lock_guard lock(g_children_mutex);
    children().insert(pid);
    if (options.die_with_parent) tell_guardian(static_cast<int32_t>(pid));
  }
  if (impl->err_fd >= 0) {
    Impl* raw = impl.get();
    impl->stderr_reader = std::thread([raw] {
      char chunk[16384];
      for (;;) {
        ssize_t r = ::read(raw->err_fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        std::lock_guard lock(raw->stderr_mutex);
        raw->stderr_text.append(chunk, static_cast<size_t>(r));
      }
    });
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

long ChildProcess::pid() const { return impl_->pid; }

std::optional<std::string> ChildProcess::read_line() {
  for (;;) {
    if (auto line = impl_->take_line()) return line;
    if (impl_->eof) return std::nullopt;
    impl_->fill(-1);
  }
}

ChildProcess::ReadResult ChildProcess::read_line_for(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto line = impl_->take_line()) return {ReadStatus::Line, std::move(*line)};
    if (impl_->eof) return {ReadStatus::EndOfOutput, {}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !impl_->fill(static_cast<int>(left.count())))
      return {ReadStatus::TimedOut, {}};
  }
}

std::string ChildProcess::read_all() {
  while (!impl_->eof) impl_->fill(-1);
  std::string rest = impl_->lines.take_rest();
  return rest;
}

std::string ChildProcess::stderr_text() const {
  std::lock_guard lock(impl_->stderr_mutex);
  return impl_->stderr_text;
}

int ChildProcess::wait() {
  for (;;) {
    if (auto status = impl_->try_reap()) {
      if (impl_->stderr_reader.joinable()) impl_->stderr_reader.join();
      return *status;
    }
    // Wait for the end without reaping, so that reaping stays under the registry lock.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOWAIT) < 0 &&
        errno != EINTR) {
      impl_->try_reap();
      if (!impl_->status) {
        std::lock_guard lock(g_children_mutex);
        impl_->status = -1;
      }
    }
  }
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (auto status = impl_->try_reap()) {
      if (impl_->stderr_reader.joinable()) impl_->stderr_reader.join();
      return status;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

std::optional<int> ChildProcess::poll() { return impl_->try_reap(); }

std::optional<int> ChildProcess::exit_code() const {
  std::lock_guard lock(g_children_mutex);
  return impl_->status;
}

bool ChildProcess::running() { return !impl_->try_reap().has_value(); }

bool ChildProcess::suspend() {
  const bool ok = impl_->signal_group(SIGSTOP);
  if (ok) suspended_ = true;
  return ok;
}

bool ChildProcess::resume() {
  const bool ok = impl_->signal_group(SIGCONT);
  if (ok) suspended_ = false;
  return ok;
}

void ChildProcess::kill() { impl_->signal_group(SIGKILL); }

void ChildProcess::close_stdout() {
  close_fd(impl_->out_fd);
  impl_->eof = true;
  impl_->lines.end();
}

ProcessResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
  ProcessResult result;
  std::unique_ptr<ChildProcess> child;
  try {
    child = ChildProcess::start(argv, options.process);
  } catch (const ProcessStartError& e) {
    result.start_error = e.what();
    return result;
  }
  result.started = true;
  const auto deadline = options.timeout
                            ? std::chrono::steady_clock::now() + *options.timeout
                            : std::chrono::steady_clock::time_point::max();
  std::optional<int> code;
  if (child->read_all_until(deadline, result.output)) {
    if (options.timeout) {
      const auto left = std::max<std::chrono::steady_clock::duration>(
          deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
      code = child->wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(left));
    } else {
      code = child->wait();
    }
  }
  if (!code) {
    result.timed_out = true;
    child->kill();
    code = child->wait();
  }
  result.exit_code = *code;
  result.error_output = child->stderr_text();
  return result;
}

bool ChildProcess::read_all_until(std::chrono::steady_clock::time_point deadline, std::string& out) {
  for (;;) {
    if (impl_->eof) {
      out += read_all();
      return true;
    }
    int timeout_ms = -1;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        out += impl_->lines.take_rest();
        return false;
      }
      timeout_ms = static_cast<int>(left.count());
    }
    if (!impl_->fill(timeout_ms)) {
      out += impl_->lines.take_rest();
      return false;
    }
  }
}

long start_detached_process(const std::vector<std::string>& argv) {
  if (argv.empty()) throw ProcessStartError("no program given");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // exec_pipe: the grandchild's exec error (closed unread on success); pid_pipe: its process id,
  // from the intermediate child, which exits at once so the grandchild is nobody's child here.
  int exec_pipe[2] = {-1, -1}, pid_pipe[2] = {-1, -1};
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0 || ::pipe2(pid_pipe, O_CLOEXEC) != 0) {
    const int err = errno;
    for (int* fd : {&exec_pipe[0], &exec_pipe[1], &pid_pipe[0], &pid_pipe[1]}) close_fd(*fd);
    throw ProcessStartError(errno_text(err));
  }
  const long limit = descriptor_limit();
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int err = errno;
    for (int* fd : {&exec_pipe[0], &exec_pipe[1], &pid_pipe[0], &pid_pipe[1]}) close_fd(*fd);
    throw ProcessStartError(errno_text(err));
  }
  if (middle == 0) {
    // Intermediate child: only async-signal-safe calls.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      int err = errno;
      (void)!::write(exec_pipe[1], &err, sizeof err);
      ::_exit(127);
    }
    if (grandchild > 0) {
      pid_t id = grandchild;
      (void)!::write(pid_pipe[1], &id, sizeof id);
      ::_exit(0);
    }
    reset_signals_for_exec();
    // Nothing of this program goes on but the standard streams: an inherited descriptor of the
    // queue state file's lock would keep the queue locked for as long as the updater runs, and
    // the program started after the update could not save it.
    close_inherited_descriptors(exec_pipe[1], limit);
    ::execvp(args[0], args.data());
    int err = errno;
    (void)!::write(exec_pipe[1], &err, sizeof err);
    ::_exit(127);
  }
  close_fd(exec_pipe[1]);
  close_fd(pid_pipe[1]);
  int raw = 0;
  while (::waitpid(middle, &raw, 0) < 0 && errno == EINTR) {
  }
  pid_t started = -1;
  ssize_t n;
  do {
    n = ::read(pid_pipe[0], &started, sizeof started);
  } while (n < 0 && errno == EINTR);
  close_fd(pid_pipe[0]);
  int child_errno = 0;
  ssize_t e;
  do {
    e = ::read(exec_pipe[0], &child_errno, sizeof child_errno);
  } while (e < 0 && errno == EINTR);
  close_fd(exec_pipe[0]);
  if (e == static_cast<ssize_t>(sizeof child_errno))
    throw ProcessStartError(errno_text(child_errno) + ": '" + argv[0] + "'");
  if (n != static_cast<ssize_t>(sizeof started)) throw ProcessStartError("could not start the process");
  return static_cast<long>(started);
}

bool process_is_alive(long pid) {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
#if defined(__linux__)
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  std::getline(stat, content);
  const size_t close = content.rfind(')');
  if (close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z')
    return false;
#endif
  return true;
}

void kill_all_children() {
  std::lock_guard lock(g_children_mutex);
  for (pid_t pid : children()) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
}

std::vector<long> running_child_pids() {
  std::lock_guard lock(g_children_mutex);
  return std::vector<long>(children().begin(), children().end());
}

}  // namespace trevana
