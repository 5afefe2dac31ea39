// Installing an unpacked payload over the installation folder, and the checks before it.
//
// Every file is written beside its destination as "{destination}.update-new" and renamed over it
// in one step; the top-level "current_version.txt" is copied last, so the installed version names
// the new release only once every other file is in place. The running updater's own file is never
// replaced. An installation that fails part-way restores the files it had replaced.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace updater {

// Progress of an installation: files done, files total, the name shown for the file.
using InstallProgress =
    std::function<void(long long done, long long total, const std::string& name)>;

// The "trevana" sub-folder of the extraction folder, else its first sub-folder; ArchiveError
// "Extracted update archive did not contain an app folder." without any.
std::filesystem::path find_payload_dir(const std::filesystem::path& extraction_folder);

// Regular files under `folder`, all levels.
long long count_files(const std::filesystem::path& folder);
long long largest_file_size(const std::filesystem::path& folder);

// Free bytes on the disk that holds `folder`.
long long free_space_bytes(const std::filesystem::path& folder);

// The checks that must pass before anything is installed: the payload's version equals `latest`
// (ValueError "Package version mismatch: …"), the installation disk has room for the largest file
// plus the reserve (ValueError), and a new file can be created in the installation folder (the
// error of the failed creation).
void check_installation_ready(const std::filesystem::path& payload,
                              const std::filesystem::path& app_dir, const std::string& latest);

// Linux only: adds execute permission for everyone to each LINUX_EXECUTABLE_NAMES entry that is a
// regular file (not a link) in `folder`, keeping its other mode bits.
void ensure_linux_executables(const std::filesystem::path& folder);

// The in-process installation (Windows). Files named like the running updater (in any folder) are
// counted and skipped. A file being replaced keeps its previous content as "{file}.update-old"
// until every file is in place. At the first failed step it puts the previous files back, removes
// the files and folders it added and throws IoError, so the folder holds the old release or the
// new one, never a mix.
void copy_payload(const std::filesystem::path& payload, const std::filesystem::path& app_dir,
                  const std::string& running_updater_name, const InstallProgress& progress = {});

}  // namespace updater
