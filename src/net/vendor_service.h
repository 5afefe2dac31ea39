// The vendor's web server: the addresses the program uses and what it sends.
//
// Both base addresses are fixed at build time (CMake cache variables VENDOR_BASE_URL and
// AI_ENGINE_BASE_URL). For staging and tests the environment variables TREVANA_VENDOR_BASE_URL and
// TREVANA_AI_ENGINE_BASE_URL override them at run time; moving the vendor address alone moves the
// AI engine archives along with it.
#pragma once

#include <string>
#include <string_view>

#include "app/constants.h"

namespace trevana {

std::string VENDOR_BASE_URL();
std::string AI_ENGINE_BASE_URL();

// "windows", "macos" or "linux": the folder of a system's releases on the server.
std::string_view vendor_os_folder(OsKind os = CURRENT_OS);

std::string usage_ping_url();                                   // POST, JSON body
std::string latest_version_url(OsKind os = CURRENT_OS);         // GET, version text
std::string update_package_url(std::string_view package_name, OsKind os = CURRENT_OS);
std::string ai_engine_archive_url(std::string_view archive_name);
std::string help_page_url();
std::string about_page_url();
std::string donate_page_url();

// Header values every request carries besides the program's own User-Agent.
inline constexpr std::string_view HTTP_ACCEPT = "*/*";

}  // namespace trevana
