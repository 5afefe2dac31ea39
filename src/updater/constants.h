// Fixed names and rules of the updater program. The updater shares no code with Trevana: these
// values are its own copies of what the two programs agree on (names of files and folders).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

inline constexpr std::string_view APP_NAME = "Trevana";
inline constexpr std::string_view UPDATER_BASENAME = "Trevana_Updater";

#if defined(_WIN32)
inline constexpr bool IS_WINDOWS = true, IS_MACOS = false, IS_LINUX = false;
inline constexpr std::string_view OS_NAME = "Windows";
inline constexpr std::string_view UPDATE_OS_FOLDER = "windows";
#elif defined(__APPLE__)
inline constexpr bool IS_WINDOWS = false, IS_MACOS = true, IS_LINUX = false;
inline constexpr std::string_view OS_NAME = "Darwin";
inline constexpr std::string_view UPDATE_OS_FOLDER = "macos";
#else
inline constexpr bool IS_WINDOWS = false, IS_MACOS = false, IS_LINUX = true;
inline constexpr std::string_view OS_NAME = "Linux";
inline constexpr std::string_view UPDATE_OS_FOLDER = "linux";
#endif

// "TrevanaUpdater/Linux" (or "/Windows", "/Darwin").
inline const std::string HTTP_USER_AGENT = "TrevanaUpdater/" + std::string(OS_NAME);

inline constexpr std::string_view VERSION_FILE = "current_version.txt";
inline constexpr std::string_view UPDATE_LOG_FILE = "trevana_update.log";
inline constexpr std::string_view PAYLOAD_FOLDER = "trevana";

// Paths, relative to the installation folder and to the payload, that must stay executable on
// Linux.
inline constexpr std::array<std::string_view, 10> LINUX_EXECUTABLE_NAMES = {
    "Trevana",
    "Trevana_Updater",
    "Trevana_Updater_next",
    "ffmpeg",
    "ffprobe",
    "ffplay",
    "hdr_tools/dovi_tool",
    "hdr_tools/hdr10plus_tool",
    "hdr_tools/mkvmerge",
    "hdr_tools/MKVToolNix_GUI.AppImage",
};

bool is_linux_executable_name(std::string_view relative_path);

// Normalised entry names every package for this system must carry.
std::vector<std::string> required_package_entries();

// Free space kept in reserve beyond what an unpacked package or the largest file needs.
inline constexpr long long SPACE_RESERVE_BYTES = 104857600;  // 100 MiB

}  // namespace updater
