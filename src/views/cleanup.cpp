/*
 * Strips configured suffixes from file and folder names below one chosen folder and tells the user
 * how many names changed. The settings and the host's folder choice become one CleanupRequest, and
 * run_cleanup works from that request alone, files before folders. Both walks list a folder in
 * full through list_folder before renaming in it, and both rename through rename_entry, which logs
 * the outcome and returns whether to count it. The file walk goes from parent to child, while the
 * folder walk goes from child to parent, because renaming a folder changes every path below it.
 */
#include "views/cleanup.h"

#include <system_error>

#include "app/activity_log.h"
#include "app/host.h"
#include "app/platform.h"
#include "app/text_util.h"
#include "engine/settings.h"

namespace trevana {

namespace fs = std::filesystem;

std::vector<std::string> split_cleanup_suffixes(std::string_view text) {
  std::vector<std::string> suffixes;
  for (const std::string& piece : split(text, ',')) {
    const std::string_view trimmed = trim(piece);
    // "_a, ,_b," gives two suffixes, "_a" and "_b". The trimmed view is copied here, before the
    // loop moves on to the next piece.
    if (!trimmed.empty()) suffixes.emplace_back(trimmed);
  }
  return suffixes;
}

namespace {

// A text quoted the way the log has always shown these lists: single quotes, or double quotes for
// a text that holds a single quote and no double quote; backslashes and the quote escaped.
std::string quoted(const std::string& text) {
  const char quote =
      text.find('\'') != std::string::npos && text.find('"') == std::string::npos ? '"' : '\'';
  std::string out(1, quote);
  for (char c : text) {
    // With single quotes chosen, a'b"c comes out as 'a\'b"c'. The other kind of quote needs no
    // backslash.
    if (c == '\\' || c == quote) out += '\\';
    // Line breaks and tabs become two visible characters, so a suffix cannot split its log line.
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  out += quote;
  return out;
}

// The entries of one folder, listed before any of them is renamed. Unreadable folders list
// nothing. Links to folders count as folders but are not walked into.
struct Listing {
  std::vector<fs::path> files;
  std::vector<fs::path> folders;       // every sub-folder, links included (for renaming)
  std::vector<fs::path> walk_folders;  // the ones walked into
};

// The complete listing is taken first, so a renamed entry cannot turn up again under its new name.
// A folder that cannot be opened gives an empty listing and the walk passes over it.
Listing list_folder(const fs::path& folder) {
  Listing listing;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return listing;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // An error while stepping ends the listing but keeps the entries gathered so far.
    if (ec) break;
    // The type checks have their own error code, so a failed check does not end the loop. An entry
    // whose type cannot be read counts as a file.
    std::error_code type_ec;
    if (it->is_directory(type_ec)) {
      listing.folders.push_back(it->path());
      // Following a link could lead out of the chosen tree or round in a circle.
      if (!it->is_symlink(type_ec)) listing.walk_folders.push_back(it->path());
    } else {
      listing.files.push_back(it->path());
    }
  }
  return listing;
}

// Renames `entry` to `new_name` in its folder unless that name is taken; logs the outcome. `kind`
// is "file" or "folder". True when renamed.
bool rename_entry(const fs::path& entry, const std::string& new_name, std::string_view kind,
                  ActivityLog& logs) {
  const fs::path target = entry.parent_path() / path_from_utf8(new_name);
  std::error_code ec;
  rename_no_replace(entry, target, ec);
  if (ec) {
    logs.debug("⚠️ Failed to rename " + std::string(kind) + " " + path_to_utf8(entry) + ": " +
               ec.message());
    return false;
  }
  logs.log("✅ Renamed " + std::string(kind) + ": " + path_to_utf8(entry) + " -> " +
           path_to_utf8(target));
  return true;
}

// File renames leave folder paths untouched, so walk_folders from the same listing is still valid
// for the recursion afterwards.
int clean_files_in(const fs::path& folder, const std::vector<std::string>& suffixes,
                   ActivityLog& logs) {
  const Listing listing = list_folder(folder);
  int renamed = 0;
  for (const fs::path& file : listing.files) {
    const auto [stem, extension] = split_file_extension(path_to_utf8(file.filename()));
    const std::optional<std::string> shortened = remove_first_suffix(stem, suffixes);
    // The suffix is tested against the stem and the extension is put back: "clip_converted.mkv"
    // becomes "clip.mkv".
    if (shortened && rename_entry(file, *shortened + extension, "file", logs)) ++renamed;
  }
  for (const fs::path& sub : listing.walk_folders) renamed += clean_files_in(sub, suffixes, logs);
  return renamed;
}

// With "_x", a_x/b_x is handled by renaming b_x first and a_x second. A call renames what lies
// below its folder, not the folder itself, which is why the root keeps its name.
int clean_folders_below(const fs::path& folder, const std::vector<std::string>& suffixes,
                        ActivityLog& logs) {
  const Listing listing = list_folder(folder);
  int renamed = 0;
  for (const fs::path& sub : listing.walk_folders)
    renamed += clean_folders_below(sub, suffixes, logs);
  for (const fs::path& sub : listing.folders) {
    // The whole folder name is compared, since a dot in it does not start an extension.
    const std::optional<std::string> shortened =
        remove_first_suffix(path_to_utf8(sub.filename()), suffixes);
    if (shortened && rename_entry(sub, *shortened, "folder", logs)) ++renamed;
  }
  return renamed;
}

}  // namespace

std::string format_suffix_list(const std::vector<std::string>& suffixes) {
  std::string out = "[";
  for (size_t i = 0; i < suffixes.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(suffixes[i]);
  }
  return out + "]";
}

std::pair<std::string, std::string> split_file_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  // "a.tar.gz" splits into "a.tar" and ".gz". The extension keeps its dot, so joining the two
  // parts restores the name.
  if (dot == std::string_view::npos || name.find_first_not_of('.') > dot)
    return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::optional<std::string> remove_first_suffix(std::string_view name,
                                               const std::vector<std::string>& suffixes) {
  // List order decides, not length: with "_x" listed before "_old_x", the name "a_old_x" becomes
  // "a_old". An empty suffix is skipped because it would match every name.
  for (const std::string& suffix : suffixes) {
    if (!suffix.empty() && ends_with(name, suffix))
      return std::string(name.substr(0, name.size() - suffix.size()));
  }
  return std::nullopt;
}

int clean_filenames(const fs::path& root, const std::vector<std::string>& suffixes,
                    ActivityLog& logs) {
  // Without suffixes nothing can match, so the tree is not read at all.
  if (suffixes.empty()) return 0;
  return clean_files_in(root, suffixes, logs);
}

int clean_folders(const fs::path& root, const std::vector<std::string>& suffixes,
                  ActivityLog& logs) {
  if (suffixes.empty()) return 0;
  return clean_folders_below(root, suffixes, logs);
}

std::optional<CleanupRequest> prepare_manual_cleanup(const Settings& settings, Host& host,
                                                     ActivityLog& logs) {
  CleanupRequest request;
  request.rename_files = settings.get(setting::cleanup_rename_files);
  request.file_suffixes = split_cleanup_suffixes(settings.get(setting::cleanup_file_suffix_input));
  request.rename_folders = settings.get(setting::cleanup_rename_folders);
  request.folder_suffixes =
      split_cleanup_suffixes(settings.get(setting::cleanup_folder_suffix_input));
  const std::optional<std::string> folder = host.choose_folder("Select folder to clean");
  if (!folder || folder->empty()) {
    logs.feedback("⚠️ Cleanup cancelled: no folder selected.");
    return std::nullopt;
  }
  request.folder = path_from_utf8(*folder);
  return request;
}

void run_cleanup(const CleanupRequest& request, ActivityLog& logs) {
  int files = 0;
  int folders = 0;
  // An option that is off leaves its count at 0. The folder walk lists the tree afresh, so it does
  // not depend on names from the file walk.
  if (request.rename_files) {
    logs.log("🧽 Cleaning filenames using suffixes: " +
             format_suffix_list(request.file_suffixes));
    files = clean_filenames(request.folder, request.file_suffixes, logs);
  }
  if (request.rename_folders) {
    logs.log("🧽 Cleaning folder names using suffixes: " +
             format_suffix_list(request.folder_suffixes));
    folders = clean_folders(request.folder, request.folder_suffixes, logs);
  }
  logs.feedback("✅ Manual cleanup complete: " + cleanup_outcome_text(request, files, folders));
}

std::string cleanup_outcome_text(const CleanupRequest& request, int files, int folders) {
  if (!request.rename_files && !request.rename_folders)
    return "nothing to do (turn on renaming of file names or folder names first).";
  const auto counted = [](int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  // The joining " and " depends on whether the file part was written, so one option alone gives "1
  // folder renamed."
  std::string text;
  if (request.rename_files) text = counted(files, "file", "files");
  if (request.rename_folders)
    text += (text.empty() ? "" : " and ") + counted(folders, "folder", "folders");
  return text + " renamed.";
}

void run_manual_cleanup(const Settings& settings, Host& host, ActivityLog& logs) {
  if (auto request = prepare_manual_cleanup(settings, host, logs)) run_cleanup(*request, logs);
}

}  // namespace trevana
