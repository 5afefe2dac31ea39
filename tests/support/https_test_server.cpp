/*
 * Supplies network tests with a local HTTPS server and what surrounds it. Certificates are made
 * once with openssl and shared by the servers of the test program. Each server is a Python child
 * process that gets its routes in a file, reports its port on its first output line and logs
 * requests to a file that requests() reads back. Environment overrides, a port that refuses
 * connections and zip archives with given members complete the set.
 */
#include "support/https_test_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/text_util.h"

namespace trevana::test {

namespace {

// A failure is recorded without ending the test, so callers that ignore the result carry on with
// the next step.
bool run_tool(const std::vector<std::string>& argv) {
  RunOptions options;
  options.timeout = std::chrono::seconds(60);
  const ProcessResult r = run_process(argv, options);
  if (!r.ok()) {
    std::string command;
    for (const auto& a : argv) command += a + " ";
    ADD_FAILURE() << "failed (" << r.exit_code << "): " << command << "\n"
                  << r.start_error << r.output;
  }
  return r.ok();
}

// A self-signed authority in `dir` as name.pem / name.key.
void make_authority(const fs::path& dir, const std::string& name, const std::string& common_name) {
  const fs::path config = dir / (name + ".cnf");
  write_file(config,
             "[req]\ndistinguished_name = dn\nprompt = no\n"
             "[dn]\nCN = " +
                 common_name +
                 "\n"
                 "[v3_ca]\nbasicConstraints = critical,CA:TRUE\n"
                 "keyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n");
  // The v3_ca section must be named here for the certificate to carry CA:TRUE. With -nodes the key
  // is written unencrypted, so later steps need no passphrase.
  run_tool({"openssl", "req", "-x509", "-config", config.string(), "-extensions", "v3_ca",
            "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
            (dir / (name + ".key")).string(), "-out", (dir / (name + ".pem")).string(), "-days",
            "3"});
}

}  // namespace

const TestCertificates& test_certificates() {
  // Static like the certificates, so the files behind the returned paths last until the program
  // ends.
  static TempDir dir("trevana_test_ca");
  static const TestCertificates certificates = [] {
    const fs::path d = dir.path();
    make_authority(d, "ca", "Trevana Test Authority");
    make_authority(d, "other_ca", "Some Other Authority");
    write_file(d / "server.cnf",
               "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = 127.0.0.1\n");
    // The extensions go in when the request is signed, not into the request itself. Both the
    // address and localhost are listed because clients match the host they connect to against
    // these names.
    write_file(d / "server_ext.cnf",
               "[v3_server]\nsubjectAltName = IP:127.0.0.1,DNS:localhost\n"
               "basicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
               "extendedKeyUsage = serverAuth\nauthorityKeyIdentifier = keyid\n");
    run_tool({"openssl", "req", "-new", "-config", (d / "server.cnf").string(), "-newkey", "ec",
              "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              (d / "server.key").string(), "-out", (d / "server.csr").string()});
    // Signing needs the authority's certificate and key as well as the request, so it comes after
    // those steps.
    run_tool({"openssl", "x509", "-req", "-in", (d / "server.csr").string(), "-CA",
              (d / "ca.pem").string(), "-CAkey", (d / "ca.key").string(), "-set_serial", "2",
              "-days", "3", "-extfile", (d / "server_ext.cnf").string(), "-extensions", "v3_server",
              "-out", (d / "server.pem").string()});
    return TestCertificates{d / "ca.pem", d / "other_ca.pem", d / "server.pem", d / "server.key"};
  }();
  return certificates;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before the change, since the pointer from getenv may not survive
  // setenv. An empty string counts as a value: the variable is then set but empty, unlike with
  // nullopt.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

// A variable that did not exist before is removed again, not left empty. Nested scopes unwind
// correctly because the inner one is destroyed first.
ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

HttpsTestServer::HttpsTestServer(const nlohmann::json& routes, std::chrono::seconds lifetime) {
  const TestCertificates& certs = test_certificates();
  write_file(dir_ / "routes.json", routes.dump());
  ProcessOptions options;
  // Error output is kept apart so that it cannot get in front of the port line read below.
  options.stderr_mode = StderrMode::Separate;
  try {
    process_ = ChildProcess::start(
        {"python3", (tools_dir() / "https_test_server.py").string(), "--cert",
         certs.server_pem.string(), "--key", certs.server_key.string(), "--routes",
         (dir_ / "routes.json").string(), "--log", (dir_ / "requests.jsonl").string(), "--lifetime",
         std::to_string(lifetime.count())},
        options);
  } catch (const ProcessStartError& e) {
    ADD_FAILURE() << "cannot start the test server: " << e.what();
    return;
  }
  // Waiting for this line also makes sure the server is up before the constructor returns. "PORT
  // 40123" gives port 40123, the text after the five leading characters.
  const auto first = process_->read_line_for(std::chrono::seconds(20));
  if (first.status != ChildProcess::ReadStatus::Line || !starts_with(first.line, "PORT ")) {
    // The child is ended and reaped first, so its error text is complete when it goes into the
    // failure message.
    process_->kill();
    process_->wait();
    ADD_FAILURE() << "the test server did not start: " << first.line << process_->stderr_text();
    return;
  }
  port_ = std::stoi(first.line.substr(5));
}

HttpsTestServer::~HttpsTestServer() {
  // Null when the process could not be started. Otherwise the child is gone before dir_, which
  // holds its routes and log, is removed.
  if (!process_) return;
  process_->kill();
  process_->wait();
}

std::string HttpsTestServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// The log is read from the start on each call, so a later call returns the earlier entries too;
// without a log file the list is empty.
std::vector<nlohmann::json> HttpsTestServer::requests() const {
  std::vector<nlohmann::json> entries;
  std::ifstream in(dir_ / "requests.jsonl");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) entries.push_back(nlohmann::json::parse(line));
  return entries;
}

int unused_local_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname then reports.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  int port = 9;  // discard: normally closed
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);  // bound but never listening: nothing accepts on it now
  return port;
}

void make_test_zip(const fs::path& out, const nlohmann::json& members) {
  // The member list goes through a file: it may be larger than one command-line argument may be.
  fs::path list = out;
  // For "a.zip" the list is "a.zip.members.json", next to the archive, and it is removed once the
  // script has run.
  list += ".members.json";
  write_file(list, members.dump());
  run_tool({"python3", (tools_dir() / "make_test_zip.py").string(), out.string(), list.string()});
  std::error_code ec;
  fs::remove(list, ec);
}

}  // namespace trevana::test
