#include "app/trash_freedesktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/platform.h"
#include "app/text_util.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view INFO_SUFFIX = ".trashinfo";
constexpr size_t NAME_MAX_BYTES = 255;
constexpr int MAX_NAME_ATTEMPTS = 10000;

std::string errno_text(int error) { return std::strerror(error); }

bool lstat_of(const fs::path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

// A folder of the trash that exists or was just made: a real folder (no symbolic link), with
// mode 0700 when this call creates it.
std::optional<std::string> ensure_private_folder(const fs::path& folder) {
  struct stat st {};
  if (!lstat_of(folder, st)) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return "cannot create " + path_to_utf8(folder) + ": " + errno_text(errno);
    if (!lstat_of(folder, st))
      return "cannot read " + path_to_utf8(folder) + ": " + errno_text(errno);
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return path_to_utf8(folder) + " is not a folder";
  return std::nullopt;
}

// The home trash and its parents (XDG_DATA_HOME may not exist yet either).
std::optional<std::string> ensure_home_trash(const fs::path& trash) {
  std::error_code ec;
  if (!fs::exists(trash.parent_path(), ec)) {
    fs::create_directories(trash.parent_path(), ec);
    if (ec) return "cannot create " + path_to_utf8(trash.parent_path()) + ": " + ec.message();
  }
  for (const fs::path& folder : {trash, trash / "files", trash / "info"})
    if (auto error = ensure_private_folder(folder)) return error;
  return std::nullopt;
}

// The trash of a top folder other than the home trash's: $topdir/.Trash/$uid when the
// administrator's shared folder is sound, else $topdir/.Trash-$uid; empty with the reason when
// neither can be used.
fs::path volume_trash(const fs::path& topdir, std::string& error) {
  const std::string uid = std::to_string(::getuid());
  struct stat st {};
  const fs::path shared = topdir / ".Trash";
  // A shared trash must be a real folder with the sticky bit, so that users cannot remove each
  // other's items; otherwise it is passed over.
  if (lstat_of(shared, st) && S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) &&
      (st.st_mode & S_ISVTX) != 0) {
    const fs::path own = shared / uid;
    struct stat mine {};
    if (!ensure_private_folder(own) && lstat_of(own, mine) && mine.st_uid == ::getuid() &&
        !ensure_private_folder(own / "files") && !ensure_private_folder(own / "info"))
      return own;
  }
  const fs::path own = topdir / (".Trash-" + uid);
  if (auto problem = ensure_private_folder(own)) {
    error = *problem;
    return {};
  }
  if (!lstat_of(own, st) || st.st_uid != ::getuid()) {
    error = path_to_utf8(own) + " belongs to another user";
    return {};
  }
  for (const fs::path& folder : {own / "files", own / "info"}) {
    if (auto problem = ensure_private_folder(folder)) {
      error = *problem;
      return {};
    }
  }
  return own;
}

// The text cut to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The n-th name to try for an item: "clip.mp4", "clip.2.mp4", "clip.3.mp4" ..., short enough
// that NAME.trashinfo still fits in a file name.
std::string candidate_name(const fs::path& item, int n) {
  const std::string name = path_to_utf8(item.filename());
  std::string stem = path_to_utf8(item.filename().stem());
  std::string extension = path_to_utf8(item.filename().extension());
  if (stem.empty()) {  // ".config" has no stem in this sense
    stem = name;
    extension.clear();
  }
  const std::string number = n == 1 ? std::string() : "." + std::to_string(n);
  const size_t room = NAME_MAX_BYTES - INFO_SUFFIX.size();
  if (n == 1 && name.size() <= room) return name;
  const size_t fixed = number.size() + extension.size();
  if (fixed >= room) return cut_utf8(stem, room - number.size()) + number;
  return cut_utf8(stem, room - fixed) + number + extension;
}

std::string deletion_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

