// File-system services of the queue state file: a write that survives a power loss, and the lock
// that makes one program the only writer of a state file.
//
// One implementation file per system family (state_file_io_posix.cpp, state_file_io_win.cpp).
// Nothing here touches the queue or the UI: these are plain blocking calls, safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace trevana {

// The whole content of a regular file. Anything else (a folder, a FIFO, a device) is refused
// without being opened for reading in a way that could block: a FIFO in place of the state file
// would otherwise wait for a writer for ever. Throws std::system_error
// (std::errc::no_such_file_or_directory when missing, std::errc::invalid_argument "not a regular
// file" for other kinds).
std::string read_regular_file(const std::filesystem::path& path);

// A file written from its start in pieces and forced to the storage device when finished
// (fsync / F_FULLFSYNC / FlushFileBuffers). Every member throws std::system_error; the file may
// then be missing or incomplete, so only ever write a temporary name with it. The handle is never
// inherited by child processes.
class SyncedFileWriter {
 public:
  // Creates the file, or truncates it when it exists. Anything but a regular file in its place
  // (a FIFO, a device) is refused rather than opened.
  explicit SyncedFileWriter(const std::filesystem::path& path);
  // Closes the file if `finish` was not reached (after an error), without syncing it.
  ~SyncedFileWriter();
  SyncedFileWriter(const SyncedFileWriter&) = delete;
  SyncedFileWriter& operator=(const SyncedFileWriter&) = delete;

  void write(std::string_view bytes);
  // Forces everything written to the device and closes the file.
  void finish();

 private:
  std::filesystem::path path_;
  std::intptr_t handle_ = -1;  // file descriptor (POSIX) or HANDLE (Windows)
};

// The whole of `bytes` through a SyncedFileWriter.
void write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` over `to` in one atomic step (a reader sees the old or the new file, never a mix
// or nothing) and makes the rename itself durable: on POSIX the folder is synced afterwards, on
// Windows the move is written through. Both must be in the same folder. Throws std::system_error
// when the rename fails (then `to` is untouched); a failing folder sync after a completed rename is
// not reported, since the new file is already in place.
void replace_file_synced(const std::filesystem::path& from, const std::filesystem::path& to);

// An exclusive, advisory lock on a lock file, held from construction until destruction (or until
// the process ends, whichever comes first: the system drops it when the holder dies, so a crash
// never leaves a stale lock). Locking never blocks: it is tried once.
//
// POSIX uses flock(), which belongs to the open file, so a second lock on the same file fails also
// inside the same process; the descriptor is close-on-exec, so child processes (ffmpeg) never
// inherit it. Windows uses LockFileEx on a non-inheritable handle. The lock file is created when
// missing and never deleted (deleting a lock file races with a program that is opening it).
class StateFileLock {
 public:
  enum class State {
    Held,           // this object holds the lock
    HeldElsewhere,  // another open file (another program, or another object) holds it
    Unavailable,    // the lock file cannot be opened or the file system cannot lock it
  };

  explicit StateFileLock(const std::filesystem::path& lock_path);
  ~StateFileLock();
  StateFileLock(const StateFileLock&) = delete;
  StateFileLock& operator=(const StateFileLock&) = delete;

  State state() const { return state_; }
  // Why the state is Unavailable (the system's error text); empty otherwise.
  const std::string& error() const { return error_; }

 private:
  State state_ = State::Unavailable;
  std::string error_;
  std::intptr_t handle_ = -1;  // file descriptor (POSIX) or HANDLE (Windows)
};

}  // namespace trevana
