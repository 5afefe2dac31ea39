// Starting the updater, and the close-request file through which it asks this program to quit.
//
// The updater is a separate program in the installation folder. On Windows it is
// "Trevana_Updater.exe"; elsewhere every update package carries two copies, "Trevana_Updater" and
// "Trevana_Updater_next", and the updater never overwrites the copy that runs, so the newer of the
// two (by modification time) is the one to start. It gets exactly "--app-dir" {installation
// folder} "--wait-pid" {this program's id} "--close-request-file" {path}, and when it wants this
// program to quit it creates the file ".trevana_close_{pid}" in the installation folder (its
// content is not read). The watching side is views/close_request_watcher.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/constants.h"

namespace trevana {

class Host;

// The updater to start: see above. On equal times "Trevana_Updater"; when neither copy exists,
// "Trevana_Updater" (which then does not exist).
std::filesystem::path choose_updater(const std::filesystem::path& app_dir, OsKind os = CURRENT_OS);

// ".trevana_close_{pid}" in the installation folder.
std::filesystem::path close_request_path(const std::filesystem::path& app_dir, long pid);

// The updater's full command line: its path and the six arguments.
std::vector<std::string> updater_command_line(const std::filesystem::path& updater,
                                              const std::filesystem::path& app_dir, long pid,
                                              const std::filesystem::path& close_request);

// Starts the updater as an independent process (it outlives this program) and returns the
// close-request file to watch. First a close-request file left from an earlier run with the same
// process id is deleted (a failure to delete is ignored), so it cannot close the program at once.
// Failures are shown through the host and give nothing: "Updater Not Found" ("Updater not found
// at: {path}") when the chosen path is not a file, "Update Error" ("Failed to run updater:
// {error}") when it cannot be started. UI thread.
std::optional<std::filesystem::path> run_updater(const std::filesystem::path& app_dir, Host& host);

}  // namespace trevana
