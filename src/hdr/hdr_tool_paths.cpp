/*
 * Turns a tool's base name into the path of an existing file by trying a fixed order of
 * candidates. The shorter overload supplies the process's PATH and the current system to the
 * longer one, which does the work.
 */
#include "hdr/hdr_tool_paths.h"

#include "app/platform.h"
#include "app/runtime_layout.h"
#include "app/text_util.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

// A file-system error counts as "not there", so an unreadable folder moves the search on instead
// of ending it with an exception.
bool regular_file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::optional<fs::path> find_hdr_tool(const fs::path& base_dir, std::string_view base_name,
                                      const std::optional<std::string>& search_path, OsKind os) {
  const std::string name = executable_name(base_name, os);
  for (const fs::path& candidate : {base_dir / "hdr_tools" / name, base_dir / name})
    if (regular_file_exists(candidate)) return candidate;
  if (!search_path) return std::nullopt;
  const char separator = os == OsKind::Windows ? ';' : ':';
  for (const std::string& entry : split(*search_path, separator)) {
    if (trim(entry).empty()) continue;
    const fs::path candidate = path_from_utf8(entry) / name;
    if (!regular_file_exists(candidate)) continue;
    // A file without execute permission does not end the search; a later entry may still supply a
    // usable one.
    if (os == OsKind::Windows || is_user_executable(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> find_hdr_tool(const fs::path& base_dir, std::string_view base_name) {
  return find_hdr_tool(base_dir, base_name, get_env("PATH"), CURRENT_OS);
}

}  // namespace trevana
