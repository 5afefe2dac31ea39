// The updater window and its worker against an update server on 127.0.0.1, on a small
// installation folder, on Qt's offscreen platform.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <random>

#include "app/process.h"
#include "support/test_env.h"
#include "updater/text.h"
#include "updater_harness.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::HttpsTestServer;
using test::text_of;
using test::WindowRun;
using trevana::test::read_file;
using trevana::test::TempDir;
using trevana::test::write_file;

// An installed 1.1.6 and a package of 1.2.0 built from a payload folder.
struct UpdateFixture {
  // Declared before the paths because members are initialised in declaration order and each path
  // below is built from it.
  TempDir dir{"trevana_updater_case"};
  fs::path app_dir = dir / "installed";
  fs::path payload_root = dir / "payload";
  fs::path package = dir / "Trevana_Linux64_1.2.0.zip";

  // `payload_version` goes into the payload's current_version.txt only. The archive keeps its
  // 1.2.0 file name, so passing "1.3.0" gives a package whose name and contents disagree.
  // `filler_bytes` adds that much data to the payload for tests that need a long download; zero or
  // less adds no file.
  explicit UpdateFixture(const std::string& payload_version = "1.2.0", long long filler_bytes = 0) {
    test::write_installation(app_dir, "1.1.6", "old");
    test::write_installation(payload_root, payload_version, "new");
    if (filler_bytes > 0) {
      // Random bytes hardly compress, so the package stays about as large as the filler. The fixed
      // seed gives the same bytes, and so the same download size, on each run.
      std::mt19937 random(7);
      std::string filler(static_cast<size_t>(filler_bytes), '\0');
      for (char& c : filler) c = static_cast<char>(random());
      write_file(payload_root / "filler.bin", filler);
    }
    // Packing comes last: the archive holds what the payload folder contains at this moment,
    // filler included.
    test::make_package(payload_root, package);
  }

  // Two files stand for the whole installation: the main program and the version record. Both
  // differ between the "old" installation and the "new" payload, so replacing either one is
  // noticed. The log is left out because failed and cancelled runs write to it too.
  bool untouched() const {
    return read_file(app_dir / "Trevana") == "old Trevana\n" &&
           read_file(app_dir / "current_version.txt") == "1.1.6\n";
  }
};

