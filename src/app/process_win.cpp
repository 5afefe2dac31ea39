// Windows side of the child-process layer: CreateProcessW with an argument line quoted by the
// rules of CommandLineToArgvW, pipes for output, CREATE_NO_WINDOW, a kill-on-close job object so
// that children end with the program, and NtSuspendProcess/NtResumeProcess for pause.
#include "app/process.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/line_splitter.h"
#include "app/text_util.h"

namespace trevana {

namespace {

// Converts in two passes: the first call returns the number of UTF-16 units, the second fills the
// string. The length is passed explicitly, so no terminator is counted. Empty input returns early
// because MultiByteToWideChar treats a zero length as an error.
std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
std::wstring quote_argument(const std::wstring& arg) {
  // An empty argument has to be quoted too, or it would vanish from the command line and shift the
  // ones after it.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // Backslashes before a quote are doubled and one more is added to escape the quote itself.
      // With one backslash in front, 1 * 2 + 1 = 3 are written, then the quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      // Before an ordinary character backslashes are literal, so they are copied as they are.
      out.append(backslashes, L'\\');
    }
    out.push_back(arg[i]);
  }
  out.push_back(L'"');
  return out;
}

// Created on first use and shared from then on. The handle is not closed here: the system closes
// it when this program ends, however it ends, and that kills the processes in the job. Null if
// creation failed, which start() checks.
HANDLE job_object() {
  static HANDLE job = [] {
    HANDLE h = CreateJobObjectW(nullptr, nullptr);
    if (h) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
      info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(h, JobObjectExtendedLimitInformation, &info, sizeof info);
    }
    return h;
  }();
  return job;
}

using NtProcessFn = LONG(NTAPI*)(HANDLE);
// Looks the function up at run time in ntdll, which is loaded in the process already. Returns null
// if the name is not found, so callers test the pointer before using it.
NtProcessFn nt_function(const char* name) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<NtProcessFn>(GetProcAddress(ntdll, name)) : nullptr;
}

// Guards the set returned by children(). A handle is removed from the set under this lock before
// it is closed, so code that walks the set under the lock does not meet a closed or reused handle.
std::mutex g_children_mutex;
std::set<HANDLE>& children() {
  static std::set<HANDLE> set;
  return set;
}

std::string last_error_text() {
  // Read first, since the calls below may overwrite the thread's last error.
  DWORD code = GetLastError();
  wchar_t* buffer = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text = buffer ? buffer : L"error";
  if (buffer) LocalFree(buffer);
  return std::string(trim(path_to_utf8(std::filesystem::path(text))));
}

}  // namespace

struct ChildProcess::Impl {
  HANDLE process = nullptr;
  DWORD pid = 0;
  // Read ends of the pipes; null when the stream is not piped to this program.
  HANDLE out = nullptr;
  HANDLE err = nullptr;
  LineSplitter lines;
  bool eof = false;
  // Filled by try_reap() once the process has ended, then kept as the cached exit code.
  std::optional<int> status;
  std::thread stderr_reader;
  std::thread stdout_reader;
  mutable std::mutex mutex;  // guards lines/eof filled by stdout_reader, and stderr_text
  std::condition_variable data;
  std::string stderr_text;

  // The readers are joined before the pipe handles they read from are closed. A join returns once
  // the write end of the pipe is closed, which is why ~ChildProcess ends the process before this
  // runs.
  ~Impl() {
    if (stdout_reader.joinable()) stdout_reader.join();
    if (stderr_reader.joinable()) stderr_reader.join();
    if (out) CloseHandle(out);
    if (err) CloseHandle(err);
    if (process) {
      std::lock_guard lock(g_children_mutex);
      children().erase(process);
      CloseHandle(process);
    }
  }

  // Checks without blocking whether the process has ended. On the first success it caches the exit
  // code and takes the handle out of the shared set; the handle itself stays open until the
  // destructor.
  std::optional<int> try_reap() {
    if (status) return status;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process, &code);
      status = static_cast<int>(code);
      std::lock_guard lock(g_children_mutex);
      children().erase(process);
    }
    return status;
  }

  // The caller must hold mutex, because stdout_reader appends to the same splitter.
  std::optional<std::string> take_line() { return lines.next_line(); }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// A child that is still running does not outlive its object: it is killed and waited for here,
// before impl_ is destroyed and joins the reader threads.
ChildProcess::~ChildProcess() {
  if (impl_ && impl_->process && !impl_->try_reap()) {
    kill();
    wait();
  }
}

