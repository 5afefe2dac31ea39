// The usage ping: a small JSON report sent to the vendor's server at start, with the user's
// persistent identifier from "uuid.txt" in the per-user configuration folder.
//
// The ping never reports a failure and never raises: a server that is down, slow or answering an
// error costs at most the time-out. Any thread may call these functions; nothing guards "uuid.txt"
// (two pings at once on a first run may each write an identifier; the last one written stays).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/constants.h"

namespace trevana {

inline constexpr std::chrono::milliseconds USAGE_PING_TIMEOUT{2000};

// The identifier in `config_dir`/uuid.txt (surrounding white space removed; an empty file gives
// ""). When the file is missing or unreadable (including text that is not UTF-8), a new random
// identifier is written there and returned; when it cannot be written, the new identifier is
// returned all the same.
std::string get_or_create_uuid(const std::filesystem::path& config_dir);
// The same in the per-user configuration folder; without one, a fresh identifier every call.
std::string get_or_create_uuid();

// A random (version 4) UUID in canonical form: 36 characters, lower-case hexadecimal, hyphens.
std::string new_uuid4();

// "Windows", "Darwin" or "Linux": the system's own name, as the ping reports it.
std::string_view usage_ping_platform(OsKind os = CURRENT_OS);

// The ping body: {"uuid", "app_name", "version", "platform"} in this order.
std::string usage_ping_body(std::string_view uuid, std::string_view app_name,
                            std::string_view version, OsKind os = CURRENT_OS);

// Sends the ping (POST to the vendor's "/api/log_usage.php", JSON). With `offline` set it does
// nothing at all: no file is read or created, nothing is sent. The answer is not read.
void ping_usage(std::string_view app_name, std::string_view version, bool offline = false,
                std::chrono::milliseconds timeout = USAGE_PING_TIMEOUT);

// Starts ping_usage on a detached thread (it does not keep the program alive) and returns at once.
void start_background_usage_ping(std::string_view app_name, std::string_view version);

}  // namespace trevana
