// Where the dynamic-HDR tools (hdr10plus_tool, dovi_tool, mkvmerge, mkvpropedit) are found.
//
// A tool is looked up by its base name ("x.exe" on Windows) in three places, first match wins:
// the installation folder's "hdr_tools" subfolder, the installation folder itself, then the
// executable search path. The installation candidates only need to be regular files (start-up
// restores their execute bits on Linux); a search-path entry must also be executable by the user,
// as a shell would require. Pure file-system reads: safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/constants.h"

namespace trevana {

inline constexpr std::string_view HDR10PLUS_TOOL = "hdr10plus_tool";
inline constexpr std::string_view DOVI_TOOL = "dovi_tool";
inline constexpr std::string_view MKVMERGE = "mkvmerge";
// mkvtoolnix's editor, beside mkvmerge: gives a Matroska output its recording date back.
inline constexpr std::string_view MKVPROPEDIT = "mkvpropedit";

// The lookup with the search path given as text (the value of PATH; nothing or "" searches
// nowhere). Empty entries of the search path are skipped: they would mean the working folder,
// which says nothing about where the program is installed.
std::optional<std::filesystem::path> find_hdr_tool(const std::filesystem::path& base_dir,
                                                   std::string_view base_name,
                                                   const std::optional<std::string>& search_path,
                                                   OsKind os = CURRENT_OS);

// The lookup with the process's own search path (PATH).
std::optional<std::filesystem::path> find_hdr_tool(const std::filesystem::path& base_dir,
                                                   std::string_view base_name);

}  // namespace trevana
