/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, piece by piece with a Sha256 object or
 * in one step with sha256_hex, and compares digests as text. The constructor starts the digest,
 * update may then run repeatedly, and hex_digest finishes it.
 */
#include "net/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "app/text_util.h"

namespace trevana {

struct Sha256::Context {
  EVP_MD_CTX* ctx = nullptr;
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->ctx = EVP_MD_CTX_new();
  if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

// Defined here because unique_ptr needs the complete Context type to delete it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1)
    throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->ctx, digest, &length) != 1)
    throw std::runtime_error("SHA-256 failed");
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xA7 gives "a", then "7".
    text += HEX[digest[i] >> 4];
    text += HEX[digest[i] & 0x0F];
  }
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.hex_digest();
}

bool sha256_matches(std::string_view expected, std::string_view actual_hex) {
  return to_lower_ascii(trim(expected)) == to_lower_ascii(actual_hex);
}

}  // namespace trevana
