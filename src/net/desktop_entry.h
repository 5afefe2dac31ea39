// Linux desktop integration: the program's icon in the user's icon theme folder and a desktop
// entry ("trevana.desktop") in the user's applications folder, so that it appears in application
// menus and its windows are matched to the entry. Written at every start; the entry file is
// rewritten only when its text would change, so a moved installation is picked up on the next
// start and an unchanged one is left untouched.
//
// Nothing here fails its caller: problems become debug lines. Any thread (the window calls it
// during start-up, before its views exist, so the lines reach standard output only).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/installation_kind.h"
#include "app/runtime_layout.h"

namespace trevana {

class ActivityLog;

// The argument quoted for the "Exec=" line: every backslash doubled, then a backslash before every
// double quote, "$" and backtick and every "%" doubled (a plain "%", not a field code), all
// enclosed in double quotes.
std::string desktop_exec_quote(std::string_view argument);

// The user data folder: XDG_DATA_HOME, or "~/.local/share" when it is unset or empty. Pure.
std::filesystem::path linux_user_data_dir(const EnvLookup& env, const std::filesystem::path& home);

// "<user data>/applications" and "<user data>/icons/hicolor/<size>/apps", created with their
// parents (existing folders are fine). Throw std::filesystem::filesystem_error when they cannot
// be created.
std::filesystem::path get_linux_applications_dir();
std::filesystem::path get_linux_icon_dir(std::string_view size = "256x256");
// The same under a given user data folder.
std::filesystem::path linux_applications_dir(const std::filesystem::path& data_dir);
std::filesystem::path linux_icon_dir(const std::filesystem::path& data_dir,
                                     std::string_view size = "256x256");

// The text of the entry: one key=value line each, every line ending with a line break; the
// "Icon=" line only with an icon. Throws std::invalid_argument when a path holds a line break (a
// value cannot hold one), so such an installation gets no entry rather than a forged one.
std::string linux_desktop_entry_text(const std::filesystem::path& executable,
                                     const std::filesystem::path& install_dir,
                                     const std::optional<std::filesystem::path>& icon);

enum class DesktopEntryOutcome { written, unchanged, failed };

// Installs "icon.png" of the installation folder as "trevana.png" in the 256x256 icon folder
// (replacing an older copy; on failure "⚠️ Could not install Linux icon: {error}" and the
// installation folder's icon is named instead) and writes the entry unless the file already holds
// the same text ("⚠️ Could not write Linux desktop entry: {error}" on failure).
DesktopEntryOutcome write_linux_desktop_entry(const std::filesystem::path& executable,
                                              const std::filesystem::path& install_dir,
                                              const std::filesystem::path& data_dir,
                                              ActivityLog& logs);
// For the running program on Linux (its executable, its folder, the user's data folder); does
// nothing elsewhere.
void write_linux_desktop_entry(ActivityLog& logs);

// The desktop integration at start: write_linux_desktop_entry for the running program, except for
// an installation of the package manager, whose package installs the entry and icons system-wide
// (a user entry of the same name would hide that one and outlive the package).
void integrate_with_desktop(InstallationKind installation, ActivityLog& logs);

}  // namespace trevana
