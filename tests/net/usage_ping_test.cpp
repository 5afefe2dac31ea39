/*
 * Checks the usage report: a random identifier kept in uuid.txt, a JSON body of four keys, and a
 * POST to the vendor server. The identifier tests call get_or_create_uuid on temporary folders,
 * while the UsagePingServer tests run ping_usage whole, with XDG_CONFIG_HOME and the vendor
 * address redirected to a temporary folder and a local server. Both must be set before ping_usage
 * is called, or it would work with the user's own folder and the built-in address.
 */
#include "net/usage_ping.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "net/http.h"
#include "support/https_test_server.h"

namespace trevana {
namespace {

using nlohmann::json;
using test::HttpsTestServer;
using test::ScopedEnv;
using test::TempDir;
using namespace std::chrono_literals;

// The fixed 4 marks the UUID version and the 8, 9, a or b its variant. regex_match covers the
// whole string, so a trailing line break fails.
bool is_canonical_uuid4(const std::string& text) {
  static const std::regex pattern(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, pattern);
}

TEST(UsagePing, NewIdentifiersAreRandomVersion4Uuids) {
  // The set drops duplicates, so 200 entries at the end mean that no identifier came twice.
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid4();
    EXPECT_TRUE(is_canonical_uuid4(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(UsagePing, IdentifierIsCreatedOnceAndKept) {
  TempDir config;
  const std::string first = get_or_create_uuid(config.path());
  EXPECT_TRUE(is_canonical_uuid4(first)) << first;
  EXPECT_EQ(test::read_file(config / "uuid.txt"), first);  // no line break
  EXPECT_EQ(get_or_create_uuid(config.path()), first);
}

TEST(UsagePing, ExistingFileIsReadAsItIsOrReplacedWhenUnreadable) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> expected;  // nullopt: a new identifier replaces the content
  };
  // Readable content is returned without its outer blanks but stays byte for byte on disk; content
  // that is not UTF-8 is replaced by a new identifier.
  const Case cases[] = {
      {"blanks around", "  \tsome-id \r\n", "some-id"},
      {"empty file", "", ""},
      {"not UTF-8", "\xff\xfe\x80id", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir config;
    test::write_file(config / "uuid.txt", c.content);
    const std::string id = get_or_create_uuid(config.path());
    if (c.expected) {
      EXPECT_EQ(id, *c.expected);
      EXPECT_EQ(test::read_file(config / "uuid.txt"), c.content) << "rewritten";
    } else {
      EXPECT_TRUE(is_canonical_uuid4(id)) << id;
      EXPECT_EQ(test::read_file(config / "uuid.txt"), id);
    }
  }
}

TEST(UsagePing, UnwritableFolderGivesAFreshIdentifierEveryTime) {
  TempDir config;
  const auto missing = config / "no" / "such" / "folder";
  // With nowhere to store it, the call still returns a valid identifier, but the second call
  // cannot find the first one again.
  const std::string a = get_or_create_uuid(missing);
  const std::string b = get_or_create_uuid(missing);
  EXPECT_TRUE(is_canonical_uuid4(a));
  EXPECT_NE(a, b);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(UsagePing, BodyHasTheFourKeysInOrderWithTheSystemsOwnName) {
  EXPECT_EQ(usage_ping_body("u-1", "Trevana", "1.1.6", OsKind::Linux),
            R"({"uuid":"u-1","app_name":"Trevana","version":"1.1.6","platform":"Linux"})");
  EXPECT_EQ(usage_ping_platform(OsKind::Windows), "Windows");
  EXPECT_EQ(usage_ping_platform(OsKind::Mac), "Darwin");
}

class UsagePingServer : public ::testing::Test {
 protected:
  TempDir config_;
  // config_ has to be declared before this member, whose value takes its path. ping_usage keeps
  // its identifier under qor_encoder in this folder.
  ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().string()};
  ScopedEnv trust_{CA_BUNDLE_ENV, test::test_certificates().ca_pem.string()};
};

TEST_F(UsagePingServer, PostsTheReportWithThePersistentIdentifier) {
  HttpsTestServer server(json{{"/api/log_usage.php", {{"body", "logged"}}}});
  ScopedEnv vendor("TREVANA_VENDOR_BASE_URL", server.url());
  ping_usage("Trevana", "2.0.0");
  ping_usage("Trevana", "Unknown");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string id = test::read_file(config_ / "qor_encoder" / "uuid.txt");
  EXPECT_TRUE(is_canonical_uuid4(id));
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/api/log_usage.php");
  EXPECT_EQ(requests[0]["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], HTTP_USER_AGENT);
  // ordered_json keeps the keys in the order they were sent, so the two dumps compare order as
  // well as values; json would sort them.
  const auto body = nlohmann::ordered_json::parse(requests[0]["body"].get<std::string>());
  EXPECT_EQ(
      body.dump(),
      nlohmann::ordered_json(
          {{"uuid", id}, {"app_name", "Trevana"}, {"version", "2.0.0"}, {"platform", "Linux"}})
          .dump());
  EXPECT_EQ(json::parse(requests[1]["body"].get<std::string>())["uuid"], id);
  EXPECT_EQ(json::parse(requests[1]["body"].get<std::string>())["version"], "Unknown");
}

TEST_F(UsagePingServer, OfflineSendsNothingAndTouchesNoFile) {
  HttpsTestServer server(json{{"/api/log_usage.php", {{"body", "logged"}}}});
  ScopedEnv vendor("TREVANA_VENDOR_BASE_URL", server.url());
  ping_usage("Trevana", "2.0.0", /*offline=*/true);
  EXPECT_TRUE(server.requests().empty());
  // Offline is decided before the identifier is created, not just before the request.
  EXPECT_FALSE(std::filesystem::exists(config_ / "qor_encoder" / "uuid.txt"));
}

TEST_F(UsagePingServer, FailuresAreSilent) {
  HttpsTestServer server(json{{"/api/log_usage.php", {{"status", 503}}}});
  {
    // Three kinds of failure in turn: an error status, a port nobody listens on and a text that is
    // no address.
    ScopedEnv vendor("TREVANA_VENDOR_BASE_URL", server.url());
    EXPECT_NO_THROW(ping_usage("Trevana", "1.0"));
  }
  {
    ScopedEnv vendor("TREVANA_VENDOR_BASE_URL",
                     "https://127.0.0.1:" + std::to_string(test::unused_local_port()));
    EXPECT_NO_THROW(ping_usage("Trevana", "1.0"));
  }
  {
    ScopedEnv vendor("TREVANA_VENDOR_BASE_URL", "not an address");
    EXPECT_NO_THROW(ping_usage("Trevana", "1.0"));
  }
}

}  // namespace
}  // namespace trevana
