// The check for the newest released version on the vendor's server, and the offline mode a failed
// check switches on.
//
// Runs on the UI thread during start-up, before the window exists, so it is bounded by a short
// time-out; it never raises. The program only shows the result: comparing versions is the
// updater's business.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace trevana {

class ActivityLog;

inline constexpr std::chrono::milliseconds VERSION_CHECK_TIMEOUT{2000};
inline constexpr std::string_view OFFLINE_LATEST_VERSION = "Unavailable (offline)";

// The version text of a response body: the body as UTF-8 with surrounding white space removed;
// nothing when the body is not valid UTF-8.
std::optional<std::string> version_text_of(std::string_view body);

// The version text on the server (its body as UTF-8, surrounding white space removed, otherwise
// unchecked). On any failure: sets `offline` to true, writes "🌐 Offline mode enabled: {error}" to
// the debug log and returns "Unavailable (offline)". `offline` is never set back to false here.
std::string get_latest_version(bool& offline, ActivityLog& logs,
                               std::chrono::milliseconds timeout = VERSION_CHECK_TIMEOUT);

}  // namespace trevana
