// Unpacking a zip archive into one folder, never outside it.
//
// A member is refused (skipped, with the reason reported) when its name is absolute, starts with a
// drive letter, has a ".." component, when it is a symbolic link, or when its path inside the
// folder would pass through an existing symbolic link. "\" counts as a separator like "/". Existing
// files are replaced (through a temporary file and a rename, so a running executable can be
// replaced too). Member permission bits are not applied: files get the default mode.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// (absolute, drive letter, ".." component). "." and empty components are dropped, so "./" gives an
// empty path.
std::optional<std::filesystem::path> safe_member_path(std::string_view name);

// Unpacks every member of `archive` into `folder` (created when missing). Throws ZipExtractError.
ZipExtractReport extract_zip_inside(const std::filesystem::path& archive,
                                    const std::filesystem::path& folder);

}  // namespace trevana
