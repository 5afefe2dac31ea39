/*
 * Reads a downloaded update archive through libzip, checks it and writes its entries below a
 * folder. Opening fills a list of entries whose positions are also libzip's indexes, and the later
 * reads depend on that match. validate_archive() judges the whole list before anything is written,
 * while extract_entry() checks its own entry again and so does not depend on that call. Names go
 * through one shared check in both. Failures are thrown, except in the functions that answer with
 * a bool or an optional.
 */
#include "updater/archive.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <system_error>

#include "updater/errors.h"
#include "updater/text.h"

namespace updater {

namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

bool is_drive_letter_part(const std::string& part) {
  return part.size() >= 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0]));
}

}  // namespace

// Backslashes are turned into slashes first, so "lib\..\x" is judged as "lib/../x" and refused for
// its ".." part. The checks then run on whole parts, so a name such as "notes..txt" passes.
bool is_unsafe_entry_name(const std::string& name, bool windows_names) {
  // A control character (a line break above all) would break every later step that handles names
  // as lines of text, long after the first files were replaced.
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  std::string normal = name;
  std::replace(normal.begin(), normal.end(), '\\', '/');
  if (!normal.empty() && normal.front() == '/') return true;
  const std::vector<std::string> parts = name_parts(normal);
  // Refuses a first part that ends in a colon, whatever its length; the next check covers a letter
  // and a colon with text after them.
  if (!parts.empty() && parts.front().back() == ':') return true;
  // "C:x" names a drive too, even without a separator after the colon.
  if (!parts.empty() && is_drive_letter_part(parts.front())) return true;
  // On Windows a drive in any later part restarts the path there when it is joined.
  if (windows_names && std::any_of(parts.begin(), parts.end(), is_drive_letter_part)) return true;
  // "." parts are refused rather than dropped: "trevana/./Trevana" would otherwise be a second
  // entry for one file, the later one silently winning.
  return std::any_of(parts.begin(), parts.end(),
                     [](const std::string& part) { return part == "." || part == ".."; });
}

namespace {

// Names with control characters are quoted, so that a refused name cannot break the message into
// several lines.
std::string shown_name(const std::string& name) {
  const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  return plain ? name : quoted_for_message(name);
}

}  // namespace

// An unknown size is stored as -1 and adds nothing, rather than lowering the sum.
long long total_uncompressed_size(const std::vector<ArchiveEntry>& entries) {
  long long total = 0;
  for (const auto& entry : entries) total += std::max(0LL, entry.size);
  return total;
}

std::vector<ArchiveEntry> validate_archive(const std::vector<ArchiveEntry>& entries,
                                           const std::vector<std::string>& required) {
  if (entries.empty()) throw ArchiveError("The downloaded update archive is empty.");
  std::set<std::string> seen;
  for (const auto& entry : entries) {
    if (is_unsafe_entry_name(entry.name))
      throw ArchiveError("Unsafe archive path: " + shown_name(entry.name));
    if (entry.is_symlink())
      throw ArchiveError("Symbolic links are not allowed in updates: " + entry.name);
    // Duplicates and required names are compared in this rejoined form, not in the raw spelling of
    // the archive.
    const std::string normal = joined(name_parts(entry.name));
    // A directory entry may repeat, since creating a folder twice does no harm; a repeated file is
    // refused because one copy would replace the other.
    if (!seen.insert(normal).second && !entry.is_directory())
      throw ArchiveError("Duplicate archive entry: " + entry.name);
  }
  std::vector<std::string> missing;
  for (const auto& name : required)
    if (!seen.count(name)) missing.push_back(name);
  if (!missing.empty()) {
    // Sorted so that the message is the same whatever the order of the required list.
    std::sort(missing.begin(), missing.end());
    std::string list;
    for (const auto& name : missing) list += (list.empty() ? "" : ", ") + name;
    throw ArchiveError("Update archive is incomplete; missing: " + list);
  }
  if (total_uncompressed_size(entries) > ARCHIVE_SIZE_LIMIT)
    throw ArchiveError("Update archive expands beyond the 4 GB safety limit.");
  return entries;
}

std::optional<fs::path> safe_entry_path(const std::string& name) {
  if (is_unsafe_entry_name(name)) return std::nullopt;
  fs::path relative;
  // Going through u8string makes the bytes count as UTF-8 on every platform; a plain string would
  // be read in the local code page on Windows.
  for (const std::string& part : name_parts(name))
    relative /= fs::path(std::u8string(part.begin(), part.end()));
  return relative;
}

// Looks for the end record that closes a zip file, without opening the archive. The record must
// end exactly at the end of the file: in a 100-byte file with a 5-byte comment it starts at 73, as
// 73 + 22 + 5 = 100.
bool ends_like_zip_archive(const fs::path& file) {
  constexpr size_t END_RECORD = 22;  // without its comment, which is at most 65535 bytes
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const auto size = static_cast<long long>(in.tellg());
  if (size < static_cast<long long>(END_RECORD)) return false;
  const long long tail = std::min<long long>(size, END_RECORD + 65535);
  std::string bytes(static_cast<size_t>(tail), '\0');
  in.seekg(size - tail);
  if (!in.read(bytes.data(), tail)) return false;
  // Scans backwards from the last place where a full record fits; for 100 bytes the first position
  // tried is 78. Signature bytes that occur by chance inside a comment are passed over unless
  // their length field also fits.
  for (size_t at = bytes.size() - END_RECORD + 1; at-- > 0;) {
    if (bytes.compare(at, 4, "PK\x05\x06") != 0) continue;
    // The comment length is stored low byte first.
    const size_t comment = static_cast<unsigned char>(bytes[at + 20]) |
                           (static_cast<size_t>(static_cast<unsigned char>(bytes[at + 21])) << 8);
    if (at + END_RECORD + comment == bytes.size()) return true;
  }
  return false;
}

