/*
 * Remembers which signed package was installed and refuses one signed earlier. The time read by
 * installed_package_timestamp is meant as the last argument of check_package_signature_comment.
 * record_installed_package stores its text unchecked, so it belongs after a passed check and a
 * finished installation; recording earlier would raise the limit for a release that is not in
 * place.
 */
#include "updater/installed_package.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "updater/errors.h"
#include "updater/signature.h"
#include "updater/text.h"

namespace updater {

namespace fs = std::filesystem;

std::optional<long long> installed_package_timestamp(const fs::path& app_dir) {
  std::ifstream in(app_dir / INSTALLED_PACKAGE_FILE, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  // Only the first line counts. The read is not tested, so an empty file is parsed as an empty
  // comment.
  std::getline(in, line);
  return parse_trusted_comment(strip(line)).timestamp;
}

void record_installed_package(const fs::path& app_dir, const std::string& trusted_comment) {
  const fs::path target = app_dir / INSTALLED_PACKAGE_FILE;
  fs::path fresh = target;
  fresh += ".update-new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << trusted_comment << '\n';
    // Closing flushes the buffer, so a full disk may show only now; the test has to follow it.
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(fresh, ec);
      throw IoError("Cannot write " + path_text(target));
    }
  }
  std::error_code ec;
  // Until this rename succeeds the previous record stays untouched, and with it the time limit it
  // sets.
  fs::rename(fresh, target, ec);
  if (ec) {
    fs::remove(fresh, ec);
    throw IoError("Cannot write " + path_text(target) + ": " + ec.message());
  }
}

std::string utc_time_text(long long seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm parts{};
#if defined(_WIN32)
  // The Microsoft function takes its arguments in the opposite order to gmtime_r.
  gmtime_s(&parts, &when);
#else
  gmtime_r(&when, &parts);
#endif
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

long long check_package_signature_comment(const std::string& trusted_comment,
                                          const std::string& package,
                                          std::optional<long long> installed_timestamp) {
  const TrustedComment comment = parse_trusted_comment(trusted_comment);
  if (!comment.file)
    throw SignatureError(
        "The package signature does not name the file it signs (its trusted "
        "comment needs \"file:" +
        package + "\"); the package is not installed");
  if (*comment.file != package)
    throw SignatureError("The package signature was made for " + quoted_for_message(*comment.file) +
                         ", not for " + package + "; the package is not installed");
  if (!comment.timestamp)
    throw SignatureError(
        "The package signature has no signing time (its trusted comment needs "
        "\"timestamp:{seconds}\"); the package is not installed");
  // Equal times pass, so the installed package can be installed again: with 1000 recorded, 999 is
  // refused while 1000 and 1001 are accepted. Without a record this test is skipped.
  if (installed_timestamp && *comment.timestamp < *installed_timestamp)
    throw SignatureError("The package was signed on " + utc_time_text(*comment.timestamp) +
                         ", before the installed one (" + utc_time_text(*installed_timestamp) +
                         "); an older release is not installed over a newer one");
  return *comment.timestamp;
}

}  // namespace updater
