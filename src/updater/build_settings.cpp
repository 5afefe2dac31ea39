/*
 * Starts from values compiled in, then lets one environment variable replace the server address;
 * the key has no such override.
 */
#include "updater/build_settings.h"

#include <cstdlib>

#ifndef TREVANA_VENDOR_BASE_URL
#error "the build passes TREVANA_VENDOR_BASE_URL"
#endif
#ifndef TREVANA_UPDATE_SIGNING_PUBLIC_KEY
#define TREVANA_UPDATE_SIGNING_PUBLIC_KEY ""
#endif

namespace updater {

UpdaterSettings UpdaterSettings::from_build_and_environment() {
  UpdaterSettings settings;
  settings.vendor_base_url = TREVANA_VENDOR_BASE_URL;
  if (const char* from_env = std::getenv(VENDOR_BASE_URL_ENV); from_env && *from_env)
    settings.vendor_base_url = from_env;
  while (!settings.vendor_base_url.empty() && settings.vendor_base_url.back() == '/')
    settings.vendor_base_url.pop_back();
  settings.signing_public_key = TREVANA_UPDATE_SIGNING_PUBLIC_KEY;
  return settings;
}

}  // namespace updater