// Discards the archive instead of closing it, so nothing is written back. Being a member of its
// own, it also frees the archive when the ZipArchive constructor throws halfway.
struct ZipArchive::Handle {
  zip_t* archive = nullptr;
  ~Handle() {
    if (archive) zip_discard(archive);
  }
};

namespace {

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string zip_reason(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to the error object, so it is copied before zip_error_fini() releases it.
  std::string reason = zip_error_strerror(&error);
  zip_error_fini(&error);
  return reason;
}

// True when a folder on the way from `folder` to `relative` is a link, through which a write would
// land elsewhere. The last part is replaced by a rename, which never follows a link.
bool passes_through_link(const fs::path& folder, const fs::path& relative) {
  // For "a/b/file" this tests folder/a and folder/a/b. A part that does not exist yet is not a
  // link, so it passes.
  fs::path current = folder;
  for (const fs::path& part : relative.parent_path()) {
    current /= part;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(current, ec))) return true;
  }
  return false;
}

}  // namespace

ZipArchive::ZipArchive(const fs::path& path) : handle_(std::make_unique<Handle>()) {
  int code = 0;
  handle_->archive = zip_open(path_text(path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!handle_->archive) throw ArchiveError("Cannot open the update archive: " + zip_reason(code));
  const zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An unreadable entry ends the opening: skipping it would shift entries_ against libzip's
    // indexes.
    if (zip_stat_index(handle_->archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
      throw ArchiveError(std::string("Cannot read the update archive: ") +
                         zip_error_strerror(zip_get_error(handle_->archive)));
    ArchiveEntry entry;
    entry.name = stat.name;
    entry.size = (stat.valid & ZIP_STAT_SIZE) ? static_cast<long long>(stat.size) : -1;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // For archives made on Unix the upper 16 bits hold the file mode: 0x81ED0000 gives 0x81ED,
    // octal 100755, a regular file with mode 755. For other systems unix_mode keeps its default.
    if (zip_file_get_external_attributes(handle_->archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX)
      entry.unix_mode = attributes >> 16;
    entries_.push_back(std::move(entry));
  }
}

// Defined here, where Handle is a complete type, as the unique_ptr needs for deleting it.
ZipArchive::~ZipArchive() = default;

// Reads every entry to its end without writing anything, and stops at the first that fails.
std::optional<std::string> ZipArchive::first_corrupt_entry() {
  std::vector<char> buffer(1 << 16);
  for (size_t i = 0; i < entries_.size(); ++i) {
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(handle_->archive, i, 0));
    if (!file) return entries_[i].name;
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
      if (n < 0) return entries_[i].name;
      if (n == 0) break;
    }
    // The CRC is compared when the whole entry has been read; zip_fclose reports a mismatch.
    if (zip_fclose(file.release()) != 0) return entries_[i].name;
  }
  return std::nullopt;
}

// A file is written under a temporary name beside its target and then renamed, so a failed read or
// write leaves an existing target as it was. An index out of range throws from at().
void ZipArchive::extract_entry(size_t index, const fs::path& folder) {
  const ArchiveEntry& entry = entries_.at(index);
  const std::optional<fs::path> relative = safe_entry_path(entry.name);
  if (!relative) throw ArchiveError("Unsafe archive path: " + shown_name(entry.name));
  if (entry.is_symlink())
    throw ArchiveError("Symbolic links are not allowed in updates: " + entry.name);
  if (relative->empty()) return;
  if (passes_through_link(folder, *relative))
    throw ArchiveError("Unsafe archive path (it passes through a link): " + entry.name);
  const fs::path target = folder / *relative;
  if (entry.is_directory()) {
    fs::create_directories(target);
    return;
  }
  fs::create_directories(target.parent_path());
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(handle_->archive, index, 0));
  if (!file)
    throw ArchiveError("Cannot read " + entry.name + ": " +
                       zip_error_strerror(zip_get_error(handle_->archive)));
  fs::path partial = target;
  partial += ".extracting";
  auto discard = [&] {
    // The error code keeps a failed removal from throwing in place of the error being reported.
    std::error_code ec;
    fs::remove(partial, ec);
  };
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw IoError("Cannot write " + path_text(partial));
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
      if (n < 0) {
        // The reason is copied while the entry is still open, and the output is closed before its
        // removal because Windows does not delete an open file.
        const std::string reason = zip_file_strerror(file.get());
        out.close();
        discard();
        throw ArchiveError("Cannot read " + entry.name + ": " + reason);
      }
      if (n == 0) break;
      out.write(buffer.data(), static_cast<std::streamsize>(n));
    }
    out.close();
    // A failed write leaves the stream in its failed state, so this one test covers all the writes
    // and the final flush in close().
    if (!out) {
      discard();
      throw IoError("Cannot write " + path_text(target));
    }
  }
  // Only the permission bits are taken, so 100755 becomes 755; zero means none were given and the
  // defaults stay. They are set before the rename, so the file appears under its real name with
  // its mode in place.
  if ((entry.unix_mode & 0777) != 0) {
    std::error_code ec;
    fs::permissions(partial, static_cast<fs::perms>(entry.unix_mode & 0777),
                    fs::perm_options::replace, ec);
  }
  std::error_code ec;
  fs::rename(partial, target, ec);
  if (ec) {
    discard();
    throw IoError("Cannot write " + path_text(target) + ": " + ec.message());
  }
}

}  // namespace updater
