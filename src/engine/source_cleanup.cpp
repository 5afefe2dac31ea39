#include "engine/source_cleanup.h"

#include <algorithm>
#include <set>

#include "app/activity_log.h"
#include "app/platform.h"
#include "app/text_util.h"
#include "app/trash.h"
#include "engine/output_proof.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

// A folder goes to the trash with everything in it, so "another video file" is read widely: the
// program's own input extensions and the other common video containers.
constexpr std::string_view VIDEO_FILE_EXTENSIONS[] = {
    ".mp4",  ".mkv", ".webm", ".mov",  ".avi",  ".flv",  ".m4v", ".mpg", ".mpeg", ".m2v",  ".ts",
    ".m2ts", ".mts", ".wmv",  ".asf",  ".3gp",  ".3g2",  ".vob", ".ogv", ".rm",   ".rmvb", ".divx",
    ".mxf",  ".dv",  ".f4v",  ".hevc", ".h264", ".h265", ".264", ".265", ".y4m"};

// The words media libraries name artwork with: "poster.jpg", "fanart1.jpg", "Clip-thumb.png".
constexpr std::string_view ARTWORK_WORDS[] = {
    "poster",    "fanart",     "thumb",  "banner",      "landscape", "clearart",
    "clearlogo", "logo",       "disc",   "discart",     "folder",    "cover",
    "backdrop",  "background", "keyart", "characterart"};
constexpr std::string_view IMAGE_EXTENSIONS[] = {".jpg", ".jpeg", ".png", ".webp",
                                                 ".tbn", ".gif",  ".bmp"};
// What file managers leave in a folder they showed: not the user's own files.
constexpr std::string_view FILE_MANAGER_FILES[] = {".ds_store", "thumbs.db", "ehthumbs.db",
                                                   "desktop.ini", ".directory"};

template <size_t N>
bool one_of(std::string_view value, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

bool is_video_file_name(const fs::path& name) {
  return one_of(to_lower_ascii(path_to_utf8(name.extension())), VIDEO_FILE_EXTENSIONS);
}

// "poster", "fanart2": an artwork word, perhaps numbered.
bool is_artwork_word(std::string_view word) {
  while (!word.empty() && word.back() >= '0' && word.back() <= '9') word.remove_suffix(1);
  return one_of(word, ARTWORK_WORDS);
}

// Absolute and normal, without following links.
fs::path absolute_normal(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename() && absolute != absolute.root_path())
    absolute = absolute.parent_path();  // no trailing separator
  return absolute;
}

// Absolute, normal, with the links of its existing part resolved: two names of one folder compare
// equal.
fs::path comparable(const fs::path& path) {
  const fs::path absolute = absolute_normal(path);
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute;
  resolved = resolved.lexically_normal();
  if (!resolved.has_filename() && resolved != resolved.root_path())
    resolved = resolved.parent_path();
  return resolved;
}

// Where a source sits, as compared by the folder rules: its folder resolved, its own name kept (a
// source that is a link sits where the link is).
fs::path source_entry(const std::string& src_path) {
  const fs::path named = absolute_normal(path_from_utf8(src_path));
  return comparable(named.parent_path()) / named.filename();
}

// True when `inner` is `outer` or lies below it.
bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::string stem_of(const fs::path& path) { return path_to_utf8(path.stem()); }

}  // namespace

SourceCleanup::SourceCleanup(ActivityLog& logs, Trash& trash) : logs_(logs), trash_(trash) {}

std::string SourceCleanup::start_notice(bool delete_input_file, bool delete_original) {
  std::string options;
  if (delete_input_file) options = "Delete input file";
  if (delete_original)
    options += std::string(options.empty() ? "" : ", ") + "Delete original folder";
  return "🗑️ Sources will go to the trash once their outputs are verified and proven whole (" +
         options + ").";
}

fs::path SourceCleanup::source_folder(const std::string& src_path) {
  return absolute_normal(path_from_utf8(src_path)).parent_path();
}

bool SourceCleanup::wants_proof(const std::string& src_path,
                                const std::vector<CleanupSource>& sources) {
  const fs::path entry = source_entry(src_path);
  return std::any_of(sources.begin(), sources.end(), [&](const CleanupSource& source) {
    if (source.delete_input_file && source_entry(source.src_path) == entry) return true;
    return source.delete_original && within(entry, comparable(source_folder(source.src_path)));
  });
}

