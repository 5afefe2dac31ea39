/*
 * Builds the addresses for pings, version checks, downloads and web pages from two base addresses.
 * Non-empty environment variables override the values fixed at build time, and the engine base
 * follows a moved vendor base unless it has its own override. Bases are worked out anew on every
 * call and lose their trailing slashes, so the builders can append paths that start with "/".
 */
#include "net/vendor_service.h"

#include "app/platform.h"

#ifndef TREVANA_VENDOR_BASE_URL
#define TREVANA_VENDOR_BASE_URL "https://trevana.app"
#endif
#ifndef TREVANA_AI_ENGINE_BASE_URL
// Relies on the joining of adjacent string literals, so a vendor base set at build time must be a
// quoted literal.
#define TREVANA_AI_ENGINE_BASE_URL TREVANA_VENDOR_BASE_URL "/qor_ai_engines"
#endif

namespace trevana {

namespace {

std::string without_trailing_slash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// A variable that is set but empty counts as not set.
std::string configured(const char* env_name, const char* built_in) {
  auto value = get_env(env_name);
  return without_trailing_slash(value && !value->empty() ? *value : std::string(built_in));
}

}  // namespace

std::string VENDOR_BASE_URL() {
  return configured("TREVANA_VENDOR_BASE_URL", TREVANA_VENDOR_BASE_URL);
}

std::string AI_ENGINE_BASE_URL() {
  // An explicit engine address wins even when the vendor server has moved too.
  if (auto own = get_env("TREVANA_AI_ENGINE_BASE_URL"); own && !own->empty())
    return without_trailing_slash(*own);
  // A moved vendor server takes the engine archives with it: a staging server must never be paired
  // with archives from elsewhere. The built-in archive address keeps its place under the built-in
  // vendor address; one elsewhere becomes the usual folder of the moved server.
  const std::string built_in_vendor = without_trailing_slash(TREVANA_VENDOR_BASE_URL);
  const std::string built_in_engines = without_trailing_slash(TREVANA_AI_ENGINE_BASE_URL);
  const std::string vendor = VENDOR_BASE_URL();
  if (vendor == built_in_vendor) return built_in_engines;
  // The added "/" makes the match end at a path boundary, so a longer host name that merely begins
  // with the same text does not count. With the defaults, the tail "/qor_ai_engines" is carried
  // over to the moved server.
  if (built_in_engines.rfind(built_in_vendor + "/", 0) == 0)
    return vendor + built_in_engines.substr(built_in_vendor.size());
  return vendor + "/qor_ai_engines";
}

std::string_view vendor_os_folder(OsKind os) {
  switch (os) {
    case OsKind::Windows: return "windows";
    case OsKind::Mac: return "macos";
    case OsKind::Linux:
    default: return "linux";
  }
}

std::string usage_ping_url() { return VENDOR_BASE_URL() + "/api/log_usage.php"; }

std::string latest_version_url(OsKind os) {
  return VENDOR_BASE_URL() + "/latest/trevana/" + std::string(vendor_os_folder(os)) +
         "/current_version.txt";
}

// The name goes in as it stands, without URL encoding, so it must already be valid in an address.
std::string update_package_url(std::string_view package_name, OsKind os) {
  return VENDOR_BASE_URL() + "/latest/trevana/" + std::string(vendor_os_folder(os)) + "/" +
         std::string(package_name);
}

std::string ai_engine_archive_url(std::string_view archive_name) {
  return AI_ENGINE_BASE_URL() + "/" + std::string(archive_name);
}

std::string help_page_url() { return VENDOR_BASE_URL() + "/help/"; }
std::string about_page_url() { return VENDOR_BASE_URL() + "/about/"; }
std::string donate_page_url() { return VENDOR_BASE_URL() + "/donate/"; }

}  // namespace trevana
