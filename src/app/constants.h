// Program-wide constants. Fixed at build time; nothing here changes while the program runs.
#pragma once

#include <array>
#include <string_view>

namespace trevana {

#if defined(_WIN32)
inline constexpr bool IS_WINDOWS = true;
inline constexpr bool IS_MAC = false;
inline constexpr bool IS_LINUX = false;
#elif defined(__APPLE__)
inline constexpr bool IS_WINDOWS = false;
inline constexpr bool IS_MAC = true;
inline constexpr bool IS_LINUX = false;
#else
inline constexpr bool IS_WINDOWS = false;
inline constexpr bool IS_MAC = false;
inline constexpr bool IS_LINUX = true;
#endif

inline constexpr std::string_view APP_NAME = "Trevana";
inline constexpr std::string_view APP_VERSION = "1.1.6";
inline constexpr std::string_view UPDATER_BASENAME = "Trevana_Updater";
inline constexpr std::string_view LINUX_WM_CLASS = "Trevana";
inline constexpr std::string_view LINUX_DESKTOP_ENTRY = "trevana.desktop";

// What cameras, phones, discs and players write. A name ending in one of these is taken by a
// folder add; a hand-picked file with another ending is taken when ffprobe finds a video in it.
inline constexpr std::array<std::string_view, 18> VIDEO_EXTS = {
    ".mp4", ".mkv", ".webm", ".mov", ".avi", ".flv", ".mpg", ".mpeg", ".m2ts",
    ".mts", ".ts",  ".vob",  ".3gp", ".m4v", ".wmv", ".ogv", ".mxf",  ".dv"};

// The operating systems the program branches on. Rules that differ by system take one of these so
// that each system's rule can be exercised on any machine.
enum class OsKind { Windows, Mac, Linux };

inline constexpr OsKind CURRENT_OS = IS_WINDOWS ? OsKind::Windows
                                     : IS_MAC   ? OsKind::Mac
                                                : OsKind::Linux;

// The system's name as services expect it: "Windows", "Darwin" or "Linux".
constexpr std::string_view os_system_name(OsKind os = CURRENT_OS) {
  switch (os) {
    case OsKind::Windows:
      return "Windows";
    case OsKind::Mac:
      return "Darwin";
    case OsKind::Linux:
    default:
      return "Linux";
  }
}

}  // namespace trevana
