// What an add of picked files or of a folder did, said in one line: how many files were added of
// how many offered, which were not and why, and (for a folder) what the walk passed over.
//
//   Added 3 of 5 files: 1 not a video (notes.mp4), 1 empty (empty.mkv).
//   Added 2 of 3 videos from Shows: 1 already queued (e1.mp4). Passed over 1 folder
//   (converted: skip word "converted"), 1 by skip word (sample.mp4), 4 other files.
//
// A plain value; the add operation fills it on its worker and logs its text.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace trevana {

// Why an offered file was not added, in the order the report lists them.
enum class NotAdded { not_found, empty, not_video, name_not_utf8, already_queued };
inline constexpr size_t NOT_ADDED_REASONS = 5;

struct AddReport {
  bool from_folder = false;
  std::string folder_name;  // the chosen folder's own name
  // Files offered: the picked files, or the files of the folder with a video name.
  size_t offered = 0;
  size_t added = 0;
  // The names of the files not added, by reason (index: NotAdded).
  std::array<std::vector<std::string>, NOT_ADDED_REASONS> not_added;
  // What the folder walk passed over: folders (name, reason), video names with a skip word, and
  // the number of other files.
  std::vector<std::pair<std::string, std::string>> skipped_folders;
  std::vector<std::string> skipped_by_word;
  size_t other_files = 0;

  void refuse(NotAdded reason, std::string name) {
    not_added[static_cast<size_t>(reason)].push_back(std::move(name));
  }
  size_t refused() const;

  // The report line, without a pictograph. At most three names are listed per reason.
  std::string text() const;
};

}  // namespace trevana
