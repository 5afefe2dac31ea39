/*
 * Unpacks a zip archive into one folder with libzip, or tells why an archive cannot be opened.
 * extract_zip_inside opens the archive and extract_members does the work: it compares the declared
 * sizes with the limit and the free space, then takes the members in order. Members it refuses are
 * noted in the report and skipped, while a read, write or limit error throws and ends the run,
 * leaving the files already unpacked. The limit is applied again to the bytes really written,
 * because declared sizes are only what the archive says.
 */
#include "upscale/zip_extract.h"

#include <zip.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>

#include "app/text_util.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

// zip_discard closes the archive without writing anything back. A member handle must be closed
// before its archive, which holds here because write_member's handle is gone when it returns.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool is_drive_prefix(std::string_view component) {
  // The cast matters: isalpha is undefined for negative values, which bytes of UTF-8 text can be
  // as plain char.
  return component.size() >= 2 && std::isalpha(static_cast<unsigned char>(component[0])) &&
         component[1] == ':';
}

bool is_symlink_member(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  constexpr zip_uint32_t FILE_TYPE = 0170000, SYMLINK = 0120000;
  // Archives made on Unix keep the file mode in the upper 16 bits: mode 0120777 masked with
  // 0170000 gives 0120000, a link. For other systems those bits are not read as a mode.
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & FILE_TYPE) == SYMLINK;
}

// True when an existing folder on the way from `folder` to `relative` is a symbolic link, through
// which a write would land elsewhere. (The last component itself is replaced by a rename, which
// never follows a link.)
bool passes_through_symlink(const fs::path& folder, const fs::path& relative) {
  // For "a/b/c.txt" this looks at folder/a and folder/a/b. A part that does not exist yet is no
  // link and passes; `folder` itself is not examined.
  fs::path current = folder;
  for (const fs::path& part : relative.parent_path()) {
    current /= part;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(current, ec))) return true;
  }
  return false;
}

// 512 gives "512 B" and 1536 gives "1.5 KiB"; beyond TiB the number just grows.
std::string size_text(std::uintmax_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

// What may still be written: the limit less what was written so far.
struct UnpackBudget {
  std::uintmax_t limit;
  std::uintmax_t written = 0;
};

// Writes to a neighbouring ".extracting" file and renames it when complete, so the target name
// never shows a half-written file. Failures while reading, writing or renaming remove the partial
// file before throwing.
void write_member(zip_t* archive, zip_uint64_t index, const fs::path& target,
                  const std::string& name, UnpackBudget& budget) {
  std::unique_ptr<zip_file_t, ArchiveCloser> member(zip_fopen_index(archive, index, 0));
  if (!member) throw ZipExtractError(name + ": " + zip_error_strerror(zip_get_error(archive)));
  // An archive need not list a file's folders as members of their own.
  fs::create_directories(target.parent_path());
  fs::path partial = target;
  partial += ".extracting";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw ZipExtractError("cannot write " + path_to_utf8(partial));
    char buffer[1 << 16];
    for (;;) {
      const zip_int64_t n = zip_fread(member.get(), buffer, sizeof(buffer));
      if (n < 0) {
        const std::string reason = zip_file_strerror(member.get());
        // Closed before the removal, since Windows does not delete a file that is open for
        // writing.
        out.close();
        std::error_code ec;
        fs::remove(partial, ec);
        throw ZipExtractError(name + ": " + reason);
      }
      if (n == 0) break;
      budget.written += static_cast<std::uintmax_t>(n);
      // Checked before the block is written, so bytes over the limit do not reach the file. The
      // budget is shared by all members; reaching the limit exactly is allowed.
      if (budget.written > budget.limit) {
        out.close();
        std::error_code ec;
        fs::remove(partial, ec);
        throw ZipExtractError("the archive unpacks to more than " + size_text(budget.limit));
      }
      out.write(buffer, static_cast<std::streamsize>(n));
    }
    out.close();
    // Tested after close, which flushes: this one test catches a failed write in the loop as well
    // as a disk that fills up at the last flush.
    if (!out) {
      std::error_code ec;
      fs::remove(partial, ec);
      throw ZipExtractError("cannot write " + path_to_utf8(target));
    }
  }
  std::error_code ec;
  fs::rename(partial, target, ec);
  if (ec) {
    fs::remove(partial, ec);
    throw ZipExtractError("cannot write " + path_to_utf8(target) + ": " + ec.message());
  }
}

}  // namespace

