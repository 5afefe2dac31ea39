// The persistent log "trevana_update.log" in the installation folder: appended to across runs and
// never truncated, one entry per message: "[YYYY-MM-DD HH:MM:SS] {message}" and a line break, the
// time local. A multi-line message (a stack trace) stays one entry.
#pragma once

#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

namespace updater {

std::string format_log_entry(std::time_t when, const std::string& message);

class PersistentLog {
 public:
  explicit PersistentLog(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

  // Appends one entry now. Any failure is ignored: the log never stops an update. Thread-safe.
  void write(const std::string& message);

 private:
  std::filesystem::path path_;
  std::mutex log_lock_;
};

}  // namespace updater
