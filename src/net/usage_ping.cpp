/*
 * Builds a small JSON report with a persistent identifier and posts it to the vendor's server.
 * start_background_usage_ping runs ping_usage on a detached thread; that call gets or creates the
 * identifier, builds the body and sends it through safe_urlopen. The outcome is not handed back to
 * the caller.
 */
#include "net/usage_ping.h"

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "app/runtime_layout.h"
#include "app/text_util.h"
#include "net/http.h"
#include "net/vendor_service.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

// An empty result makes get_or_create_uuid write a new identifier over the file, whereas a blank
// file counts as read and gives "".
std::optional<std::string> read_identifier(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad() || !is_well_formed_utf8(text.str())) return std::nullopt;
  return std::string(trim(text.str()));
}

}  // namespace

std::string new_uuid4() {
  std::random_device source;
  std::array<unsigned char, 16> bytes{};
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const unsigned int word = source();
    // Each draw fills four bytes, lowest first: 0x11223344 becomes 44 33 22 11.
    for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
  }
  // Keeps the low half and fixes the high one: 0xB7 becomes 0x47, so the third group starts with
  // 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Fixes the top two bits, so the fourth group starts with 8, 9, a or b.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += HEX[bytes[i] >> 4];
    text += HEX[bytes[i] & 0x0F];
  }
  return text;
}

std::string get_or_create_uuid(const fs::path& config_dir) {
  const fs::path file = config_dir / "uuid.txt";
  if (auto existing = read_identifier(file)) return *existing;
  std::string identifier = new_uuid4();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << identifier;  // a failed write leaves this run with a fresh identifier, nothing more
  return identifier;
}

std::string get_or_create_uuid() {
  fs::path config_dir;
  try {
    config_dir = get_config_dir();
  } catch (const std::exception&) {
    return new_uuid4();
  }
  return get_or_create_uuid(config_dir);
}

std::string_view usage_ping_platform(OsKind os) {
  return os_system_name(os);
}

std::string usage_ping_body(std::string_view uuid, std::string_view app_name,
                            std::string_view version, OsKind os) {
  nlohmann::ordered_json body;
  body["uuid"] = std::string(uuid);
  body["app_name"] = std::string(app_name);
  body["version"] = std::string(version);
  body["platform"] = std::string(usage_ping_platform(os));
  // An indent of -1 keeps the JSON on one line. The replace handler substitutes invalid UTF-8,
  // where the default one would throw.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void ping_usage(std::string_view app_name, std::string_view version, bool offline,
                std::chrono::milliseconds timeout) {
  if (offline) return;
  try {
    HttpRequest request;
    request.url = usage_ping_url();
    request.method = "POST";
    request.add_header("Content-Type", "application/json");
    request.body = usage_ping_body(get_or_create_uuid(), app_name, version);
    request.max_body_bytes = 64 * 1024;  // the reply is not read
    safe_urlopen(std::move(request), timeout);
  } catch (...) {
    // Silent by design: the ping must never disturb start-up.
  }
}

void start_background_usage_ping(std::string_view app_name, std::string_view version) {
  // The strings are copied because the caller's views may be gone before the thread reads them. An
  // exception leaving a thread function would end the program, so ping_usage must go on catching
  // everything.
  std::thread([name = std::string(app_name), ver = std::string(version)] {
    ping_usage(name, ver);
  }).detach();
}

}  // namespace trevana
