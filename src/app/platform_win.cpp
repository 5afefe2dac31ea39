/*
 * Implements the same platform functions with Win32 calls and the wide-character environment.
 * Paths stay in UTF-16 throughout, and only get_env converts its result to UTF-8. The functions
 * that read or set file attributes open a short-lived handle and close it before they look at the
 * outcome, so no path out of them leaks it. Nothing is kept between calls, and failures are
 * reported as an empty path, nullopt, false, an error text or a filled `ec`.
 */
#include "app/platform.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace trevana {

long current_process_id() { return static_cast<long>(::GetCurrentProcessId()); }

std::filesystem::path current_executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // On success `n` leaves out the terminator and is below the buffer size. A cut-off path gives
    // `n` equal to the size, so the buffer doubles (260, 520, 1040 characters) and the call is
    // repeated.
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path user_home_dir() {
  if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return profile;
  const wchar_t* drive = _wgetenv(L"HOMEDRIVE");
  const wchar_t* home = _wgetenv(L"HOMEPATH");
  // The two variables are halves of one path, such as "C:" and "\Users\name", so they are joined
  // as plain text.
  if (drive && home) return std::filesystem::path(std::wstring(drive) + home);
  return {};
}

std::optional<std::string> get_env(const std::string& name) {
  std::wstring wname(name.begin(), name.end());
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  // Zero alone does not say that the variable is missing; the last error decides. Other failures
  // give an empty string.
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  // The size query counts the terminator and the second call does not: for "abc" they return 4 and
  // 3. Without this resize the string would end in a stray null character.
  value.resize(n);
  auto utf8 = std::filesystem::path(value).u8string();
  return std::string(utf8.begin(), utf8.end());
}

bool is_user_executable(const std::filesystem::path& path) {
  std::error_code ec;
  // No execute permission is looked at here: an existing regular file is enough, and an error
  // counts as no.
  return std::filesystem::is_regular_file(path, ec);
}

// Changes nothing, so false here does not mean that an attempt failed.
bool add_execute_bits(const std::filesystem::path&) { return false; }

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  // Asking only for attributes and sharing everything lets this open a file that another program
  // is writing, renaming or deleting. Without FILE_FLAG_BACKUP_SEMANTICS, directories cannot be
  // opened this way.
  HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  if (!ok || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  auto join = [](DWORD high, DWORD low) {
    // The high half must be widened before the shift, since shifting a 32-bit value by 32 is
    // undefined. For example, high 1 and low 5 give 4294967301.
    return (static_cast<std::uint64_t>(high) << 32) | static_cast<std::uint64_t>(low);
  };
  FileStamp stamp;
  // Volume serial number and file index together identify the file, as device and inode do on
  // POSIX.
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = join(info.nFileIndexHigh, info.nFileIndexLow);
  stamp.size = join(info.nFileSizeHigh, info.nFileSizeLow);
  // File times count 100 ns steps; Windows keeps no separate time of the last metadata change.
  stamp.modified_ns =
      static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime,
                                     info.ftLastWriteTime.dwLowDateTime)) * 100;
  stamp.changed_ns = stamp.modified_ns;
  return stamp;
}

std::optional<FileTimes> file_times(const std::filesystem::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened, so this function takes
  // folders too, unlike file_stamp.
  HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  FILETIME accessed{};
  FILETIME modified{};
  const bool ok = ::GetFileTime(file, nullptr, &accessed, &modified) != 0;
  ::CloseHandle(file);
  if (!ok) return std::nullopt;
  auto ns = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime) *
           100;
  };
  return FileTimes{ns(accessed), ns(modified)};
}

std::optional<std::string> set_file_times(const std::filesystem::path& path,
                                          const FileTimes& times) {
  HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category()).message();
  auto filetime = [](std::int64_t ns) {
    const auto steps = static_cast<std::uint64_t>(ns / 100);
    FILETIME t{};
    t.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFFu);
    t.dwHighDateTime = static_cast<DWORD>(steps >> 32);
    return t;
  };
  const FILETIME accessed = filetime(times.accessed_ns);
  const FILETIME modified = filetime(times.modified_ns);
  // The null argument leaves the creation time as it is.
  const bool ok = ::SetFileTime(file, nullptr, &accessed, &modified) != 0;
  // Read before CloseHandle, which could overwrite the thread's last error.
  const DWORD error = ok ? 0 : ::GetLastError();
  ::CloseHandle(file);
  if (ok) return std::nullopt;
  return std::error_code(static_cast<int>(error), std::system_category()).message();
}

// The flags are 0, so copying is not allowed either: moving a file to another volume fails with an
// error in `ec`.
void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec) {
  ec.clear();
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
  if (!::MoveFileExW(from.c_str(), to.c_str(), 0))
    ec = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

// Compares the folder with the root of the volume that holds it. "C:\Users" has the root "C:\" and
// gives false; "C:\Users\.." is first normalized to "C:\" and gives true. Trailing separators are
// cut from both sides, so "C:\" and "C:" compare equal.
bool is_drive_root(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec || !std::filesystem::is_directory(absolute, ec)) return false;
  std::vector<wchar_t> volume(32768);
  if (!GetVolumePathNameW(absolute.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
    return false;
  // The volume path ends with a separator ("C:\", "\\server\share\", a mounted folder).
  std::wstring mine = absolute.lexically_normal().wstring();
  std::wstring root = volume.data();
  while (mine.size() > 1 && (mine.back() == L'\\' || mine.back() == L'/')) mine.pop_back();
  while (root.size() > 1 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  // TRUE ignores case, so "c:" matches "C:", and the ordinal comparison does not depend on the
  // user's locale. A length of -1 means the string is null-terminated.
  return CompareStringOrdinal(mine.c_str(), -1, root.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace trevana
