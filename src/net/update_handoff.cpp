/*
 * Chooses the updater program, starts it detached and returns the path of the file that will
 * signal its close request. run_updater ties the helpers together: the path it returns is the one
 * it put on the command line, so both sides agree on one file.
 */
#include "net/update_handoff.h"

#include <stdexcept>
#include <system_error>

#include "app/host.h"
#include "app/platform.h"
#include "app/process.h"
#include "app/text_util.h"

namespace trevana {

namespace fs = std::filesystem;

fs::path choose_updater(const fs::path& app_dir, OsKind os) {
  const std::string base(UPDATER_BASENAME);
  if (os == OsKind::Windows) return app_dir / (base + ".exe");
  const fs::path current = app_dir / base;
  const fs::path next = app_dir / (base + "_next");
  std::error_code ec;
  const bool has_current = fs::is_regular_file(current, ec);
  const bool has_next = fs::is_regular_file(next, ec);
  if (has_current && has_next) {
    std::error_code a, b;
    const auto current_time = fs::last_write_time(current, a);
    const auto next_time = fs::last_write_time(next, b);
    // Times count only when both could be read; a failed read or a tie keeps the current copy.
    if (!a && !b && next_time > current_time) return next;
    return current;
  }
  // With neither copy present this gives the ordinary path, which run_updater then finds missing
  // and names in its message.
  return has_next ? next : current;
}

fs::path close_request_path(const fs::path& app_dir, long pid) {
  return app_dir / (".trevana_close_" + std::to_string(pid));
}

std::vector<std::string> updater_command_line(const fs::path& updater, const fs::path& app_dir,
                                              long pid, const fs::path& close_request) {
  return {path_to_utf8(updater),      "--app-dir",
          path_to_utf8(app_dir),      "--wait-pid",
          std::to_string(pid),        "--close-request-file",
          path_to_utf8(close_request)};
}

std::optional<fs::path> run_updater(const fs::path& app_dir, Host& host) {
  try {
    const fs::path updater = choose_updater(app_dir);
    std::error_code ec;
    if (!fs::is_regular_file(updater, ec)) {
      host.show_error("Updater Not Found", "Updater not found at: " + path_to_utf8(updater));
      return std::nullopt;
    }
    const long pid = current_process_id();
    const fs::path request = close_request_path(app_dir, pid);
    // Must come before the start: afterwards it could delete a request the new updater had just
    // made.
    fs::remove(request, ec);  // a stale request must not close the program at once
    start_detached_process(updater_command_line(updater, app_dir, pid, request));
    return request;
  } catch (const std::exception& e) {
    host.show_error("Update Error", std::string("Failed to run updater: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace trevana
