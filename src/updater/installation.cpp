/*
 * Turns an unpacked payload folder into the installed release, with a way back when a step fails.
 * copy_payload creates the missing folders, then sends each file through install_file, which
 * prepares a complete copy beside the destination and hands it to InstallJournal for the rename.
 * The journal lives for one copy_payload call: it ends in roll_back after an exception or in keep
 * after the last file. copy_payload makes none of the checks in check_installation_ready, so a
 * caller has to run those first.
 */
#include "updater/installation.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "updater/constants.h"
#include "updater/errors.h"
#include "updater/text.h"
#include "updater/update_server.h"

namespace updater {

namespace fs = std::filesystem;

namespace {

// Purely lexical, without touching the disk: "/tmp/p/bin/x" against "/tmp/p" gives "bin/x". The
// result is UTF-8 with forward slashes on every platform, the form used for name comparison and
// messages.
std::string relative_text(const fs::path& path, const fs::path& base) {
  const std::u8string text = path.lexically_relative(base).generic_u8string();
  return std::string(text.begin(), text.end());
}

// Directory iteration has no defined order, so the list is sorted to make progress and the point
// of a failure repeatable. Folders are left out; copy_payload walks the payload separately for
// them.
std::vector<fs::path> payload_files(const fs::path& payload) {
  std::vector<fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(payload))
    if (item.is_regular_file()) files.push_back(item.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string unique_suffix() {
  std::random_device device;
  std::mt19937_64 engine(device());
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) out += digits[engine() % 16];
  return out;
}

// Adds bits without clearing others: mode 0644 becomes 0755, and 0600 becomes 0711.
void add_execute_bits(const fs::path& file) {
  fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
}

}  // namespace

// Both tests refuse symbolic links, so the payload is a real folder inside the extraction folder.
// A missing preferred folder only sets `ec` and leads on to the scan.
fs::path find_payload_dir(const fs::path& extraction_folder) {
  const fs::path preferred = extraction_folder / PAYLOAD_FOLDER;
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(preferred, ec))) return preferred;
  for (const auto& item : fs::directory_iterator(extraction_folder))
    if (item.is_directory() && !item.is_symlink()) return item.path();
  throw ArchiveError("Extracted update archive did not contain an app folder.");
}

long long count_files(const fs::path& folder) {
  return static_cast<long long>(payload_files(folder).size());
}

// An empty folder gives 0.
long long largest_file_size(const fs::path& folder) {
  long long largest = 0;
  for (const fs::path& file : payload_files(folder))
    largest = std::max(largest, static_cast<long long>(fs::file_size(file)));
  return largest;
}

long long free_space_bytes(const fs::path& folder) {
  return static_cast<long long>(fs::space(folder).available);
}

void check_installation_ready(const fs::path& payload, const fs::path& app_dir,
                              const std::string& latest) {
  const std::string payload_version = load_local_version(payload);
  if (payload_version != latest)
    throw ValueError("Package version mismatch: server announced " + latest +
                     ", archive contains " + payload_version);

  const long long needed = largest_file_size(payload) + SPACE_RESERVE_BYTES;
  const long long free = free_space_bytes(app_dir);
  if (free < needed)
    throw ValueError("Not enough installation disk space: need at least " +
                     one_decimal(needed, GIB) + " GB free, have " + one_decimal(free, GIB) + " GB");

  // The random suffix keeps the probe from truncating a file that already exists. The inner block
  // closes the stream before the removal, since Windows does not normally delete an open file. A
  // failed removal is ignored: creating the file already answered the question.
  const fs::path probe = app_dir / (".trevana_update_write_test_" + unique_suffix());
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out)
      throw IoError("Cannot write to the installation folder " + path_text(app_dir) + ": " +
                    std::error_code(errno, std::generic_category()).message());
  }
  std::error_code ec;
  fs::remove(probe, ec);
}

void ensure_linux_executables(const fs::path& folder) {
  if constexpr (!IS_LINUX) return;
  for (const std::string_view name : LINUX_EXECUTABLE_NAMES) {
    const fs::path file = folder / fs::path(std::string(name));
    std::error_code ec;
    // symlink_status does not follow links, so a link's target, possibly outside the folder, keeps
    // its mode. A missing name is passed over.
    if (fs::is_regular_file(fs::symlink_status(file, ec))) add_execute_bits(file);
  }
}

namespace {

// What an installation has changed so far, and the way back. A file about to be replaced first
// gets a second name, "{destination}.update-old" (a hard link, or a copy where the file system has
// none), so restoring it is one rename; files and folders the installation added are removed
// again. Until `keep` the folder can always go back to the release it held.
class InstallJournal {
 public:
  void folder_created(const fs::path& folder) { created_folders_.push_back(folder); }

  // Renames `fresh` over `destination`, keeping the file it replaces.
  void replace(const fs::path& fresh, const fs::path& destination) {
    // The order matters: secure the old file, record the change, then rename. Recording before the
    // rename lets roll_back find the backup even when the rename throws.
    Change change{destination, {}};
    std::error_code ec;
    // Looks at the name itself, so a link whose target is gone still counts as existing and is
    // backed up.
    if (fs::exists(fs::symlink_status(destination, ec))) {
      change.backup = destination;
      change.backup += ".update-old";
      // A backup left by an earlier run has to go first, because neither a hard link nor these
      // copies can be created over an existing name.
      fs::remove(change.backup);
      fs::create_hard_link(destination, change.backup, ec);
      if (ec) {
        // A link is copied as a link; copy_file would follow it and save its target's content
        // instead.
        if (fs::is_symlink(fs::symlink_status(destination)))
          fs::copy_symlink(destination, change.backup);
        else
          fs::copy_file(destination, change.backup);
      }
    }
    changes_.push_back(change);
    fs::rename(fresh, destination);
  }

