/*
 * Builds a desktop entry for a program and stores it, with its icon, below the user's data folder.
 * The text is composed first, with paths quoted or checked on the way, and then compared with the
 * existing file to decide whether to write. Helpers report problems by throwing, and
 * write_linux_desktop_entry turns these into debug lines and an outcome. integrate_with_desktop
 * decides whether any of this runs.
 */
#include "net/desktop_entry.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "app/activity_log.h"
#include "app/constants.h"
#include "app/platform.h"
#include "app/text_util.h"

namespace trevana {

namespace fs = std::filesystem;

// Works in two passes so that the backslashes added as escapes in the second are not doubled by
// the first. For example, a$b% becomes "a\$b%%", including the enclosing quotes.
std::string desktop_exec_quote(std::string_view argument) {
  std::string doubled;
  for (char c : argument) {
    if (c == '\\') doubled += '\\';
    doubled += c;
  }
  std::string quoted = "\"";
  for (char c : doubled) {
    if (c == '"' || c == '$' || c == '`') quoted += '\\';
    // "%" starts a field code ("%f", "%u") that the launcher replaces; "%%" is a plain "%".
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

fs::path linux_user_data_dir(const EnvLookup& env, const fs::path& home) {
  const std::optional<std::string> xdg = env("XDG_DATA_HOME");
  if (xdg && !xdg->empty()) return path_from_utf8(*xdg);
  return home / ".local" / "share";
}

// Uses the throwing form of create_directories, so a failure reaches the catch block of
// write_linux_desktop_entry rather than yielding a folder that does not exist.
fs::path linux_applications_dir(const fs::path& data_dir) {
  fs::path dir = data_dir / "applications";
  fs::create_directories(dir);
  return dir;
}

fs::path linux_icon_dir(const fs::path& data_dir, std::string_view size) {
  fs::path dir = data_dir / "icons" / "hicolor" / path_from_utf8(size) / "apps";
  fs::create_directories(dir);
  return dir;
}

namespace {
// The environment is read again on each call; nothing is cached.
fs::path current_user_data_dir() { return linux_user_data_dir(get_env, user_home_dir()); }
}  // namespace

fs::path get_linux_applications_dir() { return linux_applications_dir(current_user_data_dir()); }

fs::path get_linux_icon_dir(std::string_view size) {
  return linux_icon_dir(current_user_data_dir(), size);
}

namespace {

// A value is the rest of its line: a line break in a path would end it and start a line of the
// path's own choosing (another "Exec=").
std::string entry_value(const std::string& value) {
  // The message quotes the path only up to the break, so that the path cannot split the debug line
  // either.
  if (value.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("a line break in a path cannot be written in a desktop entry: " +
                                value.substr(0, value.find_first_of("\r\n")) + "…");
  return value;
}

}  // namespace

std::string linux_desktop_entry_text(const fs::path& executable, const fs::path& install_dir,
                                     const std::optional<fs::path>& icon) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + std::string(APP_NAME) + "\n";
  text += "Comment=Optimize and transcode video files\n";
  // Only this value is a command line and needs quoting. The folder and icon paths are written as
  // they are, after the line-break check.
  text += "Exec=" + entry_value(desktop_exec_quote(path_to_utf8(executable))) + "\n";
  text += "Path=" + entry_value(path_to_utf8(install_dir)) + "\n";
  text += "Terminal=false\n";
  text += "StartupWMClass=" + std::string(LINUX_WM_CLASS) + "\n";
  text += "StartupNotify=true\n";
  text += "Categories=AudioVideo;Video;\n";
  if (icon) text += "Icon=" + entry_value(path_to_utf8(*icon)) + "\n";
  return text;
}

namespace {

// Nothing means the file could not be read, which differs from an empty file. Binary mode keeps
// the bytes exact for the comparison with the new text.
std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::runtime_error(std::generic_category().message(errno) + ": " + path_to_utf8(path));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushing before the check brings buffered write errors to light here; the stream's destructor
  // would swallow them. A partly written file differs from the wanted text, so the next call
  // writes it again.
  out.flush();
  if (!out) throw std::runtime_error("write error: " + path_to_utf8(path));
}

}  // namespace

DesktopEntryOutcome write_linux_desktop_entry(const fs::path& executable,
                                              const fs::path& install_dir, const fs::path& data_dir,
                                              ActivityLog& logs) {
  // Stays empty when the installation has no icon.png, and the entry then gets no "Icon=" line.
  std::optional<fs::path> icon;
  const fs::path icon_source = install_dir / "icon.png";
  std::error_code ec;
  if (fs::is_regular_file(icon_source, ec)) {
    // The icon has its own try block, so a failed copy costs only the themed icon and the entry is
    // still written.
    try {
      const fs::path copy = linux_icon_dir(data_dir, "256x256") / "trevana.png";
      // The copy is made on every call, even when the entry turns out unchanged, so a new icon
      // arrives without a change of text.
      fs::copy_file(icon_source, copy, fs::copy_options::overwrite_existing);
      icon = copy;
    } catch (const std::exception& e) {
      logs.debug(std::string("⚠️ Could not install Linux icon: ") + e.what());
      icon = icon_source;
    }
  }
  try {
    const std::string text = linux_desktop_entry_text(executable, install_dir, icon);
    const fs::path target = linux_applications_dir(data_dir) / std::string(LINUX_DESKTOP_ENTRY);
    // An unreadable file gives an empty optional, which never equals the text, so writing is
    // attempted.
    if (fs::exists(target, ec) && read_text(target) == text) return DesktopEntryOutcome::unchanged;
    write_text(target, text);
    return DesktopEntryOutcome::written;
  } catch (const std::exception& e) {
    logs.debug(std::string("⚠️ Could not write Linux desktop entry: ") + e.what());
    return DesktopEntryOutcome::failed;
  }
}

void write_linux_desktop_entry(ActivityLog& logs) {
  if (!IS_LINUX) return;
  // Covers finding the executable and the data folder. The call inside handles its own failures,
  // so its outcome is not needed here.
  try {
    const fs::path executable = current_executable_path();
    write_linux_desktop_entry(executable, executable.parent_path(), current_user_data_dir(), logs);
  } catch (const std::exception& e) {
    logs.debug(std::string("⚠️ Could not write Linux desktop entry: ") + e.what());
  }
}

void integrate_with_desktop(InstallationKind installation, ActivityLog& logs) {
  if (installation == InstallationKind::package_managed) return;
  write_linux_desktop_entry(logs);
}

}  // namespace trevana
