/*
 * Tells installation kinds apart by a marker file and picks the folder for written data from that.
 */
#include "app/installation_kind.h"

#include <system_error>

#include "app/runtime_layout.h"

namespace trevana {

namespace fs = std::filesystem;

InstallationKind installation_kind(const fs::path& base_dir) {
  std::error_code ec;
  // A lookup error reads as no marker, hence self_contained, instead of throwing.
  return fs::is_regular_file(base_dir / PACKAGE_MANAGER_MARKER, ec)
             ? InstallationKind::package_managed
             : InstallationKind::self_contained;
}

fs::path writable_data_dir(const fs::path& base_dir) {
  if (installation_kind(base_dir) == InstallationKind::self_contained) return base_dir;
  return get_config_dir();
}

}  // namespace trevana
