// Where the program finds itself, its tools and its per-user files.
//
// The installation folder is the folder of the running executable. Tools (ffmpeg, ffprobe, ffplay)
// are looked up there only, never on the search path. All functions are safe to call from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/constants.h"

namespace trevana {

std::filesystem::path get_app_dir();
std::filesystem::path resource_path(const std::filesystem::path& relative);

// (ffmpeg path, ffprobe path) inside `base_dir`, with ".exe" on Windows.
std::pair<std::filesystem::path, std::filesystem::path> get_ffmpeg_paths(
    const std::filesystem::path& base_dir);
std::filesystem::path get_ffplay_path(const std::filesystem::path& base_dir);

// Name of an executable on the given system ("x.exe" on Windows).
std::string executable_name(std::string_view base, OsKind os = CURRENT_OS);

// True when the lower-cased name ends with one of VIDEO_EXTS. The file is not opened.
bool is_video(std::string_view file_name);

// The name patterns of VIDEO_EXTS for a file chooser's "Video files" filter, in lower and upper
// case ("*.mp4 *.MP4 *.mkv ..."), since some choosers match them case by case.
std::string video_name_patterns();

// The per-user configuration folder for a system, from its environment. `env` returns nullopt for an
// unset variable. Pure: nothing is created.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
std::filesystem::path config_dir_for(OsKind os, const EnvLookup& env,
                                     const std::filesystem::path& home);

// The current system's configuration folder, created with its parents when missing. Throws
// std::filesystem::filesystem_error when it cannot be created.
std::filesystem::path get_config_dir();

// Installed version text ("current_version.txt", trimmed) or "Unknown" when absent or unreadable.
std::string load_version(const std::filesystem::path& base_dir);
std::string load_version();

// Names whose execute bits are repaired at start, relative to the installation folder.
inline constexpr std::string_view RUNTIME_EXECUTABLES[] = {
    "Trevana", "Trevana_Updater", "Trevana_Updater_next", "ffmpeg", "ffprobe", "ffplay",
    "hdr_tools/dovi_tool", "hdr_tools/hdr10plus_tool", "hdr_tools/mkvmerge"};

// On Linux: adds the execute bits to each of RUNTIME_EXECUTABLES that is a regular file. Missing
// names and failures are passed over silently. Does nothing on other systems.
void ensure_linux_runtime_permissions(const std::filesystem::path& base_dir);

}  // namespace trevana
