// The suffix cleanup tool: walks a chosen folder tree and removes suffixes such as "_converted"
// from file names and folder names, so that converted files can take their sources' names once
// the sources are gone. It works on any folder, independently of the queue.
//
// A rename never replaces anything: when the shortened name is taken, the entry keeps its name and
// a debug line says why. Every other failure (permission, a file in use) is reported the same way
// and the walk goes on. Renamed entries are listed in the status log.
//
// Threads: `prepare_manual_cleanup` runs on the UI thread (it reads the settings and asks the host
// for the folder); the walk (`run_cleanup`, `clean_filenames`, `clean_folders`) may run on any
// thread, so a window can keep painting during a long walk. `run_manual_cleanup` does both in a
// row on the UI thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevana {

class ActivityLog;
class Host;
class Settings;

// A comma-separated suffix setting: each piece trimmed, empty pieces dropped, order kept.
std::vector<std::string> split_cleanup_suffixes(std::string_view text);
// The list as the log writes it: ['_converted', '_x265'].
std::string format_suffix_list(const std::vector<std::string>& suffixes);

// A file name's stem and extension, split at the last dot; a name whose dots all lead it
// (".hidden") has no extension.
std::pair<std::string, std::string> split_file_extension(std::string_view name);

// The name without the first suffix of the list that it ends with (once), or nothing when it ends
// with none. Exact and case-sensitive.
std::optional<std::string> remove_first_suffix(std::string_view name,
                                               const std::vector<std::string>& suffixes);

// Renames every file below `root` (top-down; each folder's files listed before any is renamed)
// whose stem ends with a suffix. Logs "✅ Renamed file: {old path} -> {new path}"; a failure
// writes "⚠️ Failed to rename file {old path}: {error}" to the debug log. Returns the renames.
int clean_filenames(const std::filesystem::path& root, const std::vector<std::string>& suffixes,
                    ActivityLog& logs);
// Renames every folder below `root` (never the root; deepest first, so every path is still valid
// when its turn comes) whose name ends with a suffix. "✅ Renamed folder: ..." and
// "⚠️ Failed to rename folder {old path}: {error}". Returns the renames.
int clean_folders(const std::filesystem::path& root, const std::vector<std::string>& suffixes,
                  ActivityLog& logs);

// One cleanup as chosen: the folder and the two options with their suffix lists.
struct CleanupRequest {
  std::filesystem::path folder;
  bool rename_files = false;
  std::vector<std::string> file_suffixes;
  bool rename_folders = false;
  std::vector<std::string> folder_suffixes;
};

// Reads the four cleanup settings and asks the host for the folder ("Select folder to clean").
// Nothing, and the feedback "⚠️ Cleanup cancelled: no folder selected.", when none is chosen.
// UI thread.
std::optional<CleanupRequest> prepare_manual_cleanup(const Settings& settings, Host& host,
                                                     ActivityLog& logs);
// Files first, then folders, each with its start line; then "✅ Manual cleanup complete: {what}"
// (cleanup_outcome_text), also when neither option is on, as feedback. Any thread.
void run_cleanup(const CleanupRequest& request, ActivityLog& logs);
// What a cleanup did: "2 files and 1 folder renamed.", or what to turn on when neither option is.
std::string cleanup_outcome_text(const CleanupRequest& request, int files, int folders);
// The "Run Cleanup" button: both of the above, on the UI thread.
void run_manual_cleanup(const Settings& settings, Host& host, ActivityLog& logs);

}  // namespace trevana