  // Puts every replaced file back and removes what was added, newest first. The files that could
  // not be restored, for the error message.
  std::vector<std::string> roll_back(const fs::path& app_dir) noexcept {
    std::vector<std::string> failed;
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
      std::error_code ec;
      // Kept apart from `ec` so that a failed comparison is not reported as a failed restore; it
      // counts as "not the same file" and the backup is renamed back. The comparison is needed
      // because POSIX rename does nothing when both names are hard links to one file, which would
      // leave the backup behind.
      std::error_code unknown;
      if (it->backup.empty()) {
        // Removing a file that never arrived is not an error, so a new file whose rename failed
        // needs no special case.
        fs::remove(it->destination, ec);
      } else if (fs::equivalent(it->backup, it->destination, unknown)) {
        fs::remove(it->backup, ec);  // the rename failed: the backup is the file itself
      } else {
        fs::rename(it->backup, it->destination, ec);
      }
      if (ec) failed.push_back(relative_text(it->destination, app_dir) + " (" + ec.message() + ")");
    }
    // Parents were recorded before their children, so going backwards empties "a/b" out of "a"
    // before "a" itself is tried.
    for (auto it = created_folders_.rbegin(); it != created_folders_.rend(); ++it) {
      std::error_code ec;
      fs::remove(*it, ec);  // only when empty
    }
    changes_.clear();
    created_folders_.clear();
    return failed;
  }

  // The installation is whole: the previous files are no longer needed.
  void keep() noexcept {
    // A backup that cannot be deleted does not undo a finished installation; it stays until a
    // later replacement of the same file removes it.
    for (const Change& change : changes_) {
      std::error_code ec;
      if (!change.backup.empty()) fs::remove(change.backup, ec);
    }
    changes_.clear();
    created_folders_.clear();
  }

 private:
  struct Change {
    fs::path destination;
    fs::path backup;  // empty: the file is new
  };
  std::vector<Change> changes_;
  std::vector<fs::path> created_folders_;
};

// Copies `source` beside `destination` and renames it into place through the journal.
void install_file(InstallJournal& journal, const fs::path& source, const fs::path& destination,
                  bool executable) {
  // Staying in the destination's folder lets the final step be a rename instead of a copy, so the
  // destination name never shows a half-written file.
  fs::path fresh = destination;
  fresh += ".update-new";
  std::error_code ec;
  fs::remove(fresh, ec);
  try {
    fs::copy_file(source, fresh, fs::copy_options::overwrite_existing);
    // copy_file does not carry over the modification time, so it is set here. Times and
    // permissions are finished before the rename, so the file appears under its final name
    // complete.
    fs::last_write_time(fresh, fs::last_write_time(source));
    fs::permissions(fresh, fs::status(source).permissions(), fs::perm_options::replace);
    if (executable) add_execute_bits(fresh);
    journal.replace(fresh, destination);
  } catch (...) {
    fs::remove(fresh, ec);
    throw;
  }
}

}  // namespace

void copy_payload(const fs::path& payload, const fs::path& app_dir,
                  const std::string& running_updater_name, const InstallProgress& progress) {
  const std::vector<fs::path> files = payload_files(payload);
  const auto total = static_cast<long long>(files.size());
  InstallJournal journal;
  const fs::path version_file = payload / VERSION_FILE;
  // Names the step in progress for the error text; it has to be updated before each step that can
  // throw.
  std::string current = "the folders";
  try {
    for (const auto& item : fs::recursive_directory_iterator(payload)) {
      if (!item.is_directory()) continue;
      const fs::path folder = app_dir / item.path().lexically_relative(payload);
      // True only when the folder did not exist, so roll_back never considers a folder that was
      // there before. One level at a time is enough because the iterator yields a parent before
      // its contents.
      if (fs::create_directory(folder)) journal.folder_created(folder);
    }

    long long done = 0;
    auto report = [&](const std::string& name) {
      ++done;
      if (progress) progress(done, total, name);
    };
    for (const fs::path& source : files) {
      const std::string name = path_text(source.filename());
      // Compares whole paths: a file of the same name deeper in the payload is installed like the
      // others. The top-level one is counted here, so `done` reaches `total` before it is really
      // copied below.
      if (source == version_file) {
        report(std::string(VERSION_FILE) + " (finalized last)");
        continue;
      }
      if (name == running_updater_name) {
        report(name);
        continue;
      }
      current = relative_text(source, payload);
      install_file(journal, source, app_dir / source.lexically_relative(payload),
                   IS_LINUX && is_linux_executable_name(current));
      report(name);
    }
    current = "the program permissions";
    ensure_linux_executables(app_dir);
    if (fs::exists(version_file)) {
      current = std::string(VERSION_FILE);
      install_file(journal, version_file, app_dir / VERSION_FILE, false);
    }
  } catch (const std::exception& e) {
    // Roll back before building the message, which also lists what could not be put back.
    const std::vector<std::string> not_restored = journal.roll_back(app_dir);
    const auto* fs_error = dynamic_cast<const fs::filesystem_error*>(&e);
    std::string text =
        "Could not install " + current + ": " + (fs_error ? fs_error->code().message() : e.what());
    if (!not_restored.empty()) {
      text += "; these files could not be restored:";
      for (const std::string& name : not_restored) text += " " + name;
    }
    throw IoError(text);
  }
  // Reached only when every step succeeded; from here the old files can no longer be restored.
  journal.keep();
}

}  // namespace updater
