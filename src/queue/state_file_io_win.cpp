/*
 * Performs the state file's disk work on Windows through Win32 handles: reading it whole, writing
 * a replacement, moving that over the old name, and holding a lock file. A durable update writes
 * and flushes a temporary file with SyncedFileWriter, closes it, then passes it to
 * replace_file_synced. Both classes keep their handle as an integer in which -1, the value of
 * INVALID_HANDLE_VALUE, means nothing is left to close. Failures are thrown with the Win32 code,
 * except in StateFileLock, which records them as a state and text.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "app/text_util.h"
#include "queue/state_file_io.h"

namespace trevana {

namespace {

[[noreturn]] void throw_last_error(DWORD error, const std::string& what,
                                   const std::filesystem::path& path) {
  // The code is a Win32 one, so it needs system_category: 5 means access denied here, but would be
  // an I/O error read as an errno value.
  throw std::system_error(static_cast<int>(error), std::system_category(),
                          what + " " + path_to_utf8(path));
}

}  // namespace

std::string read_regular_file(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw_last_error(::GetLastError(), "cannot open", path);
  BY_HANDLE_FILE_INFORMATION info{};
  // The handle type is tested first, so a pipe or console is turned away before any read.
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(file);
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "cannot open " + path_to_utf8(path) + ": not a regular file");
  }
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      // Saved before CloseHandle, which may overwrite the thread's last error.
      const DWORD error = ::GetLastError();
      ::CloseHandle(file);
      throw_last_error(error, "cannot read", path);
    }
    // A successful read of zero bytes marks the end of the file; an empty file therefore gives an
    // empty string.
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  ::CloseHandle(file);
  return bytes;
}

SyncedFileWriter::SyncedFileWriter(const std::filesystem::path& path) : path_(path) {
  // Not inheritable (no security attributes): encoder children never hold the file open.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw_last_error(::GetLastError(), "cannot create", path);
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

SyncedFileWriter::~SyncedFileWriter() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void SyncedFileWriter::write(std::string_view bytes) {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // WriteFile takes a 32-bit count, so large input goes in pieces of at most 1 GiB: 2.5 GiB
    // takes calls of 1, 1 and 0.5 GiB if each writes in full.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr)) {
      throw_last_error(::GetLastError(), "cannot write", path_);
    }
    data += written;
    left -= written;
  }
}

void SyncedFileWriter::finish() {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  if (!::FlushFileBuffers(file)) throw_last_error(::GetLastError(), "cannot flush", path_);
  // Cleared between flush and close: after a failed flush the destructor still closes the handle,
  // while after a close attempt it must not close it again.
  handle_ = -1;
  if (!::CloseHandle(file)) throw_last_error(::GetLastError(), "cannot close", path_);
}

void write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  SyncedFileWriter file(path);
  file.write(bytes);
  file.finish();
}

// Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of turning into a copy and
// delete.
void replace_file_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
  // MOVEFILE_WRITE_THROUGH: the call returns only once the move is on the disk.
  if (!::MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw_last_error(::GetLastError(), "cannot rename onto", to);
  }
}

StateFileLock::StateFileLock(const std::filesystem::path& lock_path) {
  // Full sharing lets a second program open the file too, so LockFileEx alone decides who holds
  // it.
  HANDLE file = ::CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    state_ = State::Unavailable;
    error_ = std::system_category().message(static_cast<int>(::GetLastError())) + ": " +
             path_to_utf8(lock_path);
    return;
  }
  OVERLAPPED overlapped{};
  // Locks one byte at offset 0, taken from the zeroed OVERLAPPED; Windows allows this even when
  // the file is empty. The destructor must unlock the same range.
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &overlapped)) {
    state_ = State::Held;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return;
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
    state_ = State::HeldElsewhere;
  } else {
    state_ = State::Unavailable;
    error_ =
        std::system_category().message(static_cast<int>(error)) + ": " + path_to_utf8(lock_path);
  }
}

StateFileLock::~StateFileLock() {
  if (handle_ != -1) {
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED overlapped{};
    ::UnlockFileEx(file, 0, 1, 0, &overlapped);
    ::CloseHandle(file);
  }
}

}  // namespace trevana
