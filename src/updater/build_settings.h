// What the build and the environment tell the updater: the vendor's server and the key that signs
// packages. Nothing else configures it.
#pragma once

#include <string>

namespace updater {

// Replaces the built-in server address at run time (staging servers, tests).
inline constexpr const char* VENDOR_BASE_URL_ENV = "TREVANA_VENDOR_BASE_URL";
// Names a PEM file of certificate authorities trusted instead of the system's.
inline constexpr const char* CA_BUNDLE_ENV = "TREVANA_CA_BUNDLE";

// The largest update package downloaded: well above any release (tens of megabytes, a few hundred
// with every tool), far below what would fill a disk.
inline constexpr long long PACKAGE_SIZE_LIMIT = 2147483648LL;  // 2 GiB

struct UpdaterSettings {
  std::string vendor_base_url;     // scheme and host, no trailing "/"
  std::string signing_public_key;  // minisign public key; empty: packages are checked by TLS alone
  long long max_package_bytes = PACKAGE_SIZE_LIMIT;  // smaller in tests

  // The build's values, with TREVANA_VENDOR_BASE_URL (when set and not empty) replacing the
  // server address.
  static UpdaterSettings from_build_and_environment();
};

}  // namespace updater
