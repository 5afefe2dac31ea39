/*
 * Anchors files and tools to the folder of the running executable, and per-user files to a
 * configuration folder picked by system and environment. Pure path building is kept apart from
 * calls that touch the disk, so the layout of one system can be computed on another. The video
 * checks work on names alone.
 */
#include "app/runtime_layout.h"

#include <cctype>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/platform.h"
#include "app/text_util.h"

namespace trevana {

namespace fs = std::filesystem;

fs::path get_app_dir() { return current_executable_path().parent_path(); }

fs::path resource_path(const fs::path& relative) { return get_app_dir() / relative; }

std::string executable_name(std::string_view base, OsKind os) {
  std::string name(base);
  if (os == OsKind::Windows) name += ".exe";
  return name;
}

std::pair<fs::path, fs::path> get_ffmpeg_paths(const fs::path& base_dir) {
  return {base_dir / executable_name("ffmpeg"), base_dir / executable_name("ffprobe")};
}

fs::path get_ffplay_path(const fs::path& base_dir) { return base_dir / executable_name("ffplay"); }

// VIDEO_EXTS must hold lower-case entries, since only the name is lowered: "Clip.MP4" becomes
// "clip.mp4" and then matches ".mp4".
bool is_video(std::string_view file_name) {
  const std::string lower = to_lower_ascii(file_name);
  return std::any_of(VIDEO_EXTS.begin(), VIDEO_EXTS.end(),
                     [&](std::string_view ext) { return ends_with(lower, ext); });
}

std::string video_name_patterns() {
  std::string patterns;
  for (std::string_view ext : VIDEO_EXTS) {
    std::string upper(ext);
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    patterns += (patterns.empty() ? "*" : " *") + std::string(ext) + " *" + upper;
  }
  return patterns;
}

fs::path config_dir_for(OsKind os, const EnvLookup& env, const fs::path& home) {
  switch (os) {
    case OsKind::Windows: {
      auto appdata = env("APPDATA");
      return (appdata ? fs::path(path_from_utf8(*appdata)) : home) / "QOR_Encoder";
    }
    case OsKind::Mac:
      return home / "Library" / "Application Support" / "QOR_Encoder";
    case OsKind::Linux:
    default: {
      auto xdg = env("XDG_CONFIG_HOME");
      // An XDG_CONFIG_HOME that is set but empty counts as unset and falls back to .config in the
      // home folder.
      fs::path base = (xdg && !xdg->empty()) ? path_from_utf8(*xdg) : home / ".config";
      return base / "qor_encoder";
    }
  }
}

fs::path get_config_dir() {
  fs::path dir = config_dir_for(CURRENT_OS, get_env, user_home_dir());
  fs::create_directories(dir);
  return dir;
}

std::string load_version(const fs::path& base_dir) {
  std::ifstream in(base_dir / "current_version.txt", std::ios::binary);
  if (!in) return "Unknown";
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file is no read error: it yields an empty string, not "Unknown".
  if (in.bad()) return "Unknown";
  return std::string(trim(text.str()));
}

std::string load_version() { return load_version(get_app_dir()); }

void ensure_linux_runtime_permissions(const fs::path& base_dir) {
  if (!IS_LINUX) return;
  // Names such as "hdr_tools/dovi_tool" reach into a subfolder of base_dir.
  for (std::string_view name : RUNTIME_EXECUTABLES) add_execute_bits(base_dir / fs::path(name));
}

}  // namespace trevana
