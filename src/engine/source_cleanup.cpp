#include "engine/source_cleanup.h"

#include <algorithm>
#include <set>

#include "app/activity_log.h"
#include "app/platform.h"
#include "app/text_util.h"
#include "app/trash.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

// A folder goes to the trash with everything in it, so "another video file" is read widely: the
// program's own input extensions and the other common video containers.
constexpr std::string_view VIDEO_FILE_EXTENSIONS[] = {
    ".mp4",  ".mkv", ".webm", ".mov",  ".avi",  ".flv",  ".m4v", ".mpg", ".mpeg", ".m2v",  ".ts",
    ".m2ts", ".mts", ".wmv",  ".asf",  ".3gp",  ".3g2",  ".vob", ".ogv", ".rm",   ".rmvb", ".divx",
    ".mxf",  ".dv",  ".f4v",  ".hevc", ".h264", ".h265", ".264", ".265", ".y4m"};

bool is_video_file_name(const fs::path& name) {
  const std::string ext = to_lower_ascii(path_to_utf8(name.extension()));
  return std::find(std::begin(VIDEO_FILE_EXTENSIONS), std::end(VIDEO_FILE_EXTENSIONS), ext) !=
         std::end(VIDEO_FILE_EXTENSIONS);
}

// Absolute, normal, with the links of its existing part resolved: two names of one folder compare
// equal.
fs::path comparable(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute;
  resolved = resolved.lexically_normal();
  if (resolved.has_filename() == false && resolved != resolved.root_path())
    resolved = resolved.parent_path();  // no trailing separator
  return resolved;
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

std::string file_name_of(const std::string& path) {
  return path_to_utf8(path_from_utf8(path).filename());
}

}  // namespace

SourceCleanup::SourceCleanup(ActivityLog& logs, Trash& trash) : logs_(logs), trash_(trash) {}

std::string SourceCleanup::start_notice(bool delete_input_file, bool delete_original) {
  std::string options;
  if (delete_input_file) options = "Delete input file";
  if (delete_original)
    options += std::string(options.empty() ? "" : ", ") + "Delete original folder";
  return "🗑️ Sources will go to the trash once their outputs are verified (" + options + ").";
}

fs::path SourceCleanup::source_folder(const std::string& src_path) {
  return comparable(path_from_utf8(src_path)).parent_path();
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
                                          const fs::path& home) {
  using Kind = FolderVerdict::Kind;
  const fs::path target = comparable(folder);
  if (target == target.root_path() || !target.has_relative_path())
    return {Kind::Keep, "it is the root of a file system"};
  if (!home.empty() && within(comparable(home), target))
    return {Kind::Keep,
            target == comparable(home) ? "it is the home folder" : "it holds the home folder"};

  std::vector<const CleanupSource*> inside;
  for (const CleanupSource& source : sources) {
    if (within(comparable(path_from_utf8(source.src_path)), target)) inside.push_back(&source);
  }
  // Nothing is decided while a source of the folder is still to run.
  for (const CleanupSource* source : inside)
    if (!source->settled) return {Kind::Wait, {}};
  std::set<fs::path> finished_sources;
  for (const CleanupSource* source : inside) {
    if (!source->verified_done)
      return {Kind::Keep, file_name_of(source->src_path) + " is not done with a verified output"};
    finished_sources.insert(comparable(path_from_utf8(source->src_path)));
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

  std::error_code ec;
  fs::recursive_directory_iterator it(target, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& entry = it->path();
    if (it->is_directory(ec) || !is_video_file_name(entry.filename())) continue;
    if (!finished_sources.count(comparable(entry)))
      return {Kind::Keep,
              "it holds another video file: " + path_to_utf8(entry.lexically_relative(target))};
  }
  if (ec) return {Kind::Keep, "its contents cannot be read: " + ec.message()};
  return {Kind::Trash, {}};
}

void SourceCleanup::after_outcome(const std::string& src_path,
                                  const std::vector<CleanupSource>& sources,
                                  const std::vector<ProtectedFolder>& protected_folders) {
  const fs::path own_folder = source_folder(src_path);
  std::set<fs::path> folders;
  for (const CleanupSource& source : sources) {
    if (!source.delete_original) continue;
    const fs::path folder = source_folder(source.src_path);
    if (within(own_folder, folder)) folders.insert(folder);
  }
  if (folders.empty()) return;
  std::lock_guard lock(mutex_);
  const fs::path home = user_home_dir();
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;  // moved already, with a folder above it
    const FolderVerdict verdict = judge_folder(folder, sources, protected_folders, home);
    const std::string shown = path_to_utf8(folder);
    if (verdict.kind == FolderVerdict::Kind::Wait) continue;
    if (verdict.kind == FolderVerdict::Kind::Keep) {
      logs_.log("⚠️ Source folder kept: " + shown + " (" + verdict.reason + ")");
      continue;
    }
    if (const auto reason = held()) {
      logs_.log("⚠️ Source folder kept: " + shown + " (" + *reason + ")");
      continue;
    }
    const TrashResult moved = trash_.move_to_trash(folder);
    if (moved.moved) {
      logs_.log("🗑️ Source folder moved to the trash: " + shown);
    } else {
      logs_.log("⚠️ Source folder kept: " + shown + " (no trash could take it: " + moved.error +
                ")");
    }
  }
}

}  // namespace trevana
