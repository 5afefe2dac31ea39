// Where the vendor's server keeps versions and packages, and the version texts of both sides.
//
// Update folder: {vendor base}/latest/trevana/{os} with {os} "windows", "macos" or "linux". It
// holds "current_version.txt" (the newest version) and the package of each version.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "updater/build_settings.h"

namespace updater {

std::string update_base_url(const UpdaterSettings& settings);

// "Trevana_Win64_{version}.zip" on Windows, "Trevana_Linux64_{version}.zip" elsewhere.
std::string package_name_for(std::string_view version);

// VERSION_PATTERN: three groups of decimal digits joined by ".", optionally followed by "-" or
// "+" and one or more letters, digits, "." or "-" (1.1.6, 1.2.0-beta.1, 1.2.0+build7).
bool is_valid_version(std::string_view text);

// "current_version.txt" of `folder`, stripped; "Unknown" when missing or blank. Other read errors
// throw IoError.
std::string load_local_version(const std::filesystem::path& folder);

inline constexpr size_t VERSION_BODY_LIMIT = 128;

// The server's version: the first 128 bytes of its version file, strict UTF-8, stripped, and
// matching VERSION_PATTERN (else ValueError "Update server returned an invalid version: '…'").
// Network and HTTP errors pass through unchanged.
std::string fetch_latest_version(const UpdaterSettings& settings);

}  // namespace updater
