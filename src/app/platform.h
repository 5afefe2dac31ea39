// Small operating-system services the core needs: where the running program sits, the user's home
// folder, environment variables and permission bits. One implementation file per system family
// (platform_posix.cpp, platform_win.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace trevana {

// This program's process id.
long current_process_id();

// Full path of the running executable.
std::filesystem::path current_executable_path();

// The user's home folder ("~" expanded); empty when it cannot be determined.
std::filesystem::path user_home_dir();

// Value of an environment variable; nullopt when it is not set (an empty value is returned as "").
std::optional<std::string> get_env(const std::string& name);

// True when `path` is a regular file that the current user may execute.
bool is_user_executable(const std::filesystem::path& path);

// Adds the execute bits for owner, group and others to a regular file, keeping the other bits.
// Returns false (and leaves the file alone) when the path is not a regular file or chmod fails.
bool add_execute_bits(const std::filesystem::path& path);

// Renames `from` to `to` (a file or a folder) unless `to` already exists: then nothing changes and
// `ec` says "File exists". Atomic where the system offers it (Linux renameat2 RENAME_NOREPLACE,
// macOS renamex_np RENAME_EXCL, Windows MoveFileExW without replacing); elsewhere the name is
// tested first. `ec` is cleared on success.
void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec);

// True when `folder` is the top of a mounted file system (a drive, a partition, a network share):
// "/" and every mount point on POSIX, a drive's or share's root on Windows. False when it cannot
// be told (a missing folder).
bool is_drive_root(const std::filesystem::path& folder);

// What tells one state of a file from another: which file it is (device and inode where the system
// has them), its size, and when its contents and its metadata last changed. A file rewritten or
// replaced in place gets a different stamp, even with the same size and a restored modification
// time (the change time moves with every write or rename).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file (symbolic links followed), or nothing when it is not one or cannot
// be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// When a file was last read and last written, in nanoseconds of the system's own clock (POSIX:
// since 1970; Windows: since 1601, in steps of 100 ns). Values only go back to set_file_times.
struct FileTimes {
  std::int64_t accessed_ns = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileTimes&) const = default;
};

// The times of a file (symbolic links followed), or nothing when it cannot be read.
std::optional<FileTimes> file_times(const std::filesystem::path& path);

// Gives a file (symbolic links followed) these access and modification times; the error text when
// that fails. The change time moves to now, as it does for every change of a file.
std::optional<std::string> set_file_times(const std::filesystem::path& path,
                                          const FileTimes& times);

}  // namespace trevana
