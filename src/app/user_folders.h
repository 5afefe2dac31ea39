// The user's own standard folders: the home folder and the folders a desktop gives every user
// (Desktop, Documents, Downloads, Music, Pictures, Public, Templates, Videos). The delete options
// never move one of them, nor a folder above one, to the trash.
//
// Where they are is read the freedesktop.org way: `user-dirs.dirs` in the configuration folder
// ($XDG_CONFIG_HOME, else ~/.config) holds lines `XDG_{KIND}_DIR="$HOME/{path}"` or
// `XDG_{KIND}_DIR="/{path}"`. The usual names below the home folder count as well, whether the file
// names them or not (a system without the file still has ~/Downloads, macOS has ~/Movies), so
// that a folder of that name is never taken for an ordinary one.
//
// Reads one small file; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevana {

struct StandardFolder {
  std::filesystem::path path;
  std::string name;  // "Desktop", "Documents", "Downloads", "Music", "Pictures", "Public", ...
  bool operator==(const StandardFolder&) const = default;
};

struct UserFolders {
  std::filesystem::path home;            // empty when unknown
  std::vector<StandardFolder> standard;  // the folders of user-dirs.dirs, then the usual names
};

// The folders a `user-dirs.dirs` text names, in its order. Lines that are not of the two forms
// above are ignored; a value of "$HOME" alone (a kind the user switched off) names no folder.
// Inside the quotes a backslash keeps the next character as it is.
std::vector<StandardFolder> parse_user_dirs(std::string_view text,
                                            const std::filesystem::path& home);

// The user's folders for a home folder and the text of its user-dirs.dirs (nothing: no file).
UserFolders user_folders_for(const std::filesystem::path& home,
                             const std::optional<std::string>& user_dirs_text);

// The current user's (the home folder of the platform layer, the file of this session).
UserFolders current_user_folders();

}  // namespace trevana
