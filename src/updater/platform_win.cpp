/*
 * Answers the same process questions through Win32 handles and runs child programs with their
 * output on an anonymous pipe. UTF-8 text from callers is widened before it reaches the system,
 * and argument lists are quoted into the single command line that CreateProcessW takes. Asking a
 * process to end goes through the same line-reading runner, with taskkill as the child. A process
 * handle opened for a question is closed before the answer is returned, so the start time stored
 * in an identity is what recognises the process later.
 */
#include <windows.h>

#include <stdexcept>

#include "updater/platform.h"

namespace updater {

namespace fs = std::filesystem;

namespace {

std::wstring widen(const std::string& text) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered beforehand.
  if (text.empty()) return {};
  // The first call only measures and the second converts. As the length is passed explicitly, no
  // terminator is counted or written.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// One argument quoted for CommandLineToArgvW's rules.
std::wstring quote_argument(const std::wstring& arg) {
  // An empty argument needs quotes too, or it would vanish from the command line and shift those
  // after it.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  // Backslashes are special only in front of a quote, so they are counted and written once the
  // next character is known. One backslash before a quote becomes three and the quote: two stand
  // for the backslash, the third escapes the quote.
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

namespace {

// The creation time of an open process, as one number.
std::optional<unsigned long long> creation_time_of(HANDLE process) {
  // GetProcessTimes fills all four times, although only the creation time is used.
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  // The two 32-bit halves are joined: high 1 and low 5 give 4294967301. The number serves for
  // comparison only.
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

ProcessIdentity identify_process(long pid) {
  ProcessIdentity identity{pid, std::nullopt};
  if (pid <= 0) return identity;
  // The limited right is enough for GetProcessTimes and is granted for more processes than the
  // full query right. A process that cannot be opened leaves the start time empty.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return identity;
  identity.start_time = creation_time_of(process);
  CloseHandle(process);
  return identity;
}

bool is_process_running(const ProcessIdentity& identity) {
  if (identity.pid <= 0) return false;
  // SYNCHRONIZE is needed for the wait below, the query right for the creation time.
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(identity.pid));
  // A process this user may not open exists all the same.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  // An ended process can still be opened while someone holds a handle to it, so opening it proves
  // nothing. Its handle is signalled once it ends; a wait of 0 ms that times out means it still
  // runs.
  bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  if (running && identity.start_time) {
    const std::optional<unsigned long long> now = creation_time_of(process);
    // An unreadable creation time does not count as a mismatch; only two known, different times
    // show a reused id.
    if (now && *now != *identity.start_time) running = false;
  }
  CloseHandle(process);
  return running;
}

bool is_pid_running(long pid) { return is_process_running(ProcessIdentity{pid, std::nullopt}); }

void keep_running_without_terminal() {}

void request_process_end(long pid) {
  // The output is read and dropped; only the exit code matters. A failure to start taskkill is
  // thrown by the runner itself.
  const int status =
      run_reading_lines({"taskkill", "/PID", std::to_string(pid)}, [](const std::string&) {});
  if (status != 0) throw std::runtime_error("taskkill exited with code " + std::to_string(status));
}

fs::path running_executable_path() {
  // 32768 characters hold the longest path Windows supports. The returned length leaves out the
  // terminator, and 0 on failure turns into an empty path.
  std::wstring buffer(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return fs::path(buffer);
}

std::optional<fs::path> find_on_path(const std::string& name) {
  wchar_t found[MAX_PATH];
  // The extension is added only to a name that has none, so "tool" finds tool.exe.
  if (SearchPathW(nullptr, widen(name).c_str(), L".exe", MAX_PATH, found, nullptr) == 0)
    return std::nullopt;
  return fs::path(found);
}

int run_reading_lines(const std::vector<std::string>& argv,
                      const std::function<void(const std::string&)>& on_line) {
  if (argv.empty()) throw std::runtime_error("nothing to run");
  // TRUE makes both pipe ends inheritable. The read end loses this again below, so the child
  // receives only the end it writes to.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0))
    throw std::runtime_error("cannot create a pipe");
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // With no application name given, CreateProcessW takes the program from the first argument of
  // this line. It may write to the buffer, hence a string of our own.
  std::wstring command;
  for (const auto& arg : argv)
    command += (command.empty() ? L"" : L" ") + quote_argument(widen(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // The three handles count only with this flag, and they reach the child only because inheritance
  // is switched on in the call.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
  // While the parent held this end open, ReadFile would go on waiting after the child had exited.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  std::string pending;
  char buffer[4096];
  DWORD n = 0;
  // When the last write end closes, ReadFile fails with a broken pipe; this is the normal end of
  // the loop.
  while (ReadFile(read_end, buffer, sizeof(buffer), &n, nullptr) && n > 0) {
    pending.append(buffer, n);
    size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      on_line(line);
    }
  }
  if (!pending.empty()) on_line(pending);
  CloseHandle(read_end);
  // The pipe can close before the process ends, and until then GetExitCodeProcess reports
  // STILL_ACTIVE instead of the real code.
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return static_cast<int>(code);
}

void name_current_thread(const std::string& name) {
  SetThreadDescription(GetCurrentThread(), widen(name).c_str());
}

}  // namespace updater
