// One update at a time per installation folder.
//
// An updater holds an exclusive lock on ".trevana_update.lock" in the installation folder from the
// download to the end of the update; a second updater for the same folder finds it taken and ends
// instead of downloading and installing over the first one's files. The system drops the lock when
// its holder ends in any way (a crash included), so a stale file never blocks an update.
//
// The holder removes the file when it lets go. A locker that opened the file just before that
// checks, once it holds the lock, that its file is still the one under the name, and otherwise
// tries again on the new one.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace updater {

inline constexpr std::string_view UPDATE_LOCK_FILE = ".trevana_update.lock";

class UpdateLock {
 public:
  enum class State {
    Held,           // this updater holds it
    HeldElsewhere,  // another updater does
    Unavailable,    // the file cannot be made or locked (a folder nobody may write to): unlocked
  };

  // Tries once, without waiting.
  explicit UpdateLock(const std::filesystem::path& app_dir);
  ~UpdateLock();
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

  State state() const { return state_; }
  const std::string& error() const { return error_; }  // why it is Unavailable

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::filesystem::path path_;
  State state_ = State::Unavailable;
  std::string error_;
};

}  // namespace updater