// Compares whole lines without their time stamps; a message that merely begins with or contains
// the text does not count.
bool has_message(const std::vector<std::string>& messages, const std::string& message) {
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

TEST(UpdaterWindow, AlreadyUpToDate) {
  UpdateFixture f;
  // Replaces the fixture's 1.1.6, so that the installed version equals the one the server
  // announces.
  write_file(f.app_dir / "current_version.txt", "1.2.0\n");
  HttpsTestServer server(test::update_routes("1.2.0", f.package));
  WindowRun run(server, f.app_dir);
  EXPECT_EQ(run.window->windowTitle(), "Trevana Update");
  // Looked at before waiting for the worker: a window at work offers Cancel alone, and Retry and
  // the close button stay hidden until there is a use for them.
  EXPECT_TRUE(run.window->cancel_button()->isVisible());
  EXPECT_FALSE(run.window->retry_button()->isVisible());
  EXPECT_FALSE(run.window->close_app_button()->isVisible());
  ASSERT_TRUE(run.wait_for_end());

  EXPECT_TRUE(run.window->is_finished());
  EXPECT_EQ(text_of(run.window->status_label()), "Trevana is already up to date (1.2.0).");
  EXPECT_EQ(run.window->progress_bar()->value(), 100);
  EXPECT_EQ(text_of(run.window->percent_label()), "100%");
  EXPECT_EQ(run.window->cancel_button()->text(), "Close");
  EXPECT_FALSE(run.window->retry_button()->isVisible());
  // An assertion rather than an expectation, because the next line reads the first element.
  ASSERT_EQ(server.requests().size(), 1u);  // the version only: nothing downloaded
  EXPECT_EQ(server.requests()[0]["headers"]["User-Agent"], "TrevanaUpdater/Linux");

  // "Close" now ends the program.
  run.window->cancel_button()->click();
  // The window only marks itself as destroyed; the object still belongs to `run`, which is why it
  // can be asked after closing.
  EXPECT_TRUE(run.window->is_destroyed());
  EXPECT_FALSE(run.window->isVisible());
}

TEST(UpdaterWindow, InstallsAPackageAndLogsEachStep) {
  UpdateFixture f;
  // Takes all execute bits away from the installed ffmpeg (mode 0600), so the check for
  // others_exec further down can pass only if the update put one there.
  fs::permissions(f.app_dir / "ffmpeg", fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  write_file(f.app_dir / "trevana_update.log", "[2020-01-01 00:00:00] an earlier run\n");
  HttpsTestServer server(test::update_routes("1.2.0", f.package));
  WindowRun run(server, f.app_dir);
  ASSERT_TRUE(run.wait_for_end());

  ASSERT_TRUE(run.window->is_finished()) << text_of(run.window->status_label());
  EXPECT_EQ(text_of(run.window->status_label()), "Trevana 1.2.0 is ready.");
  EXPECT_EQ(run.window->progress_bar()->value(), 100);
  EXPECT_EQ(run.window->cancel_button()->text(), "Close");
  EXPECT_TRUE(run.window->cancel_button()->isEnabled());
  EXPECT_FALSE(run.window->retry_button()->isVisible());

  // Each file of the payload holds its tag and its own name, so a file copied to the wrong place
  // would show. The last name lies in a sub-folder and covers nested entries.
  for (const char* name :
       {"Trevana", "Trevana_Updater", "Trevana_Updater_next", "ffprobe", "hdr_tools/dovi_tool"})
    EXPECT_EQ(read_file(f.app_dir / name), std::string("new ") + name + "\n");
  EXPECT_EQ(read_file(f.app_dir / "current_version.txt"), "1.2.0\n");
  EXPECT_NE(fs::status(f.app_dir / "ffmpeg").permissions() & fs::perms::others_exec,
            fs::perms::none);
  EXPECT_TRUE(run.update_temp_folders().empty());

  // The persistent log keeps earlier runs and gets one stamped entry per message.
  const std::string log = read_file(f.app_dir / "trevana_update.log");
  // A result of 0 means the log starts with this text. The closing "[" demands that the new run's
  // first stamped entry follows the old line directly, with the old line kept whole.
  EXPECT_EQ(log.rfind("[2020-01-01 00:00:00] an earlier run\n[", 0), 0u);
  // The complete log in order: an added, missing or moved message fails the test. The 8 entries
  // come from the files that write_installation puts into the payload, so a file added there
  // changes this line and the text looked for in SignedPackages.
  const std::vector<std::string> expected = {
      "an earlier run",
      "Installed version: 1.1.6",
      "Contacting the update server…",
      "Latest version: 1.2.0",
      "Downloading Trevana_Linux64_1.2.0.zip",
      "Download complete. Verifying archive…",
      "This build has no update signing key: the package is checked by TLS alone.",
      "Extracting 8 archive entries…",
      "Installing update files…",
      "Starting isolated system installation helper…",
      "Update to 1.2.0 completed successfully.",
  };
  EXPECT_EQ(test::log_messages(f.app_dir / "trevana_update.log"), expected);
  // The window's log shows the same lines.
  const std::string shown = run.window->log_view()->toPlainText().toStdString();
  // The two messages follow each other with nothing between them, so the window shows them without
  // the time stamps the log file has.
  EXPECT_NE(shown.find("Installed version: 1.1.6\nContacting the update server…\n"),
            std::string::npos)
      << shown;
}

TEST(UpdaterWindow, DownloadProgressWithAndWithoutContentLength) {
  // The filler size decides the last value expected without a length: 8 is three steps above the
  // starting value 5, for a package of a little over 3 MiB. Another size needs another number
  // there.
  UpdateFixture f("1.2.0", 3 * 1048576 + 5000);  // a package of a little over 3 MiB
  for (const bool with_length : {true, false}) {
    // The first pass installs 1.2.0; without this reset the second would find itself up to date
    // and download nothing.
    write_file(f.app_dir / "current_version.txt", "1.1.6\n");
    HttpsTestServer server(
        test::update_routes("1.2.0", f.package, json{{"no_length", !with_length}}));
    WindowRun run(server, f.app_dir);
    std::vector<int> values;
    // The signal is sent only when the value really changes, so the list holds the bar's movements
    // in order, and a step backwards would break the sorting checked below.
    QObject::connect(run.window->progress_bar(), &QProgressBar::valueChanged,
                     [&](int v) { values.push_back(v); });
    ASSERT_TRUE(run.wait_for_end());
    ASSERT_TRUE(run.window->is_finished()) << text_of(run.window->status_label());

    // Bar values of the download: between "Downloading" (5) and "Verifying" (56).
    std::vector<int> download;
    // Drops what comes before and after the download. Values 0, 5, 8, 56 and 100, for example,
    // leave 5 and 8.
    for (int v : values)
      if (v >= 5 && v < 56) download.push_back(v);
    ASSERT_FALSE(download.empty());
    EXPECT_TRUE(std::is_sorted(download.begin(), download.end()));
    // With a length the bar can follow the share received and gets to 55, the last value before
    // verification. Without one the total is unknown, and the bar only creeps up with the amount
    // received.
    EXPECT_EQ(download.back(), with_length ? 55 : 8) << "with length: " << with_length;
  }
}

TEST(UpdaterWindow, FailuresNameTheirStageAndLeaveTheInstallationAlone) {
  UpdateFixture f;
  // Its archive is announced and named as 1.2.0 but contains 1.3.0, which comes out only when the
  // package's own version file is read.
  UpdateFixture mismatch("1.3.0");
  TempDir spare;
  const fs::path corrupt = spare / "corrupt.zip";
  test::make_package(f.payload_root, corrupt, "trevana/ffprobe");
  const fs::path incomplete_root = spare / "incomplete";
  test::write_installation(incomplete_root, "1.2.0", "new");
  // Starts from a full set of files and takes one away, so the missing name is the only thing
  // wrong with this package.
  fs::remove(incomplete_root / "Trevana_Updater_next");
  const fs::path incomplete = spare / "incomplete.zip";
  test::make_package(incomplete_root, incomplete);
  // Names that must stop the update before anything is replaced.
  const fs::path line_break = spare / "line_break.zip";
  // The entry name holds a real line feed. The expected failure shows it as a backslash and an
  // "n", which keeps the message on one line of the log, where it is looked up whole.
  test::make_package(f.payload_root, line_break, std::nullopt, {"trevana/odd\nname"});
  const fs::path dot_part = spare / "dot_part.zip";
  // This name leads to the same file as "trevana/Trevana" once the dot is resolved, yet it has to
  // be refused as written.
  test::make_package(f.payload_root, dot_part, std::nullopt, {"trevana/./Trevana"});
  const auto package_size = static_cast<long long>(fs::file_size(f.package));
  // One byte less than the package, so the limit is tested at its edge: the smallest possible
  // excess must already stop the download.
  const long long limit = package_size - 1;

  const struct {
    const char* what;
    json routes;
    std::string failure;
    // Cases that give no fourth value run with the normal limit. The two that use `limit` differ
    // in their message: without a length there is no announced size to report.
    long long max_package_bytes = PACKAGE_SIZE_LIMIT;
  } cases[] = {
      {"cut short", test::update_routes("1.2.0", f.package, json{{"cut_after", 1000}}),
       "downloading update: network error: Download was incomplete: received 1,000 of " +
           with_thousands(package_size) + " bytes"},
      {"cut short, without a length",
       test::update_routes("1.2.0", f.package, json{{"cut_after", 1000}, {"no_length", true}}),
       "downloading update: network error: Download was incomplete: 1,000 bytes arrived without "
       "a length and do not end like a zip archive"},
      {"larger than the limit", test::update_routes("1.2.0", f.package),
       "downloading update: value error: The download is larger than its limit of " +
           with_thousands(limit) + " bytes: the server announced " + with_thousands(package_size) +
           " bytes",
       limit},
      {"larger than the limit, without a length",
       test::update_routes("1.2.0", f.package, json{{"no_length", true}}),
       "downloading update: value error: The download is larger than its limit of " +
           with_thousands(limit) + " bytes",
       limit},
      {"line break in a name", test::update_routes("1.2.0", line_break),
       "verifying archive: archive error: Unsafe archive path: 'trevana/odd\\nname'"},
      {"dot part in a name", test::update_routes("1.2.0", dot_part),
       "verifying archive: archive error: Unsafe archive path: trevana/./Trevana"},
      {"no package", json{{test::update_path("current_version.txt"), {{"body", "1.2.0"}}}},
       "downloading update: HTTP status error: HTTP error 404"},
      {"invalid version", json{{test::update_path("current_version.txt"), {{"body", "1.2"}}}},
       "checking for updates: value error: Update server returned an invalid version: '1.2'"},
      {"corrupt entry", test::update_routes("1.2.0", corrupt),
       "verifying archive: archive error: Archive verification failed at trevana/ffprobe"},
      {"incomplete", test::update_routes("1.2.0", incomplete),
       "verifying archive: archive error: Update archive is incomplete; missing: "
       "trevana/Trevana_Updater_next"},
      {"version mismatch", test::update_routes("1.2.0", mismatch.package),
       "checking installation readiness: value error: Package version mismatch: server announced "
       "1.2.0, "
       "archive contains 1.3.0"},
  };
  for (const auto& c : cases) {
    // Created before the window and therefore destroyed after it, so the worker has its server for
    // as long as the window exists.
    HttpsTestServer server(c.routes);
    WindowRun run(server, f.app_dir, "", 0, {}, c.max_package_bytes);
    ASSERT_TRUE(run.wait_for_end()) << c.what;
    EXPECT_TRUE(run.window->has_failed()) << c.what;
    EXPECT_EQ(text_of(run.window->status_label()), "Update failed: " + c.failure) << c.what;
    EXPECT_TRUE(run.window->retry_button()->isVisible()) << c.what;
    EXPECT_EQ(run.window->cancel_button()->text(), "Close") << c.what;
    // All cases share one installation and one growing log. This still proves the current failure,
    // because no two cases expect the same text and whole lines are compared.
    EXPECT_TRUE(
        has_message(test::log_messages(f.app_dir / "trevana_update.log"), "ERROR: " + c.failure))
        << c.what;
    EXPECT_TRUE(f.untouched()) << c.what;
    EXPECT_TRUE(run.update_temp_folders().empty()) << c.what;
  }
}

TEST(UpdaterWindow, RetryStartsOverAndSucceeds) {
  UpdateFixture f;
  TempDir spare;
  const fs::path served = spare / "served.zip";
  test::make_package(f.payload_root, served, "trevana/Trevana");
  HttpsTestServer server(test::update_routes("1.2.0", served));
  WindowRun run(server, f.app_dir);
  ASSERT_TRUE(run.wait_for_end());
  ASSERT_TRUE(run.window->has_failed());

  // The route points at this path, so exchanging the file changes what the second attempt receives
  // from the same running server.
  fs::copy_file(f.package, served, fs::copy_options::overwrite_existing);
  run.window->retry_button()->click();
  // The click runs its handler before returning, so the window must already be back in its working
  // state here, before the new worker's results are processed.
  EXPECT_FALSE(run.window->retry_button()->isVisible());
  EXPECT_EQ(run.window->cancel_button()->text(), "Cancel");
  ASSERT_TRUE(run.wait_for_end());
  EXPECT_TRUE(run.window->is_finished()) << text_of(run.window->status_label());
  EXPECT_FALSE(run.window->has_failed());
  EXPECT_EQ(read_file(f.app_dir / "current_version.txt"), "1.2.0\n");
  EXPECT_EQ(server.requests().size(), 4u);  // version and package, twice
}

TEST(UpdaterWindow, CancelDuringTheDownloadClosesTheWindowAndRemovesTheTemporaryFolder) {
  UpdateFixture f("1.2.0", 2 * 1048576);
  // The pause between chunks stretches the download, leaving time to see it under way and cancel
  // in the middle.
  HttpsTestServer server(test::update_routes("1.2.0", f.package, json{{"chunk_delay_ms", 200}}));
  WindowRun run(server, f.app_dir);
  // The bar stands at 5 when the download starts; a higher value means that data has arrived and
  // the temporary folder is in use.
  ASSERT_TRUE(test::pump_until([&] { return run.window->progress_bar()->value() > 5; }));
  EXPECT_EQ(run.update_temp_folders().size(), 1u);
  run.window->cancel_button()->click();
  EXPECT_EQ(text_of(run.window->status_label()), "Cancelling safely…");
  EXPECT_FALSE(run.window->cancel_button()->isEnabled());
  // Waits for the window to close by itself: after a cancel no second click is needed, unlike
  // after a failure or a success.
  ASSERT_TRUE(test::pump_until([&] { return run.window->is_destroyed(); }));
  EXPECT_FALSE(run.window->isVisible());
  run.window.reset();  // the program ends: the worker has finished its clean-up
  EXPECT_TRUE(run.update_temp_folders().empty());
  EXPECT_TRUE(f.untouched());
  const auto messages = test::log_messages(f.app_dir / "trevana_update.log");
  EXPECT_EQ(messages.back(), "Update cancelled. No installation is running.");
}

// A second updater for the same installation, started while the first one downloads, ends at once
// without downloading anything; the first one goes on and installs.
TEST(UpdaterWindow, OneUpdaterAtATimePerInstallation) {
  UpdateFixture f("1.2.0", 2 * 1048576);
  HttpsTestServer server(test::update_routes("1.2.0", f.package, json{{"chunk_delay_ms", 200}}));
  WindowRun first(server, f.app_dir);
  ASSERT_TRUE(test::pump_until([&] { return first.window->progress_bar()->value() > 5; }));

  // Both windows live in this one process, so the lock has to keep out a second updater of the
  // same process as well. They share the installation and its log, but each has its own temporary
  // area.
  WindowRun second(server, f.app_dir);
  ASSERT_TRUE(second.wait_for_end());
  EXPECT_TRUE(second.window->is_finished());
  EXPECT_FALSE(second.window->has_failed());
  EXPECT_EQ(text_of(second.window->status_label()), "Another update is running.");
  EXPECT_EQ(second.window->cancel_button()->text(), "Close");
  EXPECT_TRUE(second.update_temp_folders().empty());
  // The first updater must still be busy at this point; had it already finished, the second would
  // not have met a running update and the test would show nothing.
  EXPECT_TRUE(first.window->is_worker_active());
  size_t package_requests = 0;
  // Each comparison adds 0 or 1, so requests for the version are passed over and only downloads of
  // the package are counted.
  for (const auto& request : server.requests())
    package_requests += request["path"] == test::update_path("Trevana_Linux64_1.2.0.zip");
  EXPECT_EQ(package_requests, 1u);

  ASSERT_TRUE(first.wait_for_end());
  EXPECT_TRUE(first.window->is_finished()) << text_of(first.window->status_label());
  EXPECT_EQ(read_file(f.app_dir / "current_version.txt"), "1.2.0\n");
  EXPECT_FALSE(fs::exists(f.app_dir / ".trevana_update.lock"));  // let go at the end
  EXPECT_TRUE(has_message(test::log_messages(f.app_dir / "trevana_update.log"),
                          "Another update is running for this installation; this one ends here."));
}

// Makes a folder refuse new files, also for root (which ignores permission bits): an immutable
// folder when the file system offers it.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
    // Mode 0555, enough to stop an ordinary user from creating files here.
    fs::permissions(folder_,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    // Only root can set the immutable flag, and it is needed only where the mode alone did not
    // help. `immutable_` records whether it was really set, so the destructor undoes no more than
    // was done.
    if (!refuses_writes() && ::geteuid() == 0) {
      immutable_ = trevana::run_process({"chattr", "+i", folder_.string()}).ok();
    }
  }
  // The flag goes first, because an immutable folder refuses a change of its mode. The owner's
  // write permission must then return before the folder's contents can be deleted.
  ~ReadOnlyFolder() {
    if (immutable_) trevana::run_process({"chattr", "-i", folder_.string()});
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
  }
  // Tries to create a file instead of reading the mode, so it gives the true answer for root and
  // for file systems that ignore permissions. The probe file is removed again when it could be
  // made.
  bool refuses_writes() const {
    const fs::path probe = folder_ / ".probe";
    std::FILE* file = std::fopen(probe.c_str(), "w");
    if (!file) return true;
    std::fclose(file);
    fs::remove(probe);
    return false;
  }

 private:
  fs::path folder_;
  bool immutable_ = false;
};

TEST(UpdaterWindow, ReadOnlyInstallationFailsAtTheWriteTest) {
  UpdateFixture f;
  HttpsTestServer server(test::update_routes("1.2.0", f.package));
  // Made after the fixture has filled the folder and destroyed before the fixture, so the folder
  // is writable again by the time the fixture goes.
  ReadOnlyFolder read_only(f.app_dir);
  if (!read_only.refuses_writes()) GTEST_SKIP() << "this file system lets the tests write anywhere";
  WindowRun run(server, f.app_dir);
  ASSERT_TRUE(run.wait_for_end());
  const std::string status = text_of(run.window->status_label());
  // Only the beginning is compared, because the message goes on with the folder's path, which is a
  // temporary one.
  EXPECT_EQ(
      status.rfind(
          "Update failed: checking installation readiness: input/output error: Cannot write to "
          "the installation folder ",
          0),
      0u)
      << status;
  EXPECT_TRUE(f.untouched());
}

TEST(UpdaterWindow, SignedPackages) {
  const test::SigningKey key, other_key;
  UpdateFixture f;
  // Every signature of this package is written to the same .minisig file, so each is read into a
  // string before the next call overwrites it.
  const std::string good = read_file(key.sign(f.package));
  const std::string legacy = read_file(key.sign(f.package, true));
  const std::string by_other = read_file(other_key.sign(f.package));
  const std::string no_file = read_file(key.sign(f.package, false, "timestamp:1900000000"));
  // A genuine signature of an older release, replayed with its package under the new name.
  TempDir old_release;
  test::write_installation(old_release / "payload", "1.1.0", "old");
  const fs::path old_package = old_release / "Trevana_Linux64_1.1.0.zip";
  test::make_package(old_release / "payload", old_package);
  // The signature is genuine and matches the old package's bytes; only the file name in its
  // trusted comment, 1.1.0 instead of 1.2.0, gives the replay away.
  const std::string replayed = read_file(key.sign(old_package));
  const std::string signature_route = test::update_path("Trevana_Linux64_1.2.0.zip.minisig");
  // Without a signature the route is left out, so the server answers 404 for it.
  auto routes_with = [&](const std::optional<std::string>& signature, const fs::path& package) {
    json routes = test::update_routes("1.2.0", package);
    if (signature) routes[signature_route] = {{"body", *signature}};
    return routes;
  };
  // As seconds since 1970 this time stamp falls at the start of 2100, later than the signature
  // made during the test, so the offered package counts as the older one.
  const std::string later_install = "timestamp:4102444800\tfile:Trevana_Linux64_1.1.6.zip";
  const struct {
    const char* what;
    json routes;
    std::string key;
    std::string failure;  // empty: installs
    std::string installed_record = "";  // installed_package.txt before the update
  } cases[] = {
      {"good", routes_with(good, f.package), key.public_key, ""},
      {"good, legacy form", routes_with(legacy, f.package), key.public_key, ""},
      {"good, after an older installed package", routes_with(good, f.package), key.public_key, "",
       "timestamp:1000\tfile:Trevana_Linux64_1.1.6.zip"},
      {"no key configured", routes_with(std::nullopt, f.package), "", ""},
      {"other key", routes_with(by_other, f.package), key.public_key,
       "verifying archive: signature error: The package was signed with another key"},
      {"missing", routes_with(std::nullopt, f.package), key.public_key,
       "verifying archive: signature error: The package signature "
       "Trevana_Linux64_1.2.0.zip.minisig could not "
       "be downloaded (HTTP error 404); the package is not installed without it"},
      {"replayed under a new name", routes_with(replayed, old_package), key.public_key,
       "verifying archive: signature error: The package signature was made for "
       "'Trevana_Linux64_1.1.0.zip', not for Trevana_Linux64_1.2.0.zip; the package is not "
       "installed"},
      {"comment without the file", routes_with(no_file, f.package), key.public_key,
       "verifying archive: signature error: The package signature does not name the file it "
       "signs"},
      {"older than the installed package", routes_with(good, f.package), key.public_key,
       "verifying archive: signature error: The package was signed on ", later_install},
  };
  for (const auto& c : cases) {
    // Successful cases change the installation, so each case starts by restoring the two files
    // that untouched() reads. The log goes so that its messages belong to this case alone, and the
    // record goes because a signed install leaves one that the next case would be compared with.
    write_file(f.app_dir / "current_version.txt", "1.1.6\n");
    write_file(f.app_dir / "Trevana", "old Trevana\n");
    fs::remove(f.app_dir / "trevana_update.log");
    fs::remove(f.app_dir / "installed_package.txt");
    if (!c.installed_record.empty())
      write_file(f.app_dir / "installed_package.txt", c.installed_record + "\n");
    HttpsTestServer server(c.routes);
    WindowRun run(server, f.app_dir, c.key);
    ASSERT_TRUE(run.wait_for_end()) << c.what;
    const auto messages = test::log_messages(f.app_dir / "trevana_update.log");
    if (c.failure.empty()) {
      EXPECT_TRUE(run.window->is_finished())
          << c.what << ": " << text_of(run.window->status_label());
      EXPECT_EQ(read_file(f.app_dir / "current_version.txt"), "1.2.0\n") << c.what;
      // Compares two truth values: the notice must appear when there is no key and must be absent
      // when there is one.
      EXPECT_EQ(
          has_message(messages,
                      "This build has no update signing key: the package is checked by TLS alone."),
          c.key.empty())
          << c.what;
      // The installed package's signature is kept for the next update to compare with.
      const std::string signature = c.what == std::string("good, legacy form") ? legacy : good;
      // The leading line break keeps the search from matching inside the "untrusted comment: "
      // line at the top of the signature. The 18 skipped characters are that line break and the 17
      // of "trusted comment: ".
      const std::string comment = signature.substr(signature.find("\ntrusted comment: ") + 18);
      EXPECT_EQ(fs::exists(f.app_dir / "installed_package.txt"), !c.key.empty()) << c.what;
      if (!c.key.empty())
        EXPECT_EQ(read_file(f.app_dir / "installed_package.txt"),
                  comment.substr(0, comment.find('\n') + 1))
            << c.what;
    } else {
      const std::string status = text_of(run.window->status_label());
      // A comparison of the beginning only, since the message about an older package continues
      // with a date that changes from run to run.
      EXPECT_EQ(status.rfind("Update failed: " + c.failure, 0), 0u) << c.what << ": " << status;
      EXPECT_TRUE(f.untouched()) << c.what;
      // Checking the signature comes before unpacking, so a refused package must never get as far
      // as this message.
      EXPECT_FALSE(has_message(messages, "Extracting 8 archive entries…")) << c.what;
    }
  }
}

// The updater's half of the hand-off with a running program: it waits, offers "Close Trevana",
// asks through the close-request file (or, without one, with SIGTERM) and installs once the
// program has gone. The program here is a small stand-in that honours the request file.
TEST(UpdaterWindow, WaitsForTheProgramAndAsksItToClose) {
  for (const bool with_request_file : {true, false}) {
    UpdateFixture f;
    HttpsTestServer server(test::update_routes("1.2.0", f.package));
    const fs::path request = f.app_dir / ".trevana_close_stand_in";
    trevana::ProcessOptions quiet;
    quiet.capture_stdout = false;
    // Polls for the request file for at most 60 s and exits, leaving the file behind (as a
    // program that ended some other way would): the updater removes it.
    auto program = trevana::ChildProcess::start({"/bin/sh", "-c",
                                                 "i=0; while [ ! -e \"$1\" ] && [ $i -lt 600 ]; do "
                                                 "sleep 0.1; i=$((i+1)); done",
                                                 "sh", request.string()},
                                                quiet);
    // An empty path means that no request file is offered, and the updater has only the process
    // number to work with.
    WindowRun run(server, f.app_dir, "", program->pid(), with_request_file ? request : fs::path());

    ASSERT_TRUE(test::pump_until([&] { return run.window->close_app_button()->isVisible(); }));
    EXPECT_EQ(text_of(run.window->status_label()), "Close Trevana to install the update.");
    EXPECT_EQ(run.window->close_app_button()->text(), "Close Trevana");
    EXPECT_EQ(run.window->progress_bar()->value(), 75);
    // The package is ready, but nothing may be replaced while the program is still running.
    EXPECT_TRUE(f.untouched());
    run.window->close_app_button()->click();
    EXPECT_FALSE(run.window->close_app_button()->isEnabled());
    EXPECT_EQ(text_of(run.window->status_label()), "Requesting Trevana to close…");
    program->wait();

    ASSERT_TRUE(run.wait_for_end());
    EXPECT_TRUE(run.window->is_finished()) << text_of(run.window->status_label());
    EXPECT_FALSE(run.window->close_app_button()->isVisible());
    EXPECT_EQ(read_file(f.app_dir / "current_version.txt"), "1.2.0\n");
    EXPECT_FALSE(fs::exists(request));
    const auto messages = test::log_messages(f.app_dir / "trevana_update.log");
    for (const std::string& line :
         {std::string("The update is downloaded and ready to install."),
          "Close requested for Trevana (PID " + std::to_string(program->pid()) + ").",
          std::string("Trevana closed. Installation is continuing automatically.")})
      EXPECT_TRUE(has_message(messages, line))
          << line << " (request file: " << with_request_file << ")";
  }
}

}  // namespace
}  // namespace updater
