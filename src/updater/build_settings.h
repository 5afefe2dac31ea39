// What the build and the environment tell the updater: the vendor's server and the key that signs
// packages. Nothing else configures it.
#pragma once

#include <string>

namespace updater {

// Replaces the built-in server address at run time (staging servers, tests).
inline constexpr const char* VENDOR_BASE_URL_ENV = "TREVANA_VENDOR_BASE_URL";
// Names a PEM file of certificate authorities trusted instead of the system's.
inline constexpr const char* CA_BUNDLE_ENV = "TREVANA_CA_BUNDLE";

struct UpdaterSettings {
  std::string vendor_base_url;     // scheme and host, no trailing "/"
  std::string signing_public_key;  // minisign public key; empty: packages are checked by TLS alone

  // The build's values, with TREVANA_VENDOR_BASE_URL (when set and not empty) replacing the
  // server address.
  static UpdaterSettings from_build_and_environment();
};

}  // namespace updater
