// Messages of the updater outside its window: standard output and error, and the system's own
// notices for a failure before or outside the window (and on macOS, where the updater only tells
// that updates are not available).
#pragma once

#include <string>
#include <vector>

namespace updater {

// "{title}: {message}" and a line break to standard output (standard error with `error`),
// flushed at once. A failed write is ignored.
void log_message(const std::string& title, const std::string& message, bool error = false);

// Logs the message and shows an information notice (macOS: osascript's dialog when the tool is on
// the search path).
void show_info(const std::string& title, const std::string& message);

// Logs the message to standard error and shows an error notice: the system message box on
// Windows; on Linux the first of zenity, kdialog and xmessage found on the search path. Without any
// of them only the log line remains.
void show_error(const std::string& title, const std::string& message);

// The argument list show_error runs on Linux with `tool` ("zenity", "kdialog" or "xmessage").
std::vector<std::string> linux_error_notice_command(const std::string& tool,
                                                    const std::string& title,
                                                    const std::string& message);

// The AppleScript source of the macOS information dialog: message and title escaped for the
// script language (backslash doubled, double quote and line break escaped).
std::string macos_info_script(const std::string& title, const std::string& message);

}  // namespace updater
