#include <windows.h>

#include <string>

#include "updater/text.h"
#include "updater/update_lock.h"

namespace updater {

struct UpdateLock::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

UpdateLock::UpdateLock(const std::filesystem::path& app_dir)
    : handle_(std::make_unique<Handle>()), path_(app_dir / UPDATE_LOCK_FILE) {
  // Opened without sharing: a second open fails until this handle closes, which the system does
  // when the program ends in any way; the file goes with the last handle.
  const HANDLE file =
      CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) {
      state_ = State::HeldElsewhere;
    } else {
      error_ = "cannot open " + path_text(path_) + " (error " + std::to_string(err) + ")";
    }
    return;
  }
  handle_->file = file;
  state_ = State::Held;
}

UpdateLock::~UpdateLock() = default;

}  // namespace updater
