// Unpacking a zip archive into one folder, never outside it.
//
// A member is refused (skipped, with the reason reported) when its name is absolute, starts with a
// drive letter (on Windows: has one in any component), has a ".." component, when it is a symbolic
// link, or when its path inside the folder would pass through an existing symbolic link. "\" counts
// as a separator like "/". Existing files are replaced (through a temporary file and a rename, so a
// running executable can be replaced too). Member permission bits are not applied: files get the
// default mode.
//
// Size: before anything is written, the total the members declare is checked against a limit and
// against the free space of the folder's file system; while writing, the bytes really unpacked are
// counted against the same limit (a member that unpacks to more than it declared cannot slip by).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/constants.h"

namespace trevana {

// The archive could not be read, or a file could not be written. what() says why.
class ZipExtractError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ZipExtractReport {
  std::vector<std::filesystem::path> written;                // files, relative to the folder
  std::vector<std::pair<std::string, std::string>> refused;  // member name, reason
};

// The relative path a member name stands for, or nullopt when the name would leave the folder
// (absolute, drive letter first, ".." component, and for Windows a drive letter in any component:
// joining "C:x" restarts a Windows path on that drive). "." and empty components are dropped, so
// "./" gives an empty path.
std::optional<std::filesystem::path> safe_member_path(std::string_view name,
                                                      OsKind os = CURRENT_OS);

struct ZipLimits {
  std::uintmax_t max_unpacked_bytes = std::uintmax_t{2} << 30;  // 2 GiB
  // Left free on the folder's file system after unpacking.
  std::uintmax_t keep_free_bytes = std::uintmax_t{64} << 20;
  // The free space to assume instead of asking the file system (tests).
  std::optional<std::uintmax_t> assumed_free_bytes;
};

// Why `archive` cannot be opened as a whole zip archive (a file cut short has lost the directory
// at its end), or nothing when it can.
std::optional<std::string> zip_archive_damage(const std::filesystem::path& archive);

// Unpacks every member of `archive` into `folder` (created when missing). Throws ZipExtractError,
// also when the archive unpacks to more than the limit ("the archive unpacks to more than {size}")
// or the file system lacks the room ("not enough free space to unpack: {size} needed, {size}
// free").
ZipExtractReport extract_zip_inside(const std::filesystem::path& archive,
                                    const std::filesystem::path& folder,
                                    const ZipLimits& limits = {});

}  // namespace trevana
