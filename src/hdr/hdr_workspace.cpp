#include "hdr/hdr_workspace.h"

#include <random>
#include <string>
#include <system_error>

namespace trevana {

namespace fs = std::filesystem;

namespace {

std::string random_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string suffix(8, ' ');
  for (char& c : suffix) c = kAlphabet[pick(engine)];
  return suffix;
}

}  // namespace

HdrWorkspace::HdrWorkspace(const fs::path& parent) {
  // create_directory reports an existing folder as "not created" without an error, so a name
  // taken by someone else is never reused.
  for (int attempt = 0;; ++attempt) {
    fs::path candidate = parent / (std::string(HDR_WORKSPACE_PREFIX) + random_suffix());
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      // Private to this user, as a temporary folder should be.
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
      path_ = std::move(candidate);
      return;
    }
    if (ec || attempt >= 100)
      throw fs::filesystem_error("cannot create the dynamic HDR workspace", candidate,
                                 ec ? ec : std::make_error_code(std::errc::file_exists));
  }
}

HdrWorkspace::~HdrWorkspace() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void remove_hdr_intermediate(const fs::path& path) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) fs::remove(path, ec);
}

}  // namespace trevana
