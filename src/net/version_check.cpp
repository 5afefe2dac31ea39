#include "net/version_check.h"

#include <stdexcept>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "net/http.h"
#include "net/vendor_service.h"

namespace trevana {

std::string get_latest_version(bool& offline, ActivityLog& logs,
                               std::chrono::milliseconds timeout) {
  std::string error;
  try {
    const HttpResponse response = safe_urlopen(latest_version_url(), timeout);
    if (!is_well_formed_utf8(response.body))
      throw std::runtime_error("the version text is not valid UTF-8");
    return std::string(trim(response.body));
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