bool SourceCleanup::is_companion_file(const std::string& name,
                                      const std::vector<std::string>& stems) {
  const fs::path as_path = path_from_utf8(name);
  const std::string lower = to_lower_ascii(name);
  const std::string extension = to_lower_ascii(path_to_utf8(as_path.extension()));
  if (extension == ".nfo" || one_of(lower, FILE_MANAGER_FILES) || starts_with(name, "._"))
    return true;
  const bool image = one_of(extension, IMAGE_EXTENSIONS);
  if (image && is_artwork_word(to_lower_ascii(stem_of(as_path)))) return true;
  for (const std::string& stem : stems) {
    if (stem.empty() || name.size() <= stem.size() || !starts_with(name, stem)) continue;
    const char next = name[stem.size()];
    if (next == '.') return true;  // "Clip.en.srt", "Clip.nfo", "Clip.jpg"
    // "Clip-poster.jpg", "Clip-fanart.png"
    if (next == '-' && image &&
        is_artwork_word(to_lower_ascii(stem_of(path_from_utf8(name.substr(stem.size() + 1))))))
      return true;
  }
  return false;
}

void SourceCleanup::after_done(const CleanupSource& source,
                               const std::vector<CleanupSource>& sources) {
  if (!source.delete_input_file) return;
  std::lock_guard lock(mutex_);
  const fs::path src = comparable(path_from_utf8(source.src_path));
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path_from_utf8(source.src_path), ec)))
    return;  // gone already (moved with its folder)
  if (!source.verified_done) {
    logs_.log("⚠️ Source kept because its output was not verified: " + source.src_path);
    return;
  }
  if (source.proof != PROVEN_TEXT) {
    std::string why = source.proof.value_or("not checked");
    if (starts_with(why, NOT_PROVEN_PREFIX)) why.erase(0, NOT_PROVEN_PREFIX.size());
    logs_.log("⚠️ Source kept because its output was not proven whole: " + source.src_path +
              " (" + why + ")");
    return;
  }
  if (source.output_path && comparable(path_from_utf8(*source.output_path)) == src) return;
  // Another name of the same file (a link, another spelling of the path) counts as the same.
  const bool needed = std::any_of(sources.begin(), sources.end(), [&](const CleanupSource& other) {
    std::error_code ignored;
    return !other.settled && fs::equivalent(path_from_utf8(other.src_path), src, ignored);
  });
  if (needed) {
    logs_.log("⚠️ Source kept because another queue item still has to encode it: " +
              source.src_path);
    return;
  }
  if (const auto reason = held()) {
    logs_.log("⚠️ Source kept because " + *reason + ": " + source.src_path);
    return;
  }
  // The source as queued: a link goes to the trash as a link, not its target.
  const TrashResult moved = trash_.move_to_trash(path_from_utf8(source.src_path));
  if (moved.moved) {
    logs_.log("🗑️ Source moved to the trash: " + source.src_path);
  } else {
    logs_.log("⚠️ Source kept, no trash could take it: " + source.src_path + " (" +
              moved.error + ")");
  }
}

