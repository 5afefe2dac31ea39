#include "app/platform.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace trevana {

std::filesystem::path current_executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path user_home_dir() {
  if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return profile;
  const wchar_t* drive = _wgetenv(L"HOMEDRIVE");
  const wchar_t* home = _wgetenv(L"HOMEPATH");
  if (drive && home) return std::filesystem::path(std::wstring(drive) + home);
  return {};
}

std::optional<std::string> get_env(const std::string& name) {
  std::wstring wname(name.begin(), name.end());
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  auto utf8 = std::filesystem::path(value).u8string();
  return std::string(utf8.begin(), utf8.end());
}

bool is_user_executable(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool add_execute_bits(const std::filesystem::path&) { return false; }

long current_process_id() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace trevana
