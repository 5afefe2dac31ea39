// The freedesktop.org trash (Linux and other free systems).
//
// Where an item goes:
//   - on the volume of the home trash: the home trash, $XDG_DATA_HOME/Trash (or
//     ~/.local/share/Trash), created when missing;
//   - on any other volume, below its top folder (mount point): $topdir/.Trash/$uid when the
//     administrator provides $topdir/.Trash as a real folder with the sticky bit, else
//     $topdir/.Trash-$uid, created with mode 0700 when missing. A trash folder that is a symbolic
//     link, or not owned by the user, is never used.
// An item is never copied across volumes: when its own volume has no usable trash, it stays.
//
// Each move writes info/NAME.trashinfo (created exclusively, which reserves NAME) with the
// original path (absolute for the home trash, relative to the top folder otherwise), URL-escaped,
// and the local deletion time, then renames the item to files/NAME. A name already taken gets
// ".2", ".3", ... before its extension. When the rename fails, the info file is removed again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/trash.h"

namespace trevana {

class FreedesktopTrash : public Trash {
 public:
  // How the file systems are seen. The defaults ask the system (stat's device number; the top
  // folder is the highest ancestor on the same device); tests replace them to simulate volumes.
  struct Volumes {
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> device_of;
    std::function<std::filesystem::path(const std::filesystem::path&)> mount_point_of;
  };
  static Volumes system_volumes();

  // `home_trash` empty: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash, read at every move.
  explicit FreedesktopTrash(std::filesystem::path home_trash = {},
                            Volumes volumes = system_volumes());

  TrashResult move_to_trash(const std::filesystem::path& path) override;

  // The home trash folder this move would use (from the environment when none was given).
  std::filesystem::path home_trash() const;

  // The original path as written into a .trashinfo file: every byte outside the unreserved
  // characters (letters, digits, "-", ".", "_", "~") and "/" as %XX.
  static std::string escape_path(const std::string& path);

 private:
  std::filesystem::path home_trash_;
  Volumes volumes_;
};

}  // namespace trevana
