#include "upscale/zip_extract.h"

#include <zip.h>

#include <cctype>
#include <fstream>
#include <memory>

#include "app/text_util.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool is_drive_prefix(std::string_view component) {
  return component.size() >= 2 && std::isalpha(static_cast<unsigned char>(component[0])) &&
         component[1] == ':';
}

bool is_symlink_member(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  constexpr zip_uint32_t FILE_TYPE = 0170000, SYMLINK = 0120000;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & FILE_TYPE) == SYMLINK;
}

// True when an existing folder on the way from `folder` to `relative` is a symbolic link, through
// which a write would land elsewhere. (The last component itself is replaced by a rename, which
// never follows a link.)
bool passes_through_symlink(const fs::path& folder, const fs::path& relative) {
  fs::path current = folder;
  for (const fs::path& part : relative.parent_path()) {
    current /= part;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(current, ec))) return true;
  }
  return false;
}

void write_member(zip_t* archive, zip_uint64_t index, const fs::path& target,
                  const std::string& name) {
  std::unique_ptr<zip_file_t, ArchiveCloser> member(zip_fopen_index(archive, index, 0));
  if (!member) throw ZipExtractError(name + ": " + zip_error_strerror(zip_get_error(archive)));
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
        out.close();
        std::error_code ec;
        fs::remove(partial, ec);
        throw ZipExtractError(name + ": " + reason);
      }
      if (n == 0) break;
      out.write(buffer, static_cast<std::streamsize>(n));
    }
    out.close();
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

std::optional<fs::path> safe_member_path(std::string_view name) {
  std::string normal(name);
  for (char& c : normal)
    if (c == '\\') c = '/';
  if (!normal.empty() && normal.front() == '/') return std::nullopt;
  fs::path relative;
  bool first = true;
  for (const std::string& component : split(normal, '/')) {
    if (first && is_drive_prefix(component)) return std::nullopt;
    first = false;
    if (component.empty() || component == ".") continue;
    if (component == "..") return std::nullopt;
    relative /= path_from_utf8(component);
  }
  return relative;
}

namespace {

ZipExtractReport extract_members(zip_t* archive, const fs::path& folder) {
  fs::create_directories(folder);
  ZipExtractReport report;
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
    if (relative->empty()) continue;
    if (passes_through_symlink(folder, *relative)) {
      report.refused.emplace_back(name, "its path passes through a symbolic link");
      continue;
    }
    const fs::path target = folder / *relative;
    if (ends_with(name, "/") || ends_with(name, "\\")) {
      fs::create_directories(target);
      continue;
    }
    write_member(archive, index, target, name);
    report.written.push_back(*relative);
  }
  return report;
}

}  // namespace

ZipExtractReport extract_zip_inside(const fs::path& archive_path, const fs::path& folder) {
  std::error_code ec;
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
    return extract_members(archive.get(), folder);
  } catch (const fs::filesystem_error& e) {
    throw ZipExtractError(e.what());
  }
}

}  // namespace trevana
