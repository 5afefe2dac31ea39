// SHA-256 of a byte stream (OpenSSL's libcrypto), for checking downloads against a known digest.
// One object per stream; not shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace trevana {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal characters. Ends the stream: call once.
  std::string hex_digest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

std::string sha256_hex(std::string_view bytes);

// True when `expected` names the same digest as `actual_hex` (case and surrounding blanks of
// `expected` do not matter).
bool sha256_matches(std::string_view expected, std::string_view actual_hex);

}  // namespace trevana
