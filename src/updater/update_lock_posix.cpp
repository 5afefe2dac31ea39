#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "updater/text.h"
#include "updater/update_lock.h"

namespace updater {

struct UpdateLock::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

UpdateLock::UpdateLock(const std::filesystem::path& app_dir)
    : handle_(std::make_unique<Handle>()), path_(app_dir / UPDATE_LOCK_FILE) {
  // flock, not fcntl locks: two opens of the file conflict even inside one process, and the lock
  // goes with the descriptor.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      error_ = "cannot open " + path_text(path_) + ": " + std::strerror(errno);
      return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) {
        state_ = State::HeldElsewhere;
      } else {
        error_ = "cannot lock " + path_text(path_) + ": " + std::strerror(err);
      }
      return;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      handle_->fd = fd;
      state_ = State::Held;
      return;
    }
    ::close(fd);  // its holder removed it meanwhile: lock the file under the name now
  }
  error_ = "the lock file " + path_text(path_) + " keeps changing";
}

UpdateLock::~UpdateLock() {
  if (state_ != State::Held) return;
  ::unlink(path_.c_str());  // while still held, so no one locks the old file after it
}

}  // namespace updater
