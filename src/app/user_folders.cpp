/*
 * Finds the home and configuration folders, reads the configuration text if there is one, and
 * joins the folders it names with the usual ones below home. The parsing and joining work on
 * strings and paths alone; only the outermost function looks at the environment and the disk. Both
 * sources are normalised lexically so that equal folders compare equal, and nothing here checks
 * that a folder exists.
 */
#include "app/user_folders.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/platform.h"
#include "app/text_util.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

struct Kind {
  std::string_view key;   // between "XDG_" and "_DIR"
  std::string_view name;  // as messages say it, and the usual folder name
};

constexpr Kind KINDS[] = {
    {"DESKTOP", "Desktop"},     {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"},
    {"MUSIC", "Music"},         {"PICTURES", "Pictures"},   {"PUBLICSHARE", "Public"},
    {"TEMPLATES", "Templates"}, {"VIDEOS", "Videos"},
};

// The folder names that stand for a kind below the home folder without any configuration; macOS
// calls the videos folder "Movies".
constexpr Kind USUAL_NAMES[] = {
    {"DESKTOP", "Desktop"},     {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"},
    {"MUSIC", "Music"},         {"PICTURES", "Pictures"},   {"PUBLICSHARE", "Public"},
    {"TEMPLATES", "Templates"}, {"VIDEOS", "Videos"},       {"VIDEOS", "Movies"},
};

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// With home /home/u, the line XDG_MUSIC_DIR="$HOME/Audio" gives the key MUSIC, the value /Audio
// and the folder /home/u/Audio with the name Music. The name comes from KINDS, not from the path.
std::optional<StandardFolder> parse_line(std::string_view line, const fs::path& home) {
  line = skip_blanks(line);
  if (!starts_with(line, "XDG_")) return std::nullopt;
  const size_t end_of_key = line.find("_DIR");
  if (end_of_key == std::string_view::npos) return std::nullopt;
  // In XDG_MUSIC_DIR the end is at 9, so five characters from 4 give MUSIC. For XDG_DIR the count
  // wraps to a huge number, substr cuts it to the rest of the line, and that matches no kind.
  const std::string_view key = line.substr(4, end_of_key - 4);
  const auto kind =
      std::find_if(std::begin(KINDS), std::end(KINDS), [&](const Kind& k) { return k.key == key; });
  if (kind == std::end(KINDS)) return std::nullopt;
  line = skip_blanks(line.substr(end_of_key + 4));
  if (line.empty() || line.front() != '=') return std::nullopt;
  line = skip_blanks(line.substr(1));
  if (line.empty() || line.front() != '"') return std::nullopt;
  line.remove_prefix(1);

  bool relative_to_home = false;
  if (starts_with(line, "$HOME")) {
    line.remove_prefix(5);
    relative_to_home = true;
    if (!line.empty() && line.front() == '"') return std::nullopt;  // "$HOME": switched off
    if (line.empty() || line.front() != '/') return std::nullopt;
  } else if (line.empty() || line.front() != '/') {
    return std::nullopt;
  }
  std::string value;
  bool closed = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // Tested before the quote, so an escaped quote becomes part of the value instead of ending it.
    if (line[i] == '\\' && i + 1 < line.size()) {
      value += line[++i];
    } else if (line[i] == '"') {
      closed = true;
      break;
    } else {
      value += line[i];
    }
  }
  // A value without its closing quote is rejected whole; text after the closing quote is ignored.
  if (!closed) return std::nullopt;
  fs::path path;
  if (relative_to_home) {
    if (home.empty()) return std::nullopt;
    // The leading slashes must go, because joining home with an absolute path would discard home.
    // A value of //Music becomes Music.
    const std::string rest = value.substr(value.find_first_not_of('/') == std::string::npos
                                              ? value.size()
                                              : value.find_first_not_of('/'));
    if (rest.empty()) return std::nullopt;  // "$HOME/": the home folder itself
    path = home / path_from_utf8(rest);
  } else {
    path = path_from_utf8(value);
  }
  return StandardFolder{path.lexically_normal(), std::string(kind->name)};
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file gives an empty string; nullopt means that the file could not be opened.
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<StandardFolder> parse_user_dirs(std::string_view text, const fs::path& home) {
  std::vector<StandardFolder> folders;
  for (const std::string& line : split(std::string(text), '\n')) {
    if (auto folder = parse_line(line, home)) folders.push_back(std::move(*folder));
  }
  return folders;
}

UserFolders user_folders_for(const fs::path& home, const std::optional<std::string>& user_dirs) {
  UserFolders folders;
  folders.home = home;
  if (user_dirs) folders.standard = parse_user_dirs(*user_dirs, home);
  if (!home.empty()) {
    for (const Kind& usual : USUAL_NAMES) {
      StandardFolder folder{(home / std::string(usual.name)).lexically_normal(),
                            std::string(usual.name)};
      // Equality covers path and name. If the file sets MUSIC to $HOME/Documents, that folder is
      // listed as Music and again as Documents.
      if (std::find(folders.standard.begin(), folders.standard.end(), folder) ==
          folders.standard.end())
        folders.standard.push_back(std::move(folder));
    }
  }
  return folders;
}

UserFolders current_user_folders() {
  const fs::path home = user_home_dir();
  fs::path config;
  // A relative value is passed over in favour of .config below home. If home is unknown as well,
  // config stays empty and no file is read, rather than one in the working directory.
  if (const auto xdg = get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    config = path_from_utf8(*xdg);
  } else if (!home.empty()) {
    config = home / ".config";
  }
  std::optional<std::string> text;
  if (!config.empty()) text = read_text(config / "user-dirs.dirs");
  return user_folders_for(home, text);
}

}  // namespace trevana