// Prepares the command line, standard handles and environment, creates the process suspended, puts
// it in the job, resumes it and then starts the reader threads. Failure to create the process is
// reported by throwing ProcessStartError, after the handles opened here are closed.
std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const ProcessOptions& options) {
  if (argv.empty()) throw ProcessStartError("no program given");
  std::wstring command_line;
  for (const auto& arg : argv) {
    if (!command_line.empty()) command_line += L' ';
    command_line += quote_argument(widen(arg));
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  // Stands in for streams that are not connected: reads see end of file at once and writes are
  // discarded.
  HANDLE null_handle = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                   nullptr);
  HANDLE in_read = nullptr;
  if (options.stdin_from) {
    if (!options.stdin_from->impl_->out) {
      CloseHandle(null_handle);
      throw ProcessStartError("the child to read from has no standard-output pipe");
    }
    // The other child's read end was made non-inheritable, so an inheritable duplicate is handed
    // over. If that child was started with stdout_to_child, no reader thread competes for its
    // output.
    DuplicateHandle(GetCurrentProcess(), options.stdin_from->impl_->out, GetCurrentProcess(),
                    &in_read, 0, TRUE, DUPLICATE_SAME_ACCESS);
  }
  if (options.capture_stdout || options.stdout_to_child) {
    CreatePipe(&out_read, &out_write, &inherit, 0);
    // The child must get just the write end. The read end stays private to this program.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  }
  if (options.stderr_mode == StderrMode::Separate) {
    CreatePipe(&err_read, &err_write, &inherit, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read ? in_read : null_handle;
  si.hStdOutput = out_write ? out_write : null_handle;
  switch (options.stderr_mode) {
    // Relies on hStdOutput being set above: errors follow the output into its pipe, or to NUL when
    // output is not captured.
    case StderrMode::Merge: si.hStdError = si.hStdOutput; break;
    case StderrMode::Separate: si.hStdError = err_write; break;
    case StderrMode::Discard: si.hStdError = null_handle; break;
  }

  // Left empty when there is nothing to add, and the child then inherits this program's
  // environment. Otherwise it holds the current variables without the overridden ones, then the
  // extra ones, each ended by a null, with one more null to close the block.
  std::wstring env_block;
  if (!options.extra_env.empty()) {
    wchar_t* current = GetEnvironmentStringsW();
    for (wchar_t* p = current; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      bool replaced = false;
      // Names are compared without regard to case and including the equals sign, so a key PATH
      // removes Path=C:\bin but leaves PATHEXT=.EXE alone.
      for (const auto& [k, v] : options.extra_env)
        replaced |= _wcsnicmp(entry.c_str(), (widen(k) + L"=").c_str(), k.size() + 1) == 0;
      if (!replaced) env_block += entry + L'\0';
    }
    FreeEnvironmentStringsW(current);
    for (const auto& [k, v] : options.extra_env) env_block += widen(k) + L"=" + widen(v) + L'\0';
    env_block += L'\0';
  }
  std::wstring cwd = options.working_dir ? options.working_dir->wstring() : std::wstring();

  // The child inherits its three standard handles and nothing else, even where other handles of
  // this program (or of whatever started it) are inheritable.
  std::vector<HANDLE> inherited;
  // A handle must not be listed twice, or process creation fails. With Merge and no captured
  // output, for example, output and error are the same handle.
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
    if (h && std::find(inherited.begin(), inherited.end(), h) == inherited.end())
      inherited.push_back(h);
  SIZE_T attribute_size = 0;
  // This first call is expected to fail; it is made to learn the size of the buffer.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
  std::vector<unsigned char> attribute_storage(attribute_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
  // The list stores a pointer to the handles rather than a copy, so inherited must stay alive and
  // unchanged until CreateProcessW returns. If either call fails, the process is started with the
  // plain STARTUPINFOW instead.
  const bool listed =
      InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size) &&
      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                inherited.size() * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW six{};
  six.StartupInfo = si;
  // The size must be that of the extended structure, or the attribute list is not accepted.
  six.StartupInfo.cb = sizeof six;
  six.lpAttributeList = listed ? attributes : nullptr;

  PROCESS_INFORMATION pi{};
  // Starting suspended leaves time to assign the job before the child runs, so that processes it
  // starts itself belong to the job as well.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (listed) flags |= EXTENDED_STARTUPINFO_PRESENT;
  if (options.hide_window) flags |= CREATE_NO_WINDOW;
  BOOL ok =
      CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags,
                     env_block.empty() ? nullptr : env_block.data(),
                     cwd.empty() ? nullptr : cwd.c_str(), listed ? &six.StartupInfo : &si, &pi);
  if (listed) DeleteProcThreadAttributeList(attributes);
  // Fetched before the CloseHandle calls below can replace the error code.
  const std::string error = ok ? std::string() : last_error_text();
  // This program's copies of the write ends must go, or the readers would wait forever for an end
  // of file after the child exits.
  if (out_write) CloseHandle(out_write);
  if (err_write) CloseHandle(err_write);
  if (in_read) CloseHandle(in_read);
  CloseHandle(null_handle);
  if (!ok) {
    if (out_read) CloseHandle(out_read);
    if (err_read) CloseHandle(err_read);
    throw ProcessStartError(error + ": '" + argv[0] + "'");
  }
  if (options.die_with_parent && job_object()) AssignProcessToJobObject(job_object(), pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  auto impl = std::make_unique<Impl>();
  impl->process = pi.hProcess;
  impl->pid = pi.dwProcessId;
  impl->out = out_read;
  impl->err = err_read;
  {
    std::lock_guard lock(g_children_mutex);
    children().insert(pi.hProcess);
  }
  // The threads keep a raw pointer. It stays valid because moving the unique_ptr does not move the
  // Impl, and ~Impl joins them.
  Impl* raw = impl.get();
  if (raw->out && !options.stdout_to_child) {
    // Drains the pipe continuously, so the child does not block on a full pipe while nobody is
    // calling read_line(). ReadFile runs outside the lock and fails once the write end is closed,
    // which ends the loop and sets eof.
    raw->stdout_reader = std::thread([raw] {
      char chunk[65536];
      DWORD n = 0;
      while (ReadFile(raw->out, chunk, sizeof chunk, &n, nullptr) && n > 0) {
        std::lock_guard lock(raw->mutex);
        raw->lines.append(std::string_view(chunk, n));
        raw->data.notify_all();
      }
      std::lock_guard lock(raw->mutex);
      raw->eof = true;
      raw->lines.end();
      raw->data.notify_all();
    });
  } else {
    // Nothing will be read here, so readers of this object get the end of output at once instead
    // of waiting.
    raw->eof = true;
    raw->lines.end();
  }
  if (raw->err) {
    // Error output has its own thread, so a child that fills one pipe while the other is idle
    // cannot stall.
    raw->stderr_reader = std::thread([raw] {
      char chunk[16384];
      DWORD n = 0;
      while (ReadFile(raw->err, chunk, sizeof chunk, &n, nullptr) && n > 0) {
        std::lock_guard lock(raw->mutex);
        raw->stderr_text.append(chunk, n);
      }
    });
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

long ChildProcess::pid() const { return static_cast<long>(impl_->pid); }

// Blocks until a line or the end of output. Buffered lines are tried before eof, so those left
// when the pipe closes are still delivered.
std::optional<std::string> ChildProcess::read_line() {
  std::unique_lock lock(impl_->mutex);
  for (;;) {
    if (auto line = impl_->take_line()) return line;
    if (impl_->eof) return std::nullopt;
    impl_->data.wait(lock);
  }
}

ChildProcess::ReadResult ChildProcess::read_line_for(std::chrono::milliseconds timeout) {
  // A fixed deadline keeps wake-ups for incomplete lines from extending the total wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(impl_->mutex);
  for (;;) {
    if (auto line = impl_->take_line()) return {ReadStatus::Line, std::move(*line)};
    if (impl_->eof) return {ReadStatus::EndOfOutput, {}};
    if (impl_->data.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A line may have arrived just as the wait ran out, so it is tried once more.
      if (auto line = impl_->take_line()) return {ReadStatus::Line, std::move(*line)};
      return {ReadStatus::TimedOut, {}};
    }
  }
}

// Waits for the end of output, then returns what read_line() has not yet taken.
std::string ChildProcess::read_all() {
  std::unique_lock lock(impl_->mutex);
  impl_->data.wait(lock, [&] { return impl_->eof; });
  std::string rest = impl_->lines.take_rest();
  return rest;
}

// Appends what has arrived even when the deadline passes first; false means the output had not
// ended by then.
bool ChildProcess::read_all_until(std::chrono::steady_clock::time_point deadline, std::string& out) {
  std::unique_lock lock(impl_->mutex);
  const bool done = impl_->data.wait_until(lock, deadline, [&] { return impl_->eof; });
  out += impl_->lines.take_rest();
  return done;
}

std::string ChildProcess::stderr_text() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stderr_text;
}

int ChildProcess::wait() {
  WaitForSingleObject(impl_->process, INFINITE);
  // Joining here makes stderr_text() complete once wait() returns.
  if (impl_->stderr_reader.joinable()) impl_->stderr_reader.join();
  return *impl_->try_reap();
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (WaitForSingleObject(impl_->process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  if (impl_->stderr_reader.joinable()) impl_->stderr_reader.join();
  return impl_->try_reap();
}

std::optional<int> ChildProcess::poll() { return impl_->try_reap(); }
// Reports the cached status without asking the system, so it stays empty until poll(), wait() or
// another call has reaped the child.
std::optional<int> ChildProcess::exit_code() const { return impl_->status; }
bool ChildProcess::running() { return !impl_->try_reap().has_value(); }

bool ChildProcess::suspend() {
  static NtProcessFn fn = nt_function("NtSuspendProcess");
  // A non-negative NTSTATUS means success. An ended child is not touched and gives false.
  const bool ok = fn && running() && fn(impl_->process) >= 0;
  if (ok) suspended_ = true;
  return ok;
}

bool ChildProcess::resume() {
  static NtProcessFn fn = nt_function("NtResumeProcess");
  const bool ok = fn && running() && fn(impl_->process) >= 0;
  if (ok) suspended_ = false;
  return ok;
}

// Ends the child with exit code 1. TerminateProcess does not wait for the end, so callers that
// need it call wait() afterwards.
void ChildProcess::kill() {
  if (running()) TerminateProcess(impl_->process, 1);
}

void ChildProcess::close_stdout() {
  std::lock_guard lock(impl_->mutex);
  // The handle is closed just where no reader thread is using it. In a pipeline this drops this
  // program's copy of the read end, so the writing child notices when the reading one has gone.
  if (impl_->out && !impl_->stdout_reader.joinable()) {
    CloseHandle(impl_->out);
    impl_->out = nullptr;
  }
  impl_->eof = true;
  impl_->lines.end();
  impl_->data.notify_all();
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
  const auto deadline = options.timeout ? std::chrono::steady_clock::now() + *options.timeout
                                        : std::chrono::steady_clock::time_point::max();
  std::optional<int> code;
  // Output is read to its end before waiting for the exit, and both share one deadline: with a
  // timeout of 5 s and output ending after 3 s, about 2 s remain for the exit. The remainder is
  // clamped to zero so it cannot turn negative.
  if (child->read_all_until(deadline, result.output)) {
    code = options.timeout ? child->wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::max<std::chrono::steady_clock::duration>(
                                     deadline - std::chrono::steady_clock::now(),
                                     std::chrono::steady_clock::duration::zero())))
                           : std::optional<int>(child->wait());
  }
  // Reached when either the output or the process did not finish in time. Output received up to
  // the deadline is kept in the result.
  if (!code) {
    result.timed_out = true;
    child->kill();
    code = child->wait();
  }
  result.exit_code = *code;
  result.error_output = child->stderr_text();
  return result;
}

// Starts a process with no inherited handles and no object to track it. Closing both handles does
// not end it; the caller gets just the pid.
long start_detached_process(const std::vector<std::string>& argv) {
  if (argv.empty()) throw ProcessStartError("no program given");
  std::wstring command_line;
  for (const auto& arg : argv) {
    if (!command_line.empty()) command_line += L' ';
    command_line += quote_argument(widen(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Outside the job object that kills this program's children with it.
  const DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB | CREATE_UNICODE_ENVIRONMENT;
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                      nullptr, &startup, &info))
    throw ProcessStartError(last_error_text() + ": '" + argv[0] + "'");
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<long>(info.dwProcessId);
}

bool process_is_alive(long pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Access denied means that the process exists but may not be opened, so it counts as alive.
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, hence the check of
  // its exit code.
  const bool alive = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return alive;
}

// Holding the lock keeps the handles open during the loop, since ~Impl closes them under the same
// lock. Entries stay in the set until their owners reap them.
void kill_all_children() {
  std::lock_guard lock(g_children_mutex);
  for (HANDLE h : children()) TerminateProcess(h, 1);
}

// A child that has ended but has not been reaped yet is still listed.
std::vector<long> running_child_pids() {
  std::lock_guard lock(g_children_mutex);
  std::vector<long> pids;
  for (HANDLE h : children()) pids.push_back(static_cast<long>(GetProcessId(h)));
  return pids;
}

}  // namespace trevana
