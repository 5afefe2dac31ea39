// Shared pieces of the updater tests: a small installation folder, packages built from a payload
// folder, an update server on 127.0.0.1 that serves them, and a window driven on Qt's offscreen
// platform.
#pragma once

#include <QApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/https_test_server.h"
#include "support/test_env.h"
#include "updater/build_settings.h"
#include "updater/updater_window.h"

namespace updater::test {

namespace fs = std::filesystem;
using trevana::test::HttpsTestServer;
using trevana::test::ScopedEnv;
using trevana::test::TempDir;

QApplication& app();

// Files of a small installation (or payload): the required names plus a file in a sub-folder,
// each holding "{tag} {name}", and "current_version.txt" holding `version`.
void write_installation(const fs::path& folder, const std::string& version, const std::string& tag);

// Packs `payload` as "trevana/…" into `out` (tests/tools/updater_make_package.py), with entries of
// exactly the `extra` names after its files.
void make_package(const fs::path& payload, const fs::path& out,
                  const std::optional<std::string>& corrupt_entry = std::nullopt,
                  const std::vector<std::string>& extra = {});

// "/latest/trevana/linux/{name}" on the test server.
std::string update_path(const std::string& name);

// Routes of a server that announces `version` and serves `package` under its package name, with
// extra route fields (such as "no_length") merged into the package's route.
nlohmann::json update_routes(const std::string& version, const fs::path& package,
                             const nlohmann::json& package_route = nlohmann::json::object());

// A minisign key pair made by the minisign tool, with an empty password.
struct SigningKey {
  TempDir dir{"trevana_minisign"};
  std::string public_key;  // the base64 line
  SigningKey();
  // Signs `file` into "{file}.minisig" (prehashed, or the legacy form), with minisign's own trusted
  // comment ("timestamp:{now}\tfile:{file name}") unless another is given.
  fs::path sign(const fs::path& file, bool legacy = false,
                const std::optional<std::string>& trusted_comment = std::nullopt) const;
};

// Processes events until `done` holds or 90 s pass; false on time-out.
bool pump_until(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(90));

// Lines of the persistent log without their time stamps.
std::vector<std::string> log_messages(const fs::path& log_file);

std::string text_of(const class ::QLabel* label);

// An updater window against `server` with the test authority trusted.
struct WindowRun {
  ScopedEnv trust;
  TempDir temp_root{"trevana_updater_tmp"};  // the updater's temporary area (TMPDIR)
  ScopedEnv temp_area;
  std::unique_ptr<UpdaterWindow> window;
  WindowRun(const HttpsTestServer& server, const fs::path& app_dir, std::string public_key = "",
            long wait_pid = 0, fs::path close_request = {},
            long long max_package_bytes = PACKAGE_SIZE_LIMIT);
  // Waits until the worker has ended (finished, failed or cancelled) and the UI queue is drained.
  bool wait_for_end();

  // Folders "trevana_update_*" in the updater's temporary area right now.
  std::vector<fs::path> update_temp_folders() const;
};

}  // namespace updater::test
