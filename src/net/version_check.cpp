/*
 * Fetches the version text over HTTP and leads each kind of failure, be it a failed request, a
 * body that is not UTF-8 or an unknown exception, into the same fallback: the offline flag, a
 * debug line and a fixed text.
 */
#include "net/version_check.h"

#include <stdexcept>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "net/http.h"
#include "net/vendor_service.h"

namespace trevana {

namespace {

// A version text is a line of a few characters; anything past this is not one.
constexpr size_t MAX_VERSION_TEXT_BYTES = 4096;

}  // namespace

std::optional<std::string> version_text_of(std::string_view body) {
  if (!is_well_formed_utf8(body)) return std::nullopt;
  return std::string(trim(body));
}

std::string get_latest_version(bool& offline, ActivityLog& logs,
                               std::chrono::milliseconds timeout) {
  std::string error;
  try {
    HttpRequest request;
    request.url = latest_version_url();
    request.max_body_bytes = MAX_VERSION_TEXT_BYTES;
    const HttpResponse response = safe_urlopen(std::move(request), timeout);
    if (auto text = version_text_of(response.body)) return *text;
    // Thrown inside the try so that the handler below treats an unreadable body like a failed
    // request.
    throw std::runtime_error("the version text is not valid UTF-8");
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  offline = true;
  logs.debug("🌐 Offline mode enabled: " + error);
  return std::string(OFFLINE_LATEST_VERSION);
}

}  // namespace trevana
