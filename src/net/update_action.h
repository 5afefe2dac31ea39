// What the header menu's "Update App" does for this installation.
//
// The program's own updater replaces the files of a self-contained folder. An installation that
// the system's package manager put in place is updated there and nowhere else: the updater would
// fight the package manager over its files (and could not write them anyway), so the action only
// says where to update. The version check still runs and shows the newest version; it informs.
#pragma once

#include <string_view>

#include "app/installation_kind.h"

namespace trevana {

enum class UpdateAction {
  package_manager_notice,  // "Update App": PACKAGE_MANAGER_UPDATE_NOTICE
  offline_notice,          // the vendor's server could not be reached at start
  start_updater,           // run_updater and watch for its close request
};

inline constexpr std::string_view PACKAGE_MANAGER_UPDATE_TITLE = "Update App";
inline constexpr std::string_view PACKAGE_MANAGER_UPDATE_NOTICE =
    "Installed by the system's package manager: update it there.";

// The package manager's notice comes first: offline or not, the updater is not this
// installation's way to update.
constexpr UpdateAction choose_update_action(InstallationKind installation, bool offline) {
  if (installation == InstallationKind::package_managed)
    return UpdateAction::package_manager_notice;
  return offline ? UpdateAction::offline_notice : UpdateAction::start_updater;
}

}  // namespace trevana
