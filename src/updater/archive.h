// The update package: a zip archive whose installable content lies under "trevana/".
//
// `validate_archive` applies the package rules to the entry list before anything is unpacked or
// replaced; `ZipArchive` reads the archive with libzip (entries, integrity test, extraction).
// Extraction never writes outside its folder: unsafe names (is_unsafe_entry_name) and links are
// refused, and no write passes through an existing link inside the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "updater/constants.h"

namespace updater {

struct ArchiveEntry {
  std::string name;             // as stored
  long long size = 0;           // uncompressed; negative when the archive does not say
  std::uint32_t unix_mode = 0;  // upper 16 bits of the external attributes (0 when not Unix)
  bool is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
  bool is_symlink() const { return (unix_mode & 0170000) == 0120000; }
};

// True for a name the package may not hold: one with a control character, an absolute one, one
// whose first part names a drive ("C:", "C:x"), with a "." or ".." part, and, with
// `windows_names`, one with a drive letter in any part. "\\" counts as "/".
bool is_unsafe_entry_name(const std::string& name, bool windows_names = IS_WINDOWS);

inline constexpr long long ARCHIVE_SIZE_LIMIT = 4294967296LL;  // 4 GiB, inclusive

// The entries when the archive passes every rule, else ArchiveError with the first rule's message:
// empty archive, unsafe path, symbolic link, duplicate, missing required entries (sorted), size
// beyond ARCHIVE_SIZE_LIMIT. `required` are normalised names ("trevana/ffmpeg").
std::vector<ArchiveEntry> validate_archive(const std::vector<ArchiveEntry>& entries,
                                           const std::vector<std::string>& required);

// The sum of the entries' sizes, negative sizes counted as 0.
long long total_uncompressed_size(const std::vector<ArchiveEntry>& entries);

// The relative path an entry name stands for inside the extraction folder, or nullopt when the
// name would leave it. Empty for names that are only separators.
std::optional<std::filesystem::path> safe_entry_path(const std::string& name);

// True when the file ends with a zip archive's end record (its comment included): a file cut short
// has lost it. Reads only the file's last 64 KiB.
bool ends_like_zip_archive(const std::filesystem::path& file);

class ZipArchive {
 public:
  // Opens with libzip's consistency checks; ArchiveError when it is not a readable zip archive.
  explicit ZipArchive(const std::filesystem::path& path);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  const std::vector<ArchiveEntry>& entries() const { return entries_; }

  // Reads every entry through its checksum; the name of the first bad entry, or nullopt.
  std::optional<std::string> first_corrupt_entry();

  // Writes entry `index` under `folder`: a directory entry becomes a folder, a file is written
  // through a temporary name and renamed into place, keeping the permission bits of a Unix entry.
  // ArchiveError for an unsafe name or a link (also one met on the way inside the folder),
  // IoError for a failed write.
  void extract_entry(size_t index, const std::filesystem::path& folder);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::vector<ArchiveEntry> entries_;
};

}  // namespace updater
