/*
 * Sets the stage for the updater tests: it writes small installations, packs and signs them with
 * outside tools, describes them as server routes and runs the updater window against that server.
 * A test usually goes from write_installation through make_package and update_routes to a
 * WindowRun, then waits with pump_until or wait_for_end. The tools python3 and minisign must be
 * found on the path; when one fails, run_checked records a test failure and the test goes on.
 * Everything that touches the window runs in the thread that created the QApplication.
 */
#include "updater_harness.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QThread>
#include <fstream>
#include <thread>

#include "updater/constants.h"

namespace updater::test {

using trevana::test::read_file;
using trevana::test::tools_dir;
using trevana::test::write_file;

QApplication& app() {
  // QApplication keeps references to argc and argv for as long as it lives, so they must be static
  // too.
  static int argc = 1;
  static char name[] = "trevana_tests_updater";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing Qt down among the other statics at exit crashes on the offscreen
  // platform, and the process is ending anyway.
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

// Each file holds the tag and its own name, such as "new Trevana", so a test can tell from the
// content which installation a file came from.
void write_installation(const fs::path& folder, const std::string& version,
                        const std::string& tag) {
  fs::create_directories(folder / "hdr_tools");
  for (const char* name : {"Trevana", "Trevana_Updater", "Trevana_Updater_next", "ffmpeg",
                           "ffprobe", "icon.png", "hdr_tools/dovi_tool"}) {
    write_file(folder / name, tag + " " + name + "\n");
  }
  write_file(folder / "current_version.txt", version + "\n");
}

namespace {

// The failure message reads argv[1], so a command needs at least one argument.
bool run_checked(const std::vector<std::string>& argv) {
  trevana::RunOptions options;
  options.timeout = std::chrono::seconds(120);
  const trevana::ProcessResult result = trevana::run_process(argv, options);
  if (!result.ok()) ADD_FAILURE() << argv[0] << " " << argv[1] << " failed: " << result.output;
  return result.ok();
}

}  // namespace

void make_package(const fs::path& payload, const fs::path& out,
                  const std::optional<std::string>& corrupt_entry,
                  const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"python3", (tools_dir() / "updater_make_package.py").string(),
                                   out.string(), payload.string()};
  if (corrupt_entry) argv.insert(argv.end(), {"--corrupt", *corrupt_entry});
  for (const std::string& name : extra) argv.insert(argv.end(), {"--extra", name});
  run_checked(argv);
}

// Begins with a slash so that it can be appended directly to a base address or a prefix such as
// "/0".
std::string update_path(const std::string& name) { return "/latest/trevana/linux/" + name; }

nlohmann::json update_routes(const std::string& version, const fs::path& package,
                             const nlohmann::json& package_route) {
  // Keys in package_route are added to the route or replace its own, so a test can give a
  // different body or a status for the package alone.
  nlohmann::json route = {{"body_file", package.string()}};
  route.update(package_route);
  return {{update_path("current_version.txt"), {{"body", version + "\n"}}},
          {update_path("Trevana_Linux64_" + version + ".zip"), route}};
}

SigningKey::SigningKey() {
  // -W makes a key without a password; otherwise minisign would ask for one and the test would
  // hang until the time limit.
  run_checked(
      {"minisign", "-G", "-W", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()});
  std::ifstream in(dir / "key.pub");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line.rfind("untrusted comment:", 0) != 0) public_key = line;
}

fs::path SigningKey::sign(const fs::path& file, bool legacy,
                          const std::optional<std::string>& trusted_comment) const {
  fs::path signature = file;
  // Appends to the file name itself, a.zip to a.zip.minisig; the operator "/=" would make it a
  // file inside a.zip. Signing the same file again replaces the earlier signature.
  signature += ".minisig";
  std::vector<std::string> argv = {"minisign", "-S",          "-s", (dir / "key.sec").string(),
                                   "-m",       file.string(), "-x", signature.string()};
  if (trusted_comment) argv.insert(argv.end(), {"-t", *trusted_comment});
  // The legacy form signs the file's bytes directly instead of their hash.
  if (legacy) argv.push_back("-l");
  run_checked(argv);
  return signature;
}

bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds succeeds whatever the
  // limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns at once when nothing is pending, so this pause keeps the loop from
    // using a full processor core.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The stamp with its brackets and the space takes 22 characters; "[2024-01-02 03:04:05] Done"
// gives "Done". A log that does not exist gives an empty list.
std::vector<std::string> log_messages(const fs::path& log_file) {
  std::vector<std::string> messages;
  std::ifstream in(log_file);
  std::string line;
  while (std::getline(in, line)) {
    // "[YYYY-MM-DD HH:MM:SS] message"; lines of a multi-line entry have no stamp.
    if (line.size() >= 22 && line[0] == '[' && line[20] == ']' && line[21] == ' ')
      messages.push_back(line.substr(22));
  }
  return messages;
}

std::string text_of(const QLabel* label) { return label->text().toStdString(); }

WindowRun::WindowRun(const HttpsTestServer& server, const fs::path& app_dir, std::string public_key,
                     long wait_pid, fs::path close_request, long long max_package_bytes)
    : trust(CA_BUNDLE_ENV, trevana::test::test_certificates().ca_pem.string()),
      temp_area("TMPDIR", temp_root.path().string()) {
  // Qt needs the application object before the first widget, so this has to come before the window
  // is made.
  app();
  UpdaterSettings settings;
  settings.vendor_base_url = server.url("");
  settings.signing_public_key = std::move(public_key);
  settings.max_package_bytes = max_package_bytes;
  window = std::make_unique<UpdaterWindow>(app_dir, wait_pid, std::move(close_request), settings);
  window->show();
}

bool WindowRun::wait_for_end() {
  // The worker starts 100 ms after construction; wait for it to have run and ended.
  const bool ended = pump_until([&] {
    // An inactive worker alone is not enough, as it is also inactive before it has started; the
    // window must have finished or failed as well.
    return window->is_destroyed() ||
           (!window->is_worker_active() && (window->is_finished() || window->has_failed()));
  });
  // One more drain so the widgets show what the worker queued last.
  QApplication::processEvents();
  window->drain_ui_queue();
  return ended;
}

// TMPDIR points to this run's own folder, so whatever is found was left by this run and not by
// another program.
std::vector<fs::path> WindowRun::update_temp_folders() const {
  std::vector<fs::path> found;
  for (const auto& item : fs::directory_iterator(temp_root.path()))
    if (item.path().filename().string().rfind("trevana_update_", 0) == 0)
      found.push_back(item.path());
  return found;
}

}  // namespace updater::test
