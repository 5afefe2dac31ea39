// The walk of a Batch Folder add: which files below the chosen folder are taken as videos, and
// what was passed over and why, so that the add can say so.
//
// Pure file system reads; safe on any thread. Nothing here opens a file: a file is taken by its
// name (is_video) and its folder's path; the add probes what it takes afterwards.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevana {

// Folders whose lower-cased path contains one of these are never searched for videos.
inline constexpr std::array<std::string_view, 8> SYSTEM_FOLDER_KEYWORDS = {
    "$recycle.bin", ".trash-",     ".trashes",      "system volume information",
    "windows",      "programdata", "program files", "appdata"};

// Splits a comma-separated skip-word setting: each word trimmed and lower-cased, empty ones left
// out.
std::vector<std::string> split_skip_words(std::string_view text);

// Why a folder is passed over, or nothing: its whole path in lower case contains one of the skip
// words ("skip word \"converted\"") or a system folder keyword ("system folder"), or its last
// component begins with "." ("hidden"). The first that applies, in that order.
std::optional<std::string> folder_skip_reason(const std::filesystem::path& path,
                                              const std::vector<std::string>& skip_words);
// True when folder_skip_reason gives a reason.
bool should_skip_folder(const std::filesystem::path& path,
                        const std::vector<std::string>& skip_words);

struct FolderWalk {
  struct SkippedFolder {
    std::filesystem::path path;
    std::string reason;  // as folder_skip_reason says
  };
  // The videos, walked top-down: a folder's own files first, then its sub-folders one after the
  // other; files and sub-folders each in natural name order (natural_less).
  std::vector<std::filesystem::path> videos;
  // Folders not searched: sub-folders that were never entered and, when it is passed over itself,
  // the chosen folder (its files are then not taken either).
  std::vector<SkippedFolder> skipped_folders;
  // Files with a video name that contains one of the file skip words.
  std::vector<std::filesystem::path> skipped_by_word;
  // Files in searched folders whose names are not video names (pictures, subtitles, notes).
  size_t other_files = 0;
};

// Walks the tree below `folder`. A file is taken when is_video accepts its name and its
// lower-cased name contains none of the file skip words. Links to folders are not followed;
// unreadable folders are passed over silently.
FolderWalk walk_folder_for_videos(const std::filesystem::path& folder,
                                  const std::vector<std::string>& folder_skip_words,
                                  const std::vector<std::string>& file_skip_words);

// The videos of walk_folder_for_videos alone.
std::vector<std::filesystem::path> collect_folder_videos(
    const std::filesystem::path& folder, const std::vector<std::string>& folder_skip_words,
    const std::vector<std::string>& file_skip_words);

}  // namespace trevana