TrashResult put_into(const fs::path& trash, const fs::path& item, const std::string& original) {
  TrashResult result;
  const std::string info_text = "[Trash Info]\nPath=" + FreedesktopTrash::escape_path(original) +
                                "\nDeletionDate=" + deletion_date() + "\n";
  for (int n = 1; n <= MAX_NAME_ATTEMPTS; ++n) {
    const std::string name = candidate_name(item, n);
    const fs::path info = trash / "info" / (name + std::string(INFO_SUFFIX));
    const fs::path target = trash / "files" / name;
    // Creating the info file exclusively reserves the name against other programs trashing now.
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      result.error = "cannot write " + path_to_utf8(info) + ": " + errno_text(errno);
      return result;
    }
    struct stat st {};
    if (lstat_of(target, st)) {  // a leftover without its info file: leave it alone
      ::close(fd);
      ::unlink(info.c_str());
      continue;
    }
    const bool written = write_all(fd, info_text);
    const int write_error = errno;
    if (::close(fd) != 0 || !written) {
      ::unlink(info.c_str());
      result.error = "cannot write " + path_to_utf8(info) + ": " + errno_text(write_error);
      return result;
    }
    if (::rename(item.c_str(), target.c_str()) != 0) {
      const int rename_error = errno;
      ::unlink(info.c_str());
      result.error = "cannot move it into " + path_to_utf8(trash) + ": " + errno_text(rename_error);
      return result;
    }
    result.moved = true;
    result.trashed_as = target;
    return result;
  }
  result.error = "no free name in " + path_to_utf8(trash);
  return result;
}

fs::path nearest_existing(fs::path path) {
  std::error_code ec;
  while (!path.empty() && !fs::exists(path, ec)) {
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  return path;
}

}  // namespace

FreedesktopTrash::Volumes FreedesktopTrash::system_volumes() {
  Volumes volumes;
  volumes.device_of = [](const fs::path& path) -> std::optional<std::uint64_t> {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
  };
  volumes.mount_point_of = [](const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return path;
    fs::path top = path;
    while (top != top.parent_path()) {
      struct stat up {};
      if (::stat(top.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
      top = top.parent_path();
    }
    return top;
  };
  return volumes;
}

FreedesktopTrash::FreedesktopTrash(fs::path home_trash, Volumes volumes)
    : home_trash_(std::move(home_trash)), volumes_(std::move(volumes)) {}

fs::path FreedesktopTrash::home_trash() const {
  if (!home_trash_.empty()) return home_trash_;
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (auto data = get_env("XDG_DATA_HOME"); data && !data->empty() && data->front() == '/')
    return path_from_utf8(*data) / "Trash";
  const fs::path home = user_home_dir();
  if (home.empty()) return {};
  return home / ".local" / "share" / "Trash";
}

std::string FreedesktopTrash::escape_path(const std::string& path) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                      byte == '~' || byte == '/';
    if (keep) {
      out += c;
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    }
  }
  return out;
}

TrashResult FreedesktopTrash::move_to_trash(const fs::path& path) {
  TrashResult result;
  std::error_code ec;
  // The item's own name is kept (a symbolic link is trashed as a link); its folder is resolved,
  // so the volume and the path below the top folder are those of the real location.
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  fs::path folder = fs::canonical(absolute.parent_path(), ec);
  if (ec) folder = absolute.parent_path();
  const fs::path item = folder / absolute.filename();
  struct stat st {};
  if (absolute.filename().empty() || !lstat_of(item, st)) {
    result.error = "it does not exist";
    return result;
  }

  const std::optional<std::uint64_t> device = volumes_.device_of(item);
  const fs::path home = home_trash();
  const std::optional<std::uint64_t> home_device =
      home.empty() ? std::nullopt : volumes_.device_of(nearest_existing(home));
  if (device && home_device && *device == *home_device) {
    if (auto error = ensure_home_trash(home)) {
      result.error = "the trash cannot be used: " + *error;
      return result;
    }
    return put_into(home, item, path_to_utf8(item));
  }

  const fs::path topdir = volumes_.mount_point_of(folder);
  std::string problem;
  const fs::path trash = volume_trash(topdir, problem);
  if (trash.empty()) {
    result.error = "no trash on the volume of " + path_to_utf8(topdir) + ": " + problem;
    return result;
  }
  return put_into(trash, item, path_to_utf8(item.lexically_relative(topdir)));
}

std::unique_ptr<Trash> make_system_trash() { return std::make_unique<FreedesktopTrash>(); }

}  // namespace trevana
