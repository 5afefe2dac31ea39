// A real HTTPS server on 127.0.0.1 for network tests (tests/tools/https_test_server.py), with a
// test certificate authority made by the openssl command line. The program under test trusts that
// authority through TREVANA_CA_BUNDLE, the documented way.
//
// The server answers from a table of routes (see the script for the route keys), records every
// request, and ends by itself after its lifetime even if a test never stops it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/process.h"
#include "support/test_env.h"

namespace trevana::test {

// Made once per test program.
struct TestCertificates {
  fs::path ca_pem;        // the test authority
  fs::path other_ca_pem;  // an authority that signed nothing the server presents
  fs::path server_pem;    // for 127.0.0.1 and localhost, signed by the test authority
  fs::path server_key;
};
const TestCertificates& test_certificates();

// Sets (or, with nullopt, removes) an environment variable for the scope; restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class HttpsTestServer {
 public:
  // Starts the server; fails the test (and leaves port() 0) when it cannot.
  explicit HttpsTestServer(const nlohmann::json& routes,
                           std::chrono::seconds lifetime = std::chrono::seconds(120));
  ~HttpsTestServer();

  int port() const { return port_; }
  // "https://127.0.0.1:{port}" + path
  std::string url(std::string_view path = "") const;
  // The requests received so far, oldest first: {"method", "path", "headers", "body"}.
  std::vector<nlohmann::json> requests() const;

 private:
  TempDir dir_{"trevana_https"};
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

// A port on 127.0.0.1 on which nothing listens, so connecting is refused.
int unused_local_port();

// Writes a zip archive with members exactly as named (tests/tools/make_test_zip.py):
// [{"name", "data"} | {"name", "symlink"} | {"name", "dir": true}].
void make_test_zip(const fs::path& out, const nlohmann::json& members);

}  // namespace trevana::test
