/*
 * Shows a message to the user without a window toolkit of its own. show_info and show_error first
 * write it to the terminal streams, then try a dialog where the platform branch has one, so the
 * text is out even when no dialog tool is found. Helper programs receive the text as separate
 * arguments, not through a shell command line.
 */
#include "updater/notices.h"

#include <cstdio>
#include <exception>

#include "updater/platform.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace updater {

namespace {

// Notice tools run to completion; their output is read and dropped, and a tool that cannot be
// started is simply skipped.
void run_notice_tool(const std::vector<std::string>& argv) {
  try {
    run_reading_lines(argv, [](const std::string&) {});
  } catch (const std::exception&) {
  }
}

// Works character by character, so a backslash added here is not escaped again: a"b becomes a\"b.
// Unescaped, a quote would end the AppleScript string early.
std::string escaped_for_applescript(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

void log_message(const std::string& title, const std::string& message, bool error) {
  std::FILE* stream = error ? stderr : stdout;
  const std::string line = title + ": " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  // The dialog that follows blocks until it is closed; without the flush the line could stay
  // buffered that long.
  std::fflush(stream);
}

// Picks the argument style by bare tool name, so a full path would fall through to the last form.
// show_error therefore puts the path in afterwards.
std::vector<std::string> linux_error_notice_command(const std::string& tool,
                                                    const std::string& title,
                                                    const std::string& message) {
  if (tool == "zenity") return {tool, "--error", "--title", title, "--text", message};
  if (tool == "kdialog") return {tool, "--title", title, "--error", message};
  return {tool, "-center", "-title", title, message};
}

std::string macos_info_script(const std::string& title, const std::string& message) {
  return "display dialog \"" + escaped_for_applescript(message) + "\" with title \"" +
         escaped_for_applescript(title) + "\" buttons {\"OK\"} default button \"OK\"";
}

void show_info(const std::string& title, const std::string& message) {
  log_message(title, message);
#if defined(__APPLE__)
  if (const auto tool = find_on_path("osascript"))
    run_notice_tool({tool->string(), "-e", macos_info_script(title, message)});
#endif
}

void show_error(const std::string& title, const std::string& message) {
  log_message(title, message, true);
#if defined(_WIN32)
  auto widen = [](const std::string& text) {
    // Length -1 counts the terminating null: "abc" gives 4. On failure `n` is 0 and the
    // one-element buffer still yields a valid empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
  };
  MessageBoxW(nullptr, widen(message).c_str(), widen(title).c_str(), MB_OK | MB_ICONERROR);
#elif !defined(__APPLE__)
  // Tried in order of preference; the first one found is used and ends the search.
  for (const char* tool : {"zenity", "kdialog", "xmessage"}) {
    if (const auto path = find_on_path(tool)) {
      std::vector<std::string> argv = linux_error_notice_command(tool, title, message);
      argv[0] = path->string();
      run_notice_tool(argv);
      return;
    }
  }
#endif
}

}  // namespace updater
