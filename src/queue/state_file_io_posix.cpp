#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "app/text_util.h"
#include "queue/state_file_io.h"

namespace trevana {

namespace {

[[noreturn]] void throw_errno(int error, const std::string& what,
                              const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(), what + " " + path_to_utf8(path));
}

// Forces the file's data to the device. On macOS plain fsync only reaches the drive's cache.
int sync_descriptor(int fd) {
#if defined(__APPLE__)
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Opens without blocking (O_NONBLOCK: a FIFO answers at once) and keeps the descriptor only when
// it names a regular file; blocking mode is restored for the real reads and writes.
int open_regular(const std::filesystem::path& path, int flags, const char* what) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw_errno(errno, what, path);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            std::string(what) + " " + path_to_utf8(path) + ": not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string read_regular_file(const std::filesystem::path& path) {
  const int fd = open_regular(path, O_RDONLY, "cannot open");
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw_errno(error, "cannot read", path);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

SyncedFileWriter::SyncedFileWriter(const std::filesystem::path& path) : path_(path) {
  handle_ = open_regular(path, O_WRONLY | O_CREAT | O_TRUNC, "cannot create");
}

SyncedFileWriter::~SyncedFileWriter() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void SyncedFileWriter::write(std::string_view bytes) {
  const int fd = static_cast<int>(handle_);
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "cannot write", path_);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

void SyncedFileWriter::finish() {
  const int fd = static_cast<int>(handle_);
  if (sync_descriptor(fd) != 0) throw_errno(errno, "cannot flush", path_);
  handle_ = -1;
  // close() can report a late write error (NFS); a file that may be incomplete is not committed.
  if (::close(fd) != 0 && errno != EINTR) throw_errno(errno, "cannot close", path_);
}

void write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  SyncedFileWriter file(path);
  file.write(bytes);
  file.finish();
}

void replace_file_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw_errno(errno, "cannot rename onto", to);
  // The rename lives in the folder: without syncing the folder a power loss may bring back the
  // old name (or, on some file systems, an empty file under the new one).
  std::filesystem::path folder = to.parent_path();
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  sync_descriptor(dir);
  ::close(dir);
}

StateFileLock::StateFileLock(const std::filesystem::path& lock_path) {
  int fd;
  do {
    fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    state_ = State::Unavailable;
    error_ = std::system_category().message(errno) + ": " + path_to_utf8(lock_path);
    return;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_ = State::Held;
    handle_ = fd;
    return;
  }
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK || error == EAGAIN) {
    state_ = State::HeldElsewhere;
  } else {
    state_ = State::Unavailable;
    error_ = std::system_category().message(error) + ": " + path_to_utf8(lock_path);
  }
}

StateFileLock::~StateFileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing the file drops the lock
}

}  // namespace trevana