FolderVerdict SourceCleanup::judge_folder(const fs::path& folder,
                                          const std::vector<CleanupSource>& sources,
                                          const std::vector<ProtectedFolder>& protected_folders,
                                          const UserFolders& user_folders) {
  using Kind = FolderVerdict::Kind;
  std::error_code ec;
  const fs::path named = absolute_normal(folder);
  const fs::path target = comparable(named);
  std::vector<const CleanupSource*> inside;
  for (const CleanupSource& source : sources) {
    if (within(source_entry(source.src_path), target)) inside.push_back(&source);
  }
  // Nothing is decided (or said) while a source of the folder is still to run.
  for (const CleanupSource* source : inside)
    if (!source->settled) return {Kind::Wait, {}};

  // Moving a link would move the link alone; what the user sees as the folder stays elsewhere.
  if (fs::is_symlink(named, ec)) {
    const fs::path points_to = fs::read_symlink(named, ec);
    return {Kind::Keep, "it is a symbolic link to " + path_to_utf8(points_to)};
  }
  if (target == target.root_path() || !target.has_relative_path())
    return {Kind::Keep, "it is the root of a file system"};
  if (is_drive_root(target)) return {Kind::Keep, "it is the root of a drive"};
  if (!user_folders.home.empty()) {
    const fs::path home = comparable(user_folders.home);
    if (within(home, target))
      return {Kind::Keep, target == home ? "it is the home folder" : "it holds the home folder"};
  }
  for (const StandardFolder& standard : user_folders.standard) {
    const fs::path kept = comparable(standard.path);
    if (kept == target) return {Kind::Keep, "it is the user's " + standard.name + " folder"};
    if (within(kept, target))
      return {Kind::Keep, "it holds the user's " + standard.name + " folder " + path_to_utf8(kept)};
  }

  std::set<fs::path> finished_sources;
  std::vector<std::string> stems;
  for (const CleanupSource* source : inside) {
    const std::string name = file_name_of(source->src_path);
    if (!source->verified_done) return {Kind::Keep, name + " is not done with a verified output"};
    if (source->proof != PROVEN_TEXT)
      return {Kind::Keep, name + " is not done with an output proven whole"};
    finished_sources.insert(source_entry(source->src_path));
    stems.push_back(stem_of(path_from_utf8(name)));
  }
  for (const ProtectedFolder& kept : protected_folders) {
    if (kept.path.empty()) continue;
    const fs::path other = comparable(kept.path);
    if (other == target) return {Kind::Keep, "it is " + kept.what};
    if (within(other, target))
      return {Kind::Keep, "it holds " + kept.what + " " + path_to_utf8(other)};
  }
  for (const CleanupSource& source : sources) {
    if (source.output_path && within(comparable(path_from_utf8(*source.output_path)), target))
      return {Kind::Keep, "it holds the output " + *source.output_path};
  }

  // Links inside are looked at by their own names and never followed.
  fs::recursive_directory_iterator it(target, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& entry = it->path();
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status) || finished_sources.count(entry)) continue;
    const std::string shown = path_to_utf8(entry.lexically_relative(target));
    if (is_video_file_name(entry.filename()))
      return {Kind::Keep, "it holds another video file: " + shown};
    if (!is_companion_file(path_to_utf8(entry.filename()), stems))
      return {Kind::Keep, "it holds another file: " + shown};
  }
  if (ec) return {Kind::Keep, "its contents cannot be read: " + ec.message()};
  return {Kind::Trash, {}};
}

void SourceCleanup::after_outcome(const std::string& src_path,
                                  const std::vector<CleanupSource>& sources,
                                  const std::vector<ProtectedFolder>& protected_folders) {
  const fs::path own_entry = source_entry(src_path);
  std::set<fs::path> folders;
  for (const CleanupSource& source : sources) {
    if (!source.delete_original) continue;
    const fs::path folder = source_folder(source.src_path);
    if (within(own_entry, comparable(folder))) folders.insert(folder);
  }
  if (folders.empty()) return;
  std::lock_guard lock(mutex_);
  const UserFolders user_folders = current_user_folders();
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;  // moved already, with a folder above it
    const FolderVerdict verdict = judge_folder(folder, sources, protected_folders, user_folders);
    // Shown and moved as the folder really is (a folder reached through a linked folder above
    // it); a folder that is a link itself is never moved.
    const fs::path real = fs::is_symlink(folder, ec) ? folder : comparable(folder);
    const std::string shown = path_to_utf8(real);
    if (verdict.kind == FolderVerdict::Kind::Wait) continue;
    if (verdict.kind == FolderVerdict::Kind::Keep) {
      logs_.log("⚠️ Source folder kept: " + shown + " (" + verdict.reason + ")");
      continue;
    }
    if (const auto reason = held()) {
      logs_.log("⚠️ Source folder kept: " + shown + " (" + *reason + ")");
      continue;
    }
    const TrashResult moved = trash_.move_to_trash(real);
    if (moved.moved) {
      logs_.log("🗑️ Source folder moved to the trash: " + shown);
    } else {
      logs_.log("⚠️ Source folder kept: " + shown + " (no trash could take it: " + moved.error +
                ")");
    }
  }
}

}  // namespace trevana
