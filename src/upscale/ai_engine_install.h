// The AI upscaling engine (realesrgan-ncnn-vulkan): where it lives, whether it is installed, and
// its one-time installation from the vendor's server.
//
// The engine's only state is its folder on disk: ai_engines/{engine}/{platform in lower case}
// inside the program's folder, with the executable at its top level. Installation downloads the
// platform's zip archive (at most AI_ENGINE_MAX_ARCHIVE_BYTES, checked against a SHA-256 built into
// the program when one is set, and, sent without a length, whole only when it opens as an archive),
// unpacks it there (no member may land outside the folder) and marks the executable executable.
//
// Threads: `download_ai_engine` runs on the UI thread and blocks it, showing progress and dialogs
// through the host. `ensure_ai_engine` may run on any thread (several at once); its warning is
// shown on the UI thread through the task queue while the caller waits. The rest only reads the
// file system. Installation and checks share no lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/constants.h"

namespace trevana {

class ActivityLog;
class Host;
class Settings;
class UiTaskQueue;

// Engine name -> platform name -> archive file name on the server.
inline const std::map<std::string, std::map<std::string, std::string>, std::less<>>
    AI_ENGINE_ARCHIVES = {
        {"RealESRGAN",
         {{"Windows", "realesrgan-win64.zip"},
          {"Linux", "realesrgan-linux.zip"},
          {"Darwin", "realesrgan-macos.zip"}}},
};

inline constexpr std::chrono::milliseconds AI_ENGINE_DOWNLOAD_TIMEOUT{15000};
// The largest engine archive downloaded: far above the engine with its models (tens of
// megabytes), far below what would fill a disk.
inline constexpr long long AI_ENGINE_MAX_ARCHIVE_BYTES = 2147483648LL;  // 2 GiB

// "Windows", "Darwin" or "Linux".
std::string_view ai_engine_platform_name(OsKind os = CURRENT_OS);
// root / engine / platform name in lower case.
std::filesystem::path ai_engine_dir(const std::filesystem::path& root, std::string_view engine,
                                    OsKind os = CURRENT_OS);
// The engine's executable ("realesrgan-ncnn-vulkan", ".exe" on Windows); nothing for an engine
// without a known executable (every engine but "RealESRGAN").
std::optional<std::filesystem::path> ai_engine_binary_path(const std::filesystem::path& root,
                                                           std::string_view engine,
                                                           OsKind os = CURRENT_OS);

// The SHA-256 (hex) built in for an archive name; empty when none was configured at build time.
std::string built_in_ai_engine_sha256(std::string_view archive_name);

class AiEngineInstaller {
 public:
  // `root_dir`: the engine root, "ai_engines" in the folder where the installation keeps its own
  // files (app/installation_kind.h). `settings` is read on the UI thread only (the engine name,
  // `upscale_ai_engine`).
  AiEngineInstaller(UiTaskQueue& ui, Host& host, ActivityLog& logs, const Settings& settings,
                    std::filesystem::path root_dir);

  const std::filesystem::path& ai_engine_root_dir() const { return root_dir_; }
  std::filesystem::path ai_engine_dir(std::string_view engine) const;
  std::optional<std::filesystem::path> ai_engine_binary_path(std::string_view engine) const;

  // True when the executable path is known, is a regular file and the user may execute it.
  bool ai_engine_installed(std::string_view engine) const;

  // The "AI Setup" action, UI thread: downloads and unpacks the engine named by the setting.
  // Reports every outcome through dialogs and status lines. Returns true when it got as far as
  // the success message (which does not check that the executable arrived).
  bool download_ai_engine();

  // True when installed; otherwise shows the readiness warning (on the UI thread, waiting until it
  // is dismissed) and returns false. Any thread.
  bool ensure_ai_engine(const std::string& engine);

  // For tests and private servers: the download time-out, and the expected SHA-256 of an archive
  // (empty: not checked). Defaults: AI_ENGINE_DOWNLOAD_TIMEOUT and the built-in digests.
  void set_download_timeout(std::chrono::milliseconds timeout) { download_timeout_ = timeout; }
  void set_max_archive_bytes(long long bytes) { max_archive_bytes_ = bytes; }
  void set_expected_sha256(const std::string& archive_name, std::string hex);

 private:
  bool install(const std::string& engine, const std::string& archive_name);

  UiTaskQueue& ui_;
  Host& host_;
  ActivityLog& logs_;
  const Settings& settings_;
  std::filesystem::path root_dir_;
  std::chrono::milliseconds download_timeout_ = AI_ENGINE_DOWNLOAD_TIMEOUT;
  long long max_archive_bytes_ = AI_ENGINE_MAX_ARCHIVE_BYTES;
  std::map<std::string, std::string, std::less<>> expected_sha256_;
};

}  // namespace trevana
