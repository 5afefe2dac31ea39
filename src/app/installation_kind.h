// How this installation came onto the machine, and so who updates it and where the program keeps
// what it writes beside its own files.
//
// A self-contained folder (the zip package, a development build) belongs to its user: the
// program's updater replaces it, and the theme files and downloaded AI engines live in it. A
// system package lays the folder out read-only (under /opt/trevana) together with the marker file
// "installed_by_package_manager"; that installation is updated by the package manager alone, and
// what the program writes goes to the per-user configuration folder instead, so that nothing is
// lost to a folder the user may not write and nothing is left behind when the package is removed.
//
// Pure file-system reads; any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace trevana {

enum class InstallationKind { self_contained, package_managed };

// The marker a system package installs in the installation folder. Only its presence counts (a
// regular file; its text names the package for a person who finds it).
inline constexpr std::string_view PACKAGE_MANAGER_MARKER = "installed_by_package_manager";

InstallationKind installation_kind(const std::filesystem::path& base_dir);
inline bool is_package_managed(const std::filesystem::path& base_dir) {
  return installation_kind(base_dir) == InstallationKind::package_managed;
}

// Where this installation keeps the files the program writes for itself (theme files,
// "ai_engines"): the installation folder of a self-contained installation; the per-user
// configuration folder (created when missing) of a package-managed one. Throws
// std::filesystem::filesystem_error when that folder cannot be created.
std::filesystem::path writable_data_dir(const std::filesystem::path& base_dir);

}  // namespace trevana
