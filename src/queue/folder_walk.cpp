/*
 * Walks a folder tree with an explicit stack and sorts what it finds into videos, files left out
 * by a skip word, other files and skipped folders. Each folder is listed in full and sorted before
 * anything is recorded, which makes the result independent of the order the file system gives.
 * Sub-folders are tested with folder_skip_reason before they go on the stack, so a skipped one is
 * reported but never opened.
 */
#include "queue/folder_walk.h"

#include <algorithm>

#include "app/runtime_layout.h"
#include "app/text_util.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

// "/a/b/" and "/a/b/." name the folder "/a/b": its last component is "b".
fs::path without_trailing_separator(fs::path folder) {
  // Normalising turns "/a/b/." into "/a/b/", which has an empty file name; its parent path is
  // "/a/b". The root also has no file name, and is left as it is.
  folder = folder.lexically_normal();
  if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path())
    folder = folder.parent_path();
  return folder;
}

void sort_naturally(std::vector<fs::path>& paths) {
  std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
    return natural_less(path_to_utf8(a.filename()), path_to_utf8(b.filename()));
  });
}

}  // namespace

std::vector<std::string> split_skip_words(std::string_view text) {
  std::vector<std::string> words;
  for (const std::string& part : split(text, ',')) {
    // " Sample, ,TRAILER" gives "sample" and "trailer". The searches below compare against
    // lower-cased text, so a word that kept its capitals would not match.
    std::string word = to_lower_ascii(trim(part));
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

std::optional<std::string> folder_skip_reason(const fs::path& path,
                                              const std::vector<std::string>& skip_words) {
  const std::string lowered = to_lower_ascii(path_to_utf8(path));
  // The whole path is searched, so the word "converted" also rules out "/media/converted/season
  // 1". An empty word is ignored because it would be found in every path.
  for (const std::string& word : skip_words)
    if (!word.empty() && lowered.find(word) != std::string::npos)
      return "skip word \"" + word + "\"";
  for (std::string_view keyword : SYSTEM_FOLDER_KEYWORDS)
    if (lowered.find(keyword) != std::string::npos) return std::string("system folder");
  const std::string name = path_to_utf8(without_trailing_separator(path).filename());
  if (starts_with(name, ".")) return std::string("hidden");
  return std::nullopt;
}

bool should_skip_folder(const fs::path& path, const std::vector<std::string>& skip_words) {
  return folder_skip_reason(path, skip_words).has_value();
}

FolderWalk walk_folder_for_videos(const fs::path& folder,
                                  const std::vector<std::string>& folder_skip_words,
                                  const std::vector<std::string>& file_skip_words) {
  FolderWalk walk;
  // Depth-first, each folder before its sub-folders.
  std::vector<fs::path> pending{without_trailing_separator(folder)};
  bool chosen = true;
  while (!pending.empty()) {
    const fs::path current = std::move(pending.back());
    pending.pop_back();
    // Sub-folders were tested before they were pushed, so only the chosen folder can have a reason
    // here. It is listed even then, because the hidden rule looks at the last component alone: for
    // "/a/.x" its own files are left out, but "/a/.x/b" is still searched.
    const std::optional<std::string> current_skipped =
        folder_skip_reason(current, folder_skip_words);
    if (chosen && current_skipped) walk.skipped_folders.push_back({current, *current_skipped});
    chosen = false;
    std::vector<fs::path> sub_folders;
    std::vector<fs::path> skipped_here;
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(current, fs::directory_options::skip_permission_denied, ec);
    // A folder that cannot be opened ends only its own turn; the rest of the stack is still
    // walked.
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      // A read error ends this listing, and the entries gathered so far are still used.
      if (ec) break;
      const fs::directory_entry& entry = *it;
      std::error_code type_error;
      // When the type cannot be read the answer is false, and the entry is judged by its name like
      // a file.
      if (entry.is_directory(type_error)) {
        // A link to a folder is listed as a folder but never entered (no loops, no escapes).
        if (entry.is_symlink(type_error)) continue;
        if (folder_skip_reason(entry.path(), folder_skip_words)) {
          // Below a folder passed over itself this is no news.
          if (!current_skipped) skipped_here.push_back(entry.path());
        } else {
          sub_folders.push_back(entry.path());
        }
      } else {
        files.push_back(entry.path());
      }
    }
    sort_naturally(sub_folders);
    sort_naturally(skipped_here);
    sort_naturally(files);
    for (const fs::path& skipped : skipped_here)
      walk.skipped_folders.push_back({skipped, *folder_skip_reason(skipped, folder_skip_words)});
    if (!current_skipped) {
      for (const fs::path& file : files) {
        // Tested before the skip words, so "sample.txt" counts as another file and not as skipped
        // by word.
        if (!is_video(path_to_utf8(file))) {
          ++walk.other_files;
          continue;
        }
        // Only the file's own name is compared with these words, not its folder. They must be
        // lower-case and not empty, as split_skip_words returns them.
        const std::string name = to_lower_ascii(path_to_utf8(file.filename()));
        const bool skipped =
            std::any_of(file_skip_words.begin(), file_skip_words.end(),
                        [&](const std::string& word) { return name.find(word) != std::string::npos; });
        if (skipped)
          walk.skipped_by_word.push_back(file);
        else
          walk.videos.push_back(file);
      }
    }
    // Pushed in reverse because the stack gives back the last one first: with "a" and "b", "a" is
    // popped next and its whole subtree is walked before "b".
    for (auto sub = sub_folders.rbegin(); sub != sub_folders.rend(); ++sub) pending.push_back(*sub);
  }
  return walk;
}

std::vector<fs::path> collect_folder_videos(const fs::path& folder,
                                            const std::vector<std::string>& folder_skip_words,
                                            const std::vector<std::string>& file_skip_words) {
  return walk_folder_for_videos(folder, folder_skip_words, file_skip_words).videos;
}

}  // namespace trevana
