/*
 * Turns the counts and name lists gathered during an add into one line for the log. The first
 * sentence says what was added and, after a colon, what was refused and why; a second one follows
 * when the folder walk passed something over. Building the text only reads the report, so it can
 * be asked for again after further refusals are recorded.
 */
#include "queue/add_report.h"

namespace trevana {

namespace {

constexpr size_t NAMES_SHOWN = 3;

std::string counted(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "(a.mp4, b.mp4, c.mp4 and 4 more)"
std::string names_in_brackets(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < NAMES_SHOWN; ++i)
    text += (i == 0 ? "" : ", ") + names[i];
  // Seven names show three and then " and 4 more" (7 - 3). The size check also keeps the unsigned
  // subtraction from wrapping when there are fewer than three.
  if (names.size() > NAMES_SHOWN) text += " and " + std::to_string(names.size() - NAMES_SHOWN) + " more";
  return "(" + text + ")";
}

std::string reason_words(NotAdded reason, size_t n) {
  switch (reason) {
    case NotAdded::not_found:
      return "not found";
    case NotAdded::empty:
      return "empty";
    case NotAdded::not_video:
      return n == 1 ? "not a video" : "not videos";
    case NotAdded::name_not_utf8:
      return "with a name that is not UTF-8";
    case NotAdded::already_queued:
      return "already queued";
  }
  // Only a value outside the enumeration gets here; each enumerator returns above.
  return "";
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
  return text;
}

}  // namespace

size_t AddReport::refused() const {
  size_t n = 0;
  for (const auto& names : not_added) n += names.size();
  return n;
}

std::string AddReport::text() const {
  const std::string what = from_folder ? "video" : "file";
  const std::string from = from_folder ? " from " + folder_name : "";
  std::string text;
  // Tested before the next case, because a folder with nothing offered also has added == offered
  // (0 == 0) and would read "Added 0 videos".
  if (from_folder && offered == 0)
    text = "Found no videos in " + folder_name;
  else if (added == offered)
    text = "Added " + counted(added, what, what + "s") + from;
  else
    text = "Added " + std::to_string(added) + " of " + counted(offered, what, what + "s") + from;

  std::vector<std::string> refusals;
  // The index is cast back to NotAdded, so a new reason needs NOT_ADDED_REASONS raised and its own
  // case in reason_words.
  for (size_t i = 0; i < NOT_ADDED_REASONS; ++i) {
    const auto& names = not_added[i];
    if (names.empty()) continue;
    refusals.push_back(std::to_string(names.size()) + " " +
                       reason_words(static_cast<NotAdded>(i), names.size()) + " " +
                       names_in_brackets(names));
  }
  if (!refusals.empty()) text += ": " + joined(refusals);
  text += ".";

  std::vector<std::string> passed;
  if (!skipped_folders.empty()) {
    std::string listed;
    // Each folder carries its own reason, so the list is built here and not by names_in_brackets,
    // with the same limit.
    for (size_t i = 0; i < skipped_folders.size() && i < NAMES_SHOWN; ++i)
      listed += (i == 0 ? "" : ", ") + skipped_folders[i].first + ": " + skipped_folders[i].second;
    if (skipped_folders.size() > NAMES_SHOWN)
      listed += " and " + std::to_string(skipped_folders.size() - NAMES_SHOWN) + " more";
    passed.push_back(counted(skipped_folders.size(), "folder", "folders") + " (" + listed + ")");
  }
  if (!skipped_by_word.empty())
    passed.push_back(std::to_string(skipped_by_word.size()) + " by skip word " +
                     names_in_brackets(skipped_by_word));
  if (other_files > 0) passed.push_back(counted(other_files, "other file", "other files"));
  if (!passed.empty()) text += " Passed over " + joined(passed) + ".";
  return text;
}

}  // namespace trevana
