/*
 * Runs the https client against a local HTTPS test server whose routes are given as JSON: a path
 * with its status, headers, body, or a fault such as hanging or cutting the connection. A test
 * builds the server, calls safe_urlopen or safe_urlopen_stream, then checks the response, the
 * error text and the requests the server recorded. The fixture makes the client trust the test
 * authority for the length of a test. Refused or failed requests surface as ServerUnavailable,
 * read through failure_of, and streams that break after opening as HttpTransferError.
 */
#include "net/http.h"

#include <gtest/gtest.h>

#include <string>

#include "app/text_util.h"
#include "support/https_test_server.h"

namespace trevana {
namespace {

using nlohmann::json;
using test::HttpsTestServer;
using test::ScopedEnv;
using namespace std::chrono_literals;

class HttpTest : public ::testing::Test {
 protected:
  // Set before the test body runs, so requests made there already see the test authority. The
  // certificate test lays other values over it in inner blocks.
  ScopedEnv trust_{CA_BUNDLE_ENV, test::test_certificates().ca_pem.string()};
};

// Turns an expected exception into its text for direct comparison. The marker returned when
// nothing was thrown makes an exact comparison fail readably; an exception of another type passes
// through and fails the test.
std::string failure_of(const std::function<void()>& request) {
  try {
    request();
  } catch (const ServerUnavailable& e) {
    return e.what();
  }
  return "(no ServerUnavailable)";
}

TEST_F(HttpTest, ReadsTheBodyAndSendsTheDefaultHeaders) {
  HttpsTestServer server(
      {{"/version.txt", {{"body", "1.2.3  \n\t\n"}}},
       {"/moved", {{"status", 302}, {"headers", {{"Location", "/version.txt"}}}}}});
  const HttpResponse response = safe_urlopen(server.url("/version.txt"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "1.2.3  \n\t\n");
  // 5 characters, 2 spaces, then line feed, tab, line feed: 10 bytes, so trailing blanks are
  // delivered as sent, not trimmed.
  EXPECT_EQ(response.content_length, 10);

  // A redirect to another https address is followed.
  EXPECT_EQ(safe_urlopen(server.url("/moved")).body, "1.2.3  \n\t\n");

  // A caller's own header of the same name (any case) is kept instead of the default.
  HttpRequest request;
  request.url = server.url("/version.txt");
  request.add_header("accept", "text/plain");
  safe_urlopen(request);

  const auto requests = server.requests();
  // Three calls make four requests, because the redirect adds one: index 1 is /moved, 2 is its
  // target and 3 is the request with its own accept header.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Trevana/1.1.6");
  EXPECT_EQ(requests[0]["headers"]["Accept"], "*/*");
  EXPECT_EQ(requests[3]["headers"]["accept"], "text/plain");
  EXPECT_FALSE(requests[3]["headers"].contains("Accept"));
  EXPECT_EQ(requests[3]["headers"]["User-Agent"], "Trevana/1.1.6");
}

TEST_F(HttpTest, FailuresBecomeServerUnavailableWithTheirTexts) {
  HttpsTestServer server(json{{"/busy", {{"status", 503}, {"body", "try later"}}},
                              {"/gateway", {{"status", 502}}},
                              {"/gone", {{"status", 404}}},
                              {"/forbidden", {{"status", 403}, {"body", "no"}}},
                              {"/hang", {{"hang", true}}}});
  struct Case {
    std::string url;
    std::string expected;  // exact text, or a prefix when it ends in "…"
  };
  // The 5xx codes read as server errors and the 4xx codes as HTTP errors, and the bodies sent with
  // them stay out of the text. Network errors end in detail that is not fixed here, so just their
  // prefix is compared.
  const Case cases[] = {
      {server.url("/busy"), "Server error 503"},
      {server.url("/gateway"), "Server error 502"},
      {server.url("/gone"), "HTTP error 404"},
      {server.url("/forbidden"), "HTTP error 403"},
      {"https://127.0.0.1:" + std::to_string(test::unused_local_port()) + "/x", "Network error: …"},
      {server.url("/hang"), "Network error: …"},
      {"http://127.0.0.1:" + std::to_string(server.port()) + "/busy",
       "Only https addresses are allowed: …"},
      {"https://", "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string text = failure_of([&] { safe_urlopen(c.url, 400ms); });
    if (ends_with(c.expected, "…")) {
      // The ellipsis takes three bytes in UTF-8, so its length comes from size() and not from
      // counting one character.
      const std::string prefix = c.expected.substr(0, c.expected.size() - std::string("…").size());
      EXPECT_TRUE(starts_with(text, prefix)) << text;
      EXPECT_GT(text.size(), prefix.size()) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
  // The unanswered request ran into the injected time-out, not a refusal.
  EXPECT_TRUE(contains(
      to_lower_ascii(failure_of([&] { safe_urlopen(server.url("/hang"), 300ms); })), "timed out"));
}

// A server that sends more than a request can use, or drips bytes so slowly that a download
// would never end, is cut off.
TEST_F(HttpTest, OversizedBodiesAndDrippingStreamsAreCutOff) {
  test::TempDir dir;
  // 3 MiB has to stay above DEFAULT_MAX_HTTP_BODY; raising that limit past it would let the
  // request succeed and break the check below.
  test::write_file(dir / "big.bin", std::string(3 * 1024 * 1024, 'x'));
  HttpsTestServer server(json{
      {"/big", {{"body_file", (dir / "big.bin").string()}}},
      {"/small", {{"body", "1.2.3"}}},
      {"/drip", {{"body", std::string(400, 'y')}, {"chunk_size", 1}, {"chunk_delay_ms", 500}}}});

  EXPECT_EQ(failure_of([&] { safe_urlopen(server.url("/big"), 10s); }),
            "Response too large: more than " + std::to_string(DEFAULT_MAX_HTTP_BODY) + " bytes");
  HttpRequest capped;
  capped.url = server.url("/small");
  // The body is 5 bytes, so a limit of 4 refuses it and a limit of 5 accepts it: the limit is
  // inclusive.
  capped.max_body_bytes = 4;
  EXPECT_EQ(failure_of([&] { safe_urlopen(capped, 10s); }),
            "Response too large: more than 4 bytes");
  capped.max_body_bytes = 5;
  EXPECT_EQ(safe_urlopen(capped, 10s).body, "1.2.3");

  // Two bytes a second: alive, but far below any usable rate. The stall limit (the 2 s time-out)
  // ends it long before the 400 bytes would have arrived.
  HttpRequest drip;
  drip.url = server.url("/drip");
  std::string received;
  // One byte every 500 ms makes 400 bytes take 200 s. Bytes keep arriving within 2 s of each
  // other, so a limit on silence alone would not fire. The null first callback shows that an open
  // handler is optional.
  EXPECT_THROW(safe_urlopen_stream(drip, 2s, {nullptr, [&](std::string_view c) { received += c; }}),
               HttpTransferError);
  EXPECT_LT(received.size(), 400u);
}

TEST_F(HttpTest, RedirectToPlainHttpIsRefused) {
  HttpsTestServer target(json{{"/version.txt", {{"body", "9.9.9"}}}});
  const std::string plain = "http://127.0.0.1:" + std::to_string(target.port()) + "/version.txt";
  HttpsTestServer server(
      json{{"/downgrade", {{"status", 301}, {"headers", {{"Location", plain}}}}}});
  const std::string text = failure_of([&] { safe_urlopen(server.url("/downgrade")); });
  EXPECT_EQ(text, "Refused redirect to a non-https address: " + plain);
  EXPECT_TRUE(target.requests().empty()) << "the plain address was contacted";
}

TEST_F(HttpTest, CertificatesOutsideTheTrustedAuthorityAreRefused) {
  HttpsTestServer server(json{{"/version.txt", {{"body", "1.0"}}}});
  {
    // The server's certificate is valid, but not signed by the authority trusted now.
    ScopedEnv other(CA_BUNDLE_ENV, test::test_certificates().other_ca_pem.string());
    const std::string text = failure_of([&] { safe_urlopen(server.url("/version.txt")); });
    EXPECT_TRUE(starts_with(text, "Network error: ")) << text;
  }
  {
    // Without the bundle the system's authorities apply, and they never signed the test server.
    ScopedEnv none(CA_BUNDLE_ENV, std::nullopt);
    const std::string text = failure_of([&] { safe_urlopen(server.url("/version.txt")); });
    EXPECT_TRUE(starts_with(text, "Network error: ")) << text;
  }
  // Verification fails during the TLS handshake, before a request is sent, so the server has
  // nothing to record.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, PostsTheBodyWithTheCallersHeaders) {
  HttpsTestServer server(json{{"/api/log_usage.php", {{"body", "ok"}}}});
  HttpRequest request;
  request.url = server.url("/api/log_usage.php");
  request.method = "POST";
  request.body = R"({"a": 1})";
  request.add_header("Content-Type", "application/json");
  EXPECT_EQ(safe_urlopen(request, 2s).body, "ok");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["body"], R"({"a": 1})");
  EXPECT_EQ(requests[0]["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Trevana/1.1.6");
}

TEST_F(HttpTest, StreamDeliversChunksAfterOpeningAndSeparatesBrokenTransfers) {
  std::string big(300 * 1024, 'x');
  // A letter every 97 bytes (a at 0, t at 97, m at 194) breaks up the run of x, so chunks
  // delivered in the wrong order can show in the comparison.
  for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
  test::TempDir dir;
  test::write_file(dir / "big.bin", big);
  HttpsTestServer server(
      {{"/big.bin", {{"body_file", (dir / "big.bin").string()}}},
       {"/empty", {{"body", ""}}},
       {"/cut", {{"body_file", (dir / "big.bin").string()}, {"cut_after", 70000}}},
       {"/missing", {{"status", 404}, {"body", "error page"}}}});
  struct Received {
    int opens = 0;
    std::optional<long long> length;
    std::string body;
  };
  auto stream = [&](const std::string& path, Received& got) {
    HttpRequest request;
    request.url = server.url(path);
    safe_urlopen_stream(request, 5s,
                        {[&](const HttpResponseHead& head) {
                           // The body is still empty when the head arrives, which proves that
                           // opening comes before the first chunk.
                           EXPECT_TRUE(got.body.empty()) << "opened after data";
                           ++got.opens;
                           got.length = head.content_length;
                         },
                         [&](std::string_view chunk) { got.body.append(chunk); }});
  };

  Received full;
  stream("/big.bin", full);
  EXPECT_EQ(full.opens, 1);
  EXPECT_EQ(full.length, static_cast<long long>(big.size()));
  EXPECT_EQ(full.body, big);

  Received empty;
  stream("/empty", empty);
  EXPECT_EQ(empty.opens, 1);
  EXPECT_EQ(empty.length, 0);

  Received missing;
  EXPECT_EQ(failure_of([&] { stream("/missing", missing); }), "HTTP error 404");
  // An error status fails before the receiver is opened, so a caller that creates its output in
  // the open callback creates none.
  EXPECT_EQ(missing.opens, 0);
  EXPECT_TRUE(missing.body.empty()) << "the error page reached the receiver";

  Received cut;
  // The status was good and the receiver was opened, so this failure has a different type from the
  // 404 above. Part of the body may already have been delivered, at most 70000 of 307200 bytes.
  EXPECT_THROW(stream("/cut", cut), HttpTransferError);
  EXPECT_EQ(cut.opens, 1);
  EXPECT_LE(cut.body.size(), 70000u);

  // A receiver's own error stops the transfer and reaches the caller unchanged.
  HttpRequest request;
  request.url = server.url("/big.bin");
  EXPECT_THROW(
      safe_urlopen_stream(
          request, 5s, {nullptr, [](std::string_view) { throw std::length_error("disk full"); }}),
      std::length_error);
}

}  // namespace
}  // namespace trevana
