/*
 * Stamps a message with local time and appends it to the log file, which is opened and closed
 * again for each entry.
 */
#include "updater/update_log.h"

#include <cstdio>
#include <fstream>

namespace updater {

std::string format_log_entry(std::time_t when, const std::string& message) {
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  // With a four-digit year the stamp takes 22 characters and its terminator.
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "[%Y-%m-%d %H:%M:%S] ", &local);
  return stamp + message + "\n";
}

void PersistentLog::write(const std::string& message) {
  const std::string entry = format_log_entry(std::time(nullptr), message);
  std::lock_guard<std::mutex> lock(log_lock_);
  try {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << entry;
  } catch (...) {
  }
}

}  // namespace updater