// Builds a relative path from the member's name: "a\b/./c" becomes a/b/c. A leading slash, a drive
// prefix or any ".." gives nullopt, even for "a/../b", which would stay inside. A name such as
// "./" gives an empty path, which is not a refusal.
std::optional<fs::path> safe_member_path(std::string_view name, OsKind os) {
  std::string normal(name);
  for (char& c : normal)
    if (c == '\\') c = '/';
  if (!normal.empty() && normal.front() == '/') return std::nullopt;
  fs::path relative;
  bool first = true;
  for (const std::string& component : split(normal, '/')) {
    // On Windows, appending a component with a drive replaces the path built so far, so every
    // component is checked there; elsewhere only the first is.
    if ((first || os == OsKind::Windows) && is_drive_prefix(component)) return std::nullopt;
    first = false;
    if (component.empty() || component == ".") continue;
    if (component == "..") return std::nullopt;
    relative /= path_from_utf8(component);
  }
  return relative;
}

namespace {

// The nearest existing folder of `folder` (itself, or a parent), whose file system it will be on.
fs::path existing_folder(fs::path folder) {
  std::error_code ec;
  folder = fs::absolute(folder, ec);
  // Climbs until something exists, and stops at the root, whose parent is itself.
  while (!folder.empty() && !fs::exists(folder, ec) && folder.has_parent_path() &&
         folder.parent_path() != folder)
    folder = folder.parent_path();
  return folder;
}

// Checks the sizes the members declare against the limit and the free space, before anything is
// written.
void check_room(zip_t* archive, const fs::path& folder, const ZipLimits& limits) {
  std::uintmax_t declared = 0;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    // A member without a declared size is not counted here; the budget in write_member still
    // covers it.
    if ((stat.valid & ZIP_STAT_SIZE) == 0) continue;
    declared += stat.size;
    if (declared > limits.max_unpacked_bytes)
      throw ZipExtractError("the archive unpacks to more than " +
                            size_text(limits.max_unpacked_bytes));
  }
  std::uintmax_t free_bytes = 0;
  if (limits.assumed_free_bytes) {
    free_bytes = *limits.assumed_free_bytes;
  } else {
    std::error_code ec;
    const fs::space_info space = fs::space(existing_folder(folder), ec);
    if (ec) return;  // unknown: the writes themselves will tell
    free_bytes = space.available;
  }
  // The first comparison keeps the unsigned subtraction from wrapping. With 10 GiB free, 8
  // declared and 3 to keep, 2 is less than 3, so it throws with "11.0 GiB needed, 10.0 GiB free".
  if (free_bytes < declared || free_bytes - declared < limits.keep_free_bytes)
    throw ZipExtractError(
        "not enough free space to unpack: " + size_text(declared + limits.keep_free_bytes) +
        " needed, " + size_text(free_bytes) + " free");
}

ZipExtractReport extract_members(zip_t* archive, const fs::path& folder, const ZipLimits& limits) {
  check_room(archive, folder, limits);
  fs::create_directories(folder);
  ZipExtractReport report;
  UnpackBudget budget{limits.max_unpacked_bytes};
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (!raw_name) throw ZipExtractError(zip_error_strerror(zip_get_error(archive)));
    const std::string name = raw_name;
    const std::optional<fs::path> relative = safe_member_path(name);
    if (!relative) {
      report.refused.emplace_back(name, "its name leads outside the folder");
      continue;
    }
    if (is_symlink_member(archive, index)) {
      report.refused.emplace_back(name, "it is a symbolic link");
      continue;
    }
    // The name stood for the destination folder itself, which already exists.
    if (relative->empty()) continue;
    if (passes_through_symlink(folder, *relative)) {
      report.refused.emplace_back(name, "its path passes through a symbolic link");
      continue;
    }
    const fs::path target = folder / *relative;
    // Folders are recognised by the raw name's trailing slash, which `relative` no longer has.
    // They are created but not listed in `written`.
    if (ends_with(name, "/") || ends_with(name, "\\")) {
      fs::create_directories(target);
      continue;
    }
    write_member(archive, index, target, name, budget);
    report.written.push_back(*relative);
  }
  return report;
}

}  // namespace

// Returns nullopt when the archive opens, else libzip's reason. Only its structure is checked; no
// member's data is read here.
std::optional<std::string> zip_archive_damage(const fs::path& archive_path) {
  int code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open(path_to_utf8(archive_path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (archive) return std::nullopt;
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied into a string first, because the text belongs to `error` and may go with
  // zip_error_fini.
  std::string reason = zip_error_strerror(&error);
  zip_error_fini(&error);
  return reason;
}

ZipExtractReport extract_zip_inside(const fs::path& archive_path, const fs::path& folder,
                                    const ZipLimits& limits) {
  std::error_code ec;
  // An empty file is refused here, before libzip decides what to make of it.
  if (fs::is_regular_file(archive_path, ec) && fs::file_size(archive_path, ec) == 0)
    throw ZipExtractError("File is not a zip file");

  int code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open(path_to_utf8(archive_path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipExtractError(reason);
  }
  try {
    return extract_members(archive.get(), folder, limits);
  } catch (const fs::filesystem_error& e) {
    // Callers then have one exception type to catch for libzip and filesystem failures alike.
    throw ZipExtractError(e.what());
  }
}

}  // namespace trevana
