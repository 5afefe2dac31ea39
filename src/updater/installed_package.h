// The signed package an installation came from, so that no older signed package can replace it.
//
// After an installation from a signed package, the signature's trusted comment (minisign's
// "timestamp:{seconds}\tfile:{package}") is kept as one line in "installed_package.txt" in the
// installation folder. A later package must carry a signature made no earlier than that time:
// otherwise a server could send every user back to an old, genuinely signed release (or keep them
// on one), since the signature alone says nothing about which release is the newest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace updater {

inline constexpr std::string_view INSTALLED_PACKAGE_FILE = "installed_package.txt";

// The signing time of the installed package, or nothing when no signed package was installed yet
// (or the record cannot be read: it then protects nothing, and the next installation renews it).
std::optional<long long> installed_package_timestamp(const std::filesystem::path& app_dir);

// Writes the record for a package just installed, through a temporary file renamed into place.
// IoError when it cannot be written.
void record_installed_package(const std::filesystem::path& app_dir,
                              const std::string& trusted_comment);

// Throws SignatureError unless the verified trusted comment names `package` and is signed no
// earlier than the installed package. Returns the comment's timestamp.
long long check_package_signature_comment(const std::string& trusted_comment,
                                          const std::string& package,
                                          std::optional<long long> installed_timestamp);

// "2026-01-31 23:59:59 UTC".
std::string utc_time_text(long long seconds);

}  // namespace updater
