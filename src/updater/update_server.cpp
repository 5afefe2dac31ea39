/*
 * Builds the addresses and names under which the vendor's server offers a version, and reads the
 * version text of either side. The worker compares the two texts and passes the server's one on to
 * package_name_for(). The local text is only stripped, while the server's must also pass
 * is_valid_version(), since it becomes part of a file name and of a URL.
 */
#include "updater/update_server.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

#include "updater/constants.h"
#include "updater/errors.h"
#include "updater/http_client.h"
#include "updater/text.h"

namespace updater {

std::string update_base_url(const UpdaterSettings& settings) {
  return settings.vendor_base_url + "/latest/trevana/" + std::string(UPDATE_OS_FOLDER);
}

std::string package_name_for(std::string_view version) {
  const std::string system = IS_WINDOWS ? "Win64" : "Linux64";
  return "Trevana_" + system + "_" + std::string(version) + ".zip";
}

// Each round reads one group and leaves i behind it: for "1.2.0-beta.1" i is 5 after three rounds,
// at the "-", and the last loop checks "beta.1". "1.2" fails at the missing second dot, "1.2.0-"
// at its empty suffix.
bool is_valid_version(std::string_view text) {
  size_t i = 0;
  for (int group = 0; group < 3; ++group) {
    if (group > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (i == text.size()) return true;
  if (text[i] != '-' && text[i] != '+') return false;
  ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const bool ascii_alnum =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ascii_alnum && c != '.' && c != '-') return false;
  }
  return true;
}

std::string load_local_version(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / VERSION_FILE;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    // exists() is false both for a missing file and for a failed check; only ec tells them apart.
    if (ec) throw IoError("Could not read " + path_text(file) + ": " + ec.message());
    return "Unknown";
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  if (!in) throw IoError("Could not read " + path_text(file));
  content << in.rdbuf();  // an empty file inserts nothing, which is not an error
  if (in.bad()) throw IoError("Could not read " + path_text(file));
  const std::string version = strip(content.str());
  return version.empty() ? "Unknown" : version;
}

std::string fetch_latest_version(const UpdaterSettings& settings) {
  const std::string body =
      fetch_text(build_request(update_base_url(settings) + "/" + std::string(VERSION_FILE)),
                 VERSION_BODY_LIMIT, std::chrono::seconds(10));
  if (!is_valid_utf8(body))
    throw ValueError("Update server returned a version that is not valid UTF-8: " +
                     quoted_for_message(body));
  const std::string version = strip(body);
  if (!is_valid_version(version))
    throw ValueError("Update server returned an invalid version: " + quoted_for_message(version));
  return version;
}

}  // namespace updater
