/*
 * Checks the start-up traffic to the vendor server at two levels. The VersionCheck tests call
 * get_latest_version directly, which returns the version text or, on failure, sets the offline
 * flag and logs the reason. The StartupNetwork tests build a whole AppCore, whose constructor runs
 * the version check and then, if still online, the usage ping; they read the server's request list
 * to see what was sent and in which order.
 */
#include "net/version_check.h"

#include <gtest/gtest.h>

#include "app/activity_log.h"
#include "core/app_core.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "net/http.h"
#include "support/https_test_server.h"
#include "support/recording_host.h"

namespace trevana {
namespace {

using nlohmann::json;
using test::HttpsTestServer;
using test::ScopedEnv;
using test::TempDir;
using namespace std::chrono_literals;

constexpr const char* VERSION_PATH = "/latest/trevana/linux/current_version.txt";

class VersionCheck : public ::testing::Test {
 protected:
  // Before the window exists: no debug view, lines reach the console only.
  VersionCheck() { host_.debug_view = false; }

  // The vendor address is set just for the duration of the call, so one test can try several
  // servers. offline is an output: the tests pass false and find true after a failure.
  std::string check(const std::string& base_url, bool& offline,
                    std::chrono::milliseconds timeout = VERSION_CHECK_TIMEOUT) {
    ScopedEnv vendor("TREVANA_VENDOR_BASE_URL", base_url);
    return get_latest_version(offline, logs_, timeout);
  }

  ScopedEnv trust_{CA_BUNDLE_ENV, test::test_certificates().ca_pem.string()};
  test::RecordingHost host_;
  // Declaration order matters: ui_ takes the address of host_, and logs_ takes both, so host_ must
  // be built first and logs_ last.
  UiTaskQueue ui_{&host_};
  ActivityLog logs_{ui_, host_};
};

TEST_F(VersionCheck, ReturnsTheServersTextWithoutSurroundingBlanks) {
  HttpsTestServer server(json{{VERSION_PATH, {{"body", "1.2.10 \r\n\t\n"}}}});
  bool offline = false;
  EXPECT_EQ(check(server.url(), offline), "1.2.10");
  EXPECT_FALSE(offline);
  // A successful check logs nothing; the offline notice is the one line a failure adds.
  EXPECT_TRUE(host_.console_snapshot().empty());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
}

TEST_F(VersionCheck, AnyFailureSwitchesToOfflineModeWithTheReason) {
  TempDir files;
  test::write_file(files / "latin1.txt", "1.0\xe9\n");  // not UTF-8
  HttpsTestServer server(json{
      {"/busy" + std::string(VERSION_PATH), {{"status", 503}}},
      {"/hang" + std::string(VERSION_PATH), {{"hang", true}}},
      {"/bytes" + std::string(VERSION_PATH), {{"body_file", (files / "latin1.txt").string()}}}});
  struct Case {
    std::string base_url;
    std::string reason_prefix;
  };
  // VERSION_PATH is appended to the base address, so /busy becomes
  // /busy/latest/trevana/linux/current_version.txt; /missing has no route and gets a 404. The last
  // case shows that an answer with status 200 still fails when its text cannot be read.
  const Case cases[] = {
      {server.url("/busy"), "Server error 503"},
      {server.url("/missing"), "HTTP error 404"},
      {"https://127.0.0.1:" + std::to_string(test::unused_local_port()), "Network error: "},
      {server.url("/hang"), "Network error: "},
      {server.url("/bytes"), "the version text is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base_url);
    // Lines left from the previous case would break the count of one below.
    host_.console_lines.clear();
    bool offline = false;
    EXPECT_EQ(check(c.base_url, offline, 500ms), "Unavailable (offline)");
    EXPECT_TRUE(offline);
    const auto lines = host_.console_snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(starts_with(lines[0], "🌐 Offline mode enabled: " + c.reason_prefix)) << lines[0];
  }
}

// Start-up order of the window program: the version check first, the foreground ping (installed
// version) only when online; the command-line front end and tests make no request at all.
class StartupNetwork : public ::testing::Test {
 protected:
  StartupNetwork() {
    // A script that just exits with 0 takes the place of ffprobe; it needs the permissions set
    // below to be runnable.
    test::write_file(install_ / "ffprobe", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(install_ / "ffprobe", std::filesystem::perms::owner_all);
    test::write_file(install_ / "current_version.txt", "3.4.5\n");
  }

  TempDir install_;
  TempDir config_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().string()};
  ScopedEnv trust_{CA_BUNDLE_ENV, test::test_certificates().ca_pem.string()};
  test::RecordingHost host_;
};

TEST_F(StartupNetwork, OnlineChecksTheVersionThenPingsWithTheInstalledVersion) {
  HttpsTestServer server(
      json{{VERSION_PATH, {{"body", "4.0.0\n"}}}, {"/api/log_usage.php", {{"body", "ok"}}}});
  ScopedEnv vendor("TREVANA_VENDOR_BASE_URL", server.url());
  AppCore core(host_, {install_.path(), /*contact_vendor=*/true});
  EXPECT_FALSE(core.offline);
  EXPECT_EQ(core.latest_version, "4.0.0");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], VERSION_PATH);
  EXPECT_EQ(requests[1]["path"], "/api/log_usage.php");
  // The ping carries 3.4.5 from the install folder, not the server's 4.0.0, and without the file's
  // line break.
  EXPECT_EQ(json::parse(requests[1]["body"].get<std::string>())["version"], "3.4.5");
}

TEST_F(StartupNetwork, OfflineStartCompletesWithoutThePing) {
  HttpsTestServer server(
      json{{VERSION_PATH, {{"status", 503}}}, {"/api/log_usage.php", {{"body", "ok"}}}});
  ScopedEnv vendor("TREVANA_VENDOR_BASE_URL", server.url());
  AppCore core(host_, {install_.path(), /*contact_vendor=*/true});
  EXPECT_TRUE(core.offline);
  EXPECT_EQ(core.latest_version, "Unavailable (offline)");
  const auto requests = server.requests();
  // The ping route is served and would answer, so a single request means that AppCore skipped the
  // ping.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], VERSION_PATH);
  const auto console = host_.console_snapshot();
  // Searched for and not compared by position, so other start-up lines do not matter.
  EXPECT_NE(std::find(console.begin(), console.end(), "🌐 Offline mode enabled: Server error 503"),
            console.end());
}

TEST_F(StartupNetwork, WithoutVendorContactNothingIsSent) {
  HttpsTestServer server(
      json{{VERSION_PATH, {{"body", "4.0.0\n"}}}, {"/api/log_usage.php", {{"body", "ok"}}}});
  ScopedEnv vendor("TREVANA_VENDOR_BASE_URL", server.url());
  // contact_vendor is left out and is off by default. The state then matches that of a failed
  // check, but without a request.
  AppCore core(host_, {install_.path()});
  EXPECT_TRUE(core.offline);
  EXPECT_EQ(core.latest_version, "Unavailable (offline)");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(config_ / "qor_encoder" / "uuid.txt"));
}

}  // namespace
}  // namespace trevana
