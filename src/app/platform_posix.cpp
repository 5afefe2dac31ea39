/*
 * Answers questions about the running process, its environment and files through POSIX calls, and
 * changes file modes, times and names. The functions keep no state between calls and need no set
 * order. Failure comes back as an empty path, nullopt or false, but rename_no_replace fills `ec`,
 * and set_file_times returns nullopt for success and the error text for failure. File times cross
 * the interface as signed 64-bit nanosecond counts, converted by two private helpers.
 */
#include "app/platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <system_error>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace trevana {

long current_process_id() { return static_cast<long>(::getpid()); }

std::filesystem::path current_executable_path() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // Called without a buffer, this fails but stores the needed length in `size`, so the second call
  // has room.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
  std::error_code ec;
  auto resolved = std::filesystem::canonical(buffer.data(), ec);
  // If the path cannot be resolved, it is returned as the system gave it.
  return ec ? std::filesystem::path(buffer.data()) : resolved;
#else
  std::error_code ec;
  auto resolved = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : resolved;
#endif
}

std::filesystem::path user_home_dir() {
  // An empty HOME counts as unset, so the lookup goes on to the user database.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool is_user_executable(const std::filesystem::path& path) {
  struct stat st {};
  // Directories carry execute bits too, so `access` alone would accept them.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

bool add_execute_bits(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The mask drops the file-type bits: 0100644 becomes 0644, and the added execute bits make it
  // 0755.
  return ::chmod(path.c_str(), (st.st_mode & 07777) | 0111) == 0;
}

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct timespec timespec_of(std::int64_t ns) {
  struct timespec t {};
  t.tv_sec = static_cast<time_t>(ns / 1000000000);
  t.tv_nsec = static_cast<long>(ns % 1000000000);
  // Division truncates toward zero, but tv_nsec must lie in 0..999999999. For ns = -1 it leaves 0
  // s and -1 ns, which becomes -1 s and 999999999 ns.
  if (t.tv_nsec < 0) {
    t.tv_nsec += 1000000000;
    t.tv_sec -= 1;
  }
  return t;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Device and inode tell which file this is. The change time also moves when something sets the
  // modification time back, so it shows edits that size and modification time hide.
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
  stamp.modified_ns = nanoseconds(st.st_mtimespec);
  stamp.changed_ns = nanoseconds(st.st_ctimespec);
#else
  stamp.modified_ns = nanoseconds(st.st_mtim);
  stamp.changed_ns = nanoseconds(st.st_ctim);
#endif
  return stamp;
}

std::optional<FileTimes> file_times(const std::filesystem::path& path) {
  struct stat st {};
  // Unlike file_stamp, this accepts directories as well.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileTimes times;
#if defined(__APPLE__)
  times.accessed_ns = nanoseconds(st.st_atimespec);
  times.modified_ns = nanoseconds(st.st_mtimespec);
#else
  times.accessed_ns = nanoseconds(st.st_atim);
  times.modified_ns = nanoseconds(st.st_mtim);
#endif
  return times;
}

std::optional<std::string> set_file_times(const std::filesystem::path& path,
                                          const FileTimes& times) {
  const struct timespec both[2] = {timespec_of(times.accessed_ns), timespec_of(times.modified_ns)};
  if (::utimensat(AT_FDCWD, path.c_str(), both, 0) == 0) return std::nullopt;
  return std::error_code(errno, std::generic_category()).message();
}

void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec) {
  ec.clear();
#if defined(__APPLE__)
  if (::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) != 0)
    ec = std::error_code(errno, std::generic_category());
#elif defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  // These two errors are taken to mean that the flag or the call is not supported; any other, such
  // as EEXIST for a taken name, is final.
  if (errno != EINVAL && errno != ENOSYS) {
    ec = std::error_code(errno, std::generic_category());
    return;
  }
  // A file system without the flag: test the name first.
  struct stat existing {};
  // `lstat` looks at the name itself, so a symbolic link whose target is gone still counts as
  // taken.
  if (::lstat(to.c_str(), &existing) == 0) {
    ec = std::make_error_code(std::errc::file_exists);
    return;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) ec = std::error_code(errno, std::generic_category());
#else
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) {
    ec = std::make_error_code(std::errc::file_exists);
    return;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) ec = std::error_code(errno, std::generic_category());
#endif
}

bool is_drive_root(const std::filesystem::path& folder) {
  struct stat own {};
  struct stat above {};
  if (::stat(folder.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) return false;
  if (::stat((folder / "..").c_str(), &above) != 0) return false;
  // A mount point lies on another device than its parent; "/" is its own parent.
  return own.st_dev != above.st_dev || own.st_ino == above.st_ino;
}

}  // namespace trevana
