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

std::string relative_text(const fs::path& path, const fs::path& base) {
  const std::u8string text = path.lexically_relative(base).generic_u8string();
  return std::string(text.begin(), text.end());
}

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

void add_execute_bits(const fs::path& file) {
  fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
}

}  // namespace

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
    if (fs::is_regular_file(fs::symlink_status(file, ec))) add_execute_bits(file);
  }
}

void copy_payload(const fs::path& payload, const fs::path& app_dir,
                  const std::string& running_updater_name, const InstallProgress& progress) {
  const std::vector<fs::path> files = payload_files(payload);
  const auto total = static_cast<long long>(files.size());
  for (const auto& item : fs::recursive_directory_iterator(payload))
    if (item.is_directory())
      fs::create_directories(app_dir / item.path().lexically_relative(payload));

  long long done = 0;
  auto report = [&](const std::string& name) {
    ++done;
    if (progress) progress(done, total, name);
  };
  const fs::path version_file = payload / VERSION_FILE;
  for (const fs::path& source : files) {
    const std::string name = path_text(source.filename());
    if (source == version_file) {
      report(std::string(VERSION_FILE) + " (finalized last)");
      continue;
    }
    if (name == running_updater_name) {
      report(name);
      continue;
    }
    const fs::path destination = app_dir / source.lexically_relative(payload);
    fs::path fresh = destination;
    fresh += ".update-new";
    std::error_code ec;
    fs::remove(fresh, ec);
    try {
      fs::copy_file(source, fresh, fs::copy_options::overwrite_existing);
      fs::last_write_time(fresh, fs::last_write_time(source));
      fs::permissions(fresh, fs::status(source).permissions(), fs::perm_options::replace);
      if (IS_LINUX && is_linux_executable_name(relative_text(source, payload)))
        add_execute_bits(fresh);
      fs::rename(fresh, destination);
    } catch (const fs::filesystem_error& e) {
      fs::remove(fresh, ec);
      throw IoError("Could not install " + relative_text(source, payload) + ": " +
                    e.code().message());
    }
    report(name);
  }
  ensure_linux_executables(app_dir);
  if (fs::exists(version_file)) {
    fs::path fresh = app_dir / VERSION_FILE;
    fresh += ".update-new";
    try {
      fs::copy_file(version_file, fresh, fs::copy_options::overwrite_existing);
      fs::rename(fresh, app_dir / VERSION_FILE);
    } catch (const fs::filesystem_error& e) {
      std::error_code ec;
      fs::remove(fresh, ec);
      throw IoError(std::string("Could not install ") + std::string(VERSION_FILE) + ": " +
                    e.code().message());
    }
  }
}

}  // namespace updater
