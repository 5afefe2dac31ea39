// Unpacking generated archives: whatever the member names, kinds and contents, nothing is ever
// written outside the target folder, and a name the path check lets through stays inside it.
//
// Input: members separated by a 0 byte, each "{kind}{name}\n{data}" with kind 'f' (file), 'l'
// (symbolic link to data) or 'd' (folder).
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "upscale/zip_extract.h"

namespace fs = std::filesystem;

namespace {

// One folder serves the whole process: the static is made on the first call, and later inputs
// reuse it. mkdtemp fills in the X's inside `pattern` itself, so the path is built only after it
// returns.
const fs::path& work_root() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "trevana_zip_fuzz_XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    return fs::path(pattern);
  }();
  return root;
}

struct Member {
  char kind;
  std::string name;
  std::string data;
};

// "fa\nhi", a 0 byte, then "dsub" gives a file "a" holding "hi" and a folder "sub" without data.
// Entries shorter than two bytes or with an empty name are dropped, and reading stops at 16
// members.
std::vector<Member> members_of(std::string_view input) {
  std::vector<Member> members;
  size_t start = 0;
  while (start < input.size() && members.size() < 16) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view entry = input.substr(start, end - start);
    start = end + 1;
    if (entry.size() < 2) continue;
    const size_t newline = entry.find('\n');
    Member m{
        entry[0],
        std::string(entry.substr(
            1, newline == std::string_view::npos ? std::string_view::npos : newline - 1)),
        newline == std::string_view::npos ? std::string() : std::string(entry.substr(newline + 1))};
    if (!m.name.empty()) members.push_back(std::move(m));
  }
  return members;
}

// Any kind other than 'd' or 'l' becomes a plain file. Members libzip refuses are left out, and
// the rest are still written.
bool write_archive(const fs::path& path, const std::vector<Member>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const Member& m : members) {
    zip_int64_t index = -1;
    if (m.kind == 'd') {
      index = zip_dir_add(archive, m.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
      // `members` must stay unchanged until then.
      zip_source_t* source = zip_source_buffer(archive, m.data.data(), m.data.size(), 0);
      if (!source) continue;
      index = zip_file_add(archive, m.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
      // A successful add takes over the source; after a failed one it still has to be freed here.
      if (index < 0) zip_source_free(source);
    }
    // The upper 16 bits of the attributes hold the Unix mode, here a symbolic link with
    // permissions 0777; the member's data is the link target.
    if (index >= 0 && m.kind == 'l')
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       0120777u << 16);
  }
  if (zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open, so it is discarded to release it.
    zip_discard(archive);
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<Member> members = members_of(input);

  // The path check alone: what it accepts is relative and never climbs.
  for (const Member& m : members) {
    if (const auto relative = trevana::safe_member_path(m.name)) {
      FUZZ_CHECK(relative->is_relative());
      // Whole path parts are compared, so "a..b" passes while "a/../b" would not.
      for (const fs::path& part : *relative) FUZZ_CHECK(part != "..");
    }
  }

  const fs::path root = work_root();
  // The target sits one level down, so a member named "../x" would land in `outside`, where only
  // "inside" belongs. The archive stays in `root`, clear of that check.
  const fs::path outside = root / "outside";
  const fs::path folder = outside / "inside";
  std::error_code ec;
  // Leftovers of the previous input would otherwise be blamed on this one.
  fs::remove_all(outside, ec);
  fs::create_directories(folder);
  const fs::path archive = root / "archive.zip";
  if (!write_archive(archive, members)) return 0;
  trevana::ZipLimits limits;
  limits.max_unpacked_bytes = 1 << 20;
  limits.assumed_free_bytes = std::uintmax_t{1} << 30;
  // A refusal is a valid outcome, and the folders are checked after it too, which covers archives
  // unpacked only in part.
  try {
    trevana::extract_zip_inside(archive, folder, limits);
  } catch (const trevana::ZipExtractError&) {
  }
  // Beside the target folder nothing may have appeared.
  for (const auto& entry : fs::directory_iterator(outside))
    FUZZ_CHECK(entry.path().filename() == "inside");
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // symlink_status looks at the entry itself; following the link would hide it.
    FUZZ_CHECK(!fs::is_symlink(entry.symlink_status()));
  }
  return 0;
}
