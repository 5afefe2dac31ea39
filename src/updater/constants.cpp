/*
 * Tells which payload paths are executables on Linux and which entries a package must hold.
 */
#include "updater/constants.h"

#include <algorithm>

namespace updater {

// Compares the whole path, case included: "hdr_tools/mkvmerge" matches, "mkvmerge" does not.
bool is_linux_executable_name(std::string_view relative_path) {
  return std::find(LINUX_EXECUTABLE_NAMES.begin(), LINUX_EXECUTABLE_NAMES.end(), relative_path) !=
         LINUX_EXECUTABLE_NAMES.end();
}

std::vector<std::string> required_package_entries() {
  // Decided at compile time; macOS takes the second list too.
  if constexpr (IS_WINDOWS) {
    return {"trevana/ffmpeg.exe", "trevana/ffprobe.exe", "trevana/Trevana.exe",
            "trevana/Trevana_Updater.exe", "trevana/current_version.txt"};
  } else {
    return {"trevana/ffmpeg",
            "trevana/ffprobe",
            "trevana/Trevana",
            "trevana/Trevana_Updater",
            "trevana/Trevana_Updater_next",
            "trevana/current_version.txt"};
  }
}

}  // namespace updater
