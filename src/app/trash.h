// The system's trash: moves a file or a folder where the user can restore it from, never deleting
// it for good.
//
// One implementation per system, chosen by CMake: the freedesktop.org trash on Linux and other
// free systems (trash_freedesktop.cpp), the Recycle Bin through the shell on Windows
// (trash_win.cpp), the Finder's trash through NSFileManager on macOS (trash_mac.mm).
//
// A move either completes or leaves the item where it was: when no trash can take it (no trash on
// its volume, a read-only volume, a trash that cannot be created, a Recycle Bin that would delete
// it outright), the result says why and nothing has changed.
//
// Threads: any thread; calls do not share state (the freedesktop trash reserves names with
// exclusive file creation, so two moves of same-named items never collide).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace trevana {

struct TrashResult {
  bool moved = false;
  std::filesystem::path trashed_as;  // where the item now is, when the system says
  std::string error;                 // why it was not moved
};

class Trash {
 public:
  virtual ~Trash() = default;
  // Moves the file or folder (a symbolic link itself, not its target) to the trash.
  virtual TrashResult move_to_trash(const std::filesystem::path& path) = 0;
};

// The trash of this system.
std::unique_ptr<Trash> make_system_trash();

}  // namespace trevana
