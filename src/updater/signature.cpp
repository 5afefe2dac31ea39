/*
 * Checks a package file against a minisign signature and reads the fields of its trusted comment.
 * Verification runs from the text to the file: the key and the signature lines are decoded, the
 * algorithm and key id compared, then the package signature is verified, and last the global
 * signature over the trusted comment. Each failed step throws, so a returned comment has passed
 * both signatures. Parsing that comment into fields is a separate call which verifies nothing, so
 * it belongs after verification.
 */
#include "updater/signature.h"

#include <sodium.h>

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <vector>

#include "updater/errors.h"
#include "updater/text.h"

namespace updater {

namespace {

constexpr size_t KEY_ID_BYTES = 8;

// The id only selects and reports the key; the verification itself uses the 32 key bytes.
struct PublicKey {
  std::array<unsigned char, KEY_ID_BYTES> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

void ensure_sodium() {
  // sodium_init returns 1 when the library is already initialised, so repeated calls are fine and
  // only a negative result is a failure.
  if (sodium_init() < 0) throw SignatureError("The signature library could not be started");
}

// Decodes strictly: blanks inside the text or characters left over are errors, and an error gives
// an empty vector. Callers notice it through their size check. Decoded data is shorter than its
// base64 form, so a buffer of the text's size suffices.
std::vector<unsigned char> from_base64(std::string_view text) {
  std::vector<unsigned char> out(text.size());
  size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(length);
  return out;
}

// A final line break yields one more, empty line: "a\n" gives "a" and "". Callers that count lines
// must allow for it.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Accepts a bare key as well as the text of a key file, since comment and empty lines are passed
// over.
PublicKey parse_public_key(std::string_view text) {
  // The key line is the last non-empty line that is not a comment.
  std::string key_line;
  for (const std::string& line : lines_of(text)) {
    const std::string trimmed = strip(line);
    if (!trimmed.empty() && trimmed.rfind("untrusted comment:", 0) != 0) key_line = trimmed;
  }
  const std::vector<unsigned char> raw = from_base64(key_line);
  PublicKey key;
  // The size must be 2 + 8 + 32 = 42 bytes. It is tested first, so the algorithm letters are not
  // read from an empty vector after failed decoding.
  if (raw.size() != 2 + key.id.size() + key.key.size() || raw[0] != 'E' || raw[1] != 'd')
    throw SignatureError("The configured update signing key is not a minisign public key");
  std::memcpy(key.id.data(), raw.data() + 2, key.id.size());
  std::memcpy(key.key.data(), raw.data() + 2 + key.id.size(), key.key.size());
  return key;
}

std::string hex_id(const unsigned char* id) {
  // minisign prints key ids as the little-endian 64-bit number in upper-case hex.
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The index is tested before it is lowered, so it runs from 7 to 0 without wrapping. Bytes 01 02
  // 03 04 05 06 07 08 print as 0807060504030201.
  for (size_t i = KEY_ID_BYTES; i-- > 0;) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  return out;
}

// The file's bytes handed to `take` in blocks.
template <class Take>
void read_in_blocks(const std::filesystem::path& file, Take&& take) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw IoError("Cannot read " + path_text(file));
  std::vector<char> buffer(1 << 16);
  // The last block is usually short and sets the stream's fail bit, yet gcount still tells how
  // many bytes arrived. They are handed on before the loop tests the stream again.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = in.gcount();
    if (n > 0)
      take(reinterpret_cast<const unsigned char*>(buffer.data()),
           static_cast<unsigned long long>(n));
  }
  // Reaching the end also sets the fail bit, so only bad() marks a real read error.
  if (in.bad()) throw IoError("Cannot read " + path_text(file));
}

// "key:value" fields separated by tabs or blanks.
std::vector<std::pair<std::string, std::string>> comment_fields(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view field = text.substr(start, end - start);
    // The first colon divides the field, so "file:a:b" gives "file" and "a:b". Words without a
    // colon, such as "hashed", and the empty pieces between adjacent blanks are dropped.
    if (const size_t colon = field.find(':'); colon != std::string_view::npos)
      fields.emplace_back(std::string(field.substr(0, colon)),
                          std::string(field.substr(colon + 1)));
    start = end + 1;
  }
  return fields;
}

// BLAKE2b-512 of the file, read in blocks.
std::array<unsigned char, crypto_generichash_BYTES_MAX> hash_file(
    const std::filesystem::path& file) {
  crypto_generichash_state state;
  // No key is used and the digest has the full 64 bytes; another length would give a different
  // hash, not a shortened one.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  read_in_blocks(file, [&](const unsigned char* data, unsigned long long size) {
    crypto_generichash_update(&state, data, size);
  });
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

}  // namespace

bool verify_ed25519_file(const unsigned char* signature, const std::filesystem::path& file,
                         const unsigned char* public_key) {
  ensure_sodium();
  // The 64 bytes are the encoded point R followed by the scalar S, each 32 bytes long.
  const unsigned char* r = signature;
  const unsigned char* s = signature + 32;
  // S must be below the group order L (a signature with S + L would verify too otherwise).
  unsigned char wide[64] = {};
  // The reduction takes 64 bytes, so S is extended with zeros. A value below L comes out
  // unchanged, so a difference shows that S was out of range.
  std::memcpy(wide, s, 32);
  unsigned char reduced[32];
  crypto_core_ed25519_scalar_reduce(reduced, wide);
  if (sodium_memcmp(reduced, s, 32) != 0) return false;
  // This refuses encodings that are not canonical and points of small order or outside the main
  // subgroup. Like the range check, it comes before the file is read.
  if (!crypto_core_ed25519_is_valid_point(public_key) || !crypto_core_ed25519_is_valid_point(r))
    return false;

  // Ed25519 fixes the order of this hash: R, the public key, then the message. Its 64 bytes are
  // reduced modulo L to give the scalar h.
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, r, 32);
  crypto_hash_sha512_update(&state, public_key, 32);
  read_in_blocks(file, [&](const unsigned char* data, unsigned long long size) {
    crypto_hash_sha512_update(&state, data, size);
  });
  unsigned char hash[crypto_hash_sha512_BYTES];
  crypto_hash_sha512_final(&state, hash);
  unsigned char h[32];
  crypto_core_ed25519_scalar_reduce(h, hash);

  unsigned char s_b[32], h_a[32], check[32];
  // S and h are used exactly as they are; the usual clamping would change their bits and break the
  // equation.
  if (crypto_scalarmult_ed25519_base_noclamp(s_b, s) != 0) return false;
  if (crypto_scalarmult_ed25519_noclamp(h_a, h, public_key) != 0) return false;
  if (crypto_core_ed25519_sub(check, s_b, h_a) != 0) return false;
  // R is recomputed and its encoding compared with the one in the signature.
  return sodium_memcmp(check, r, 32) == 0;
}

// Fields with other names are ignored, and their order does not matter.
TrustedComment parse_trusted_comment(std::string_view text) {
  TrustedComment comment;
  int timestamps = 0, files = 0;
  for (const auto& [key, value] : comment_fields(text)) {
    if (key == "timestamp") {
      ++timestamps;
      long long seconds = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      // The number must fill the whole value and not be negative: "12x" and "-5" leave the
      // timestamp empty.
      if (error == std::errc() && end == value.data() + value.size() && seconds >= 0)
        comment.timestamp = seconds;
    } else if (key == "file") {
      ++files;
      comment.file = value;
    }
  }
  // A field given twice says nothing for sure.
  if (timestamps != 1) comment.timestamp.reset();
  if (files != 1) comment.file.reset();
  return comment;
}

// Runs the parser for its exceptions alone and drops the key.
void check_minisign_public_key(std::string_view public_key) { parse_public_key(public_key); }

VerifiedSignature verify_minisign(const std::filesystem::path& file,
                                  std::string_view signature_text, std::string_view public_key) {
  ensure_sodium();
  const PublicKey key = parse_public_key(public_key);

  const std::vector<std::string> lines = lines_of(signature_text);
  constexpr std::string_view untrusted_prefix = "untrusted comment:";
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  // The line count is tested first, which keeps the indexes valid. Lines after the fourth are
  // ignored, such as the empty one after a final line break.
  if (lines.size() < 4 || lines[0].rfind(untrusted_prefix, 0) != 0 ||
      lines[2].rfind(trusted_prefix, 0) != 0)
    throw SignatureError("The package signature is not in minisign's format");

  const std::vector<unsigned char> signature = from_base64(strip(lines[1]));
  // Two algorithm letters, 8 id bytes and 64 signature bytes make 74. Failed decoding gives 0
  // bytes and is refused here too.
  if (signature.size() != 2 + KEY_ID_BYTES + crypto_sign_BYTES)
    throw SignatureError("The package signature is not in minisign's format");
  const bool prehashed = signature[0] == 'E' && signature[1] == 'D';
  const bool legacy = signature[0] == 'E' && signature[1] == 'd';
  if (!prehashed && !legacy)
    throw SignatureError("The package signature uses an unknown algorithm");
  // Comparing the ids before the file is read lets a wrong key be reported as such, not as a
  // changed package.
  if (std::memcmp(signature.data() + 2, key.id.data(), KEY_ID_BYTES) != 0)
    throw SignatureError("The package was signed with another key (key id " +
                         hex_id(signature.data() + 2) + ", expected " + hex_id(key.id.data()) +
                         ")");
  const unsigned char* signature_bytes = signature.data() + 2 + KEY_ID_BYTES;

  int verdict = -1;
  if (prehashed) {
    const auto digest = hash_file(file);
    verdict =
        crypto_sign_verify_detached(signature_bytes, digest.data(), digest.size(), key.key.data());
  } else {
    // The legacy form signs the file itself; it is read in blocks like the prehashed one, so a
    // package of any size is checked without being held in memory.
    verdict = verify_ed25519_file(signature_bytes, file, key.key.data()) ? 0 : -1;
  }
  if (verdict != 0)
    throw SignatureError("The package signature does not match the downloaded package");

  // The comment is not stripped, since the global signature covers blanks at its end as well.
  const std::string trusted_comment = lines[2].substr(trusted_prefix.size());
  const std::vector<unsigned char> global = from_base64(strip(lines[3]));
  if (global.size() != crypto_sign_BYTES)
    throw SignatureError("The package signature is not in minisign's format");
  // With the signature bytes in front, the global signature binds the comment to this package
  // signature; a comment taken from another one does not verify.
  std::vector<unsigned char> covered(signature_bytes, signature_bytes + crypto_sign_BYTES);
  covered.insert(covered.end(), trusted_comment.begin(), trusted_comment.end());
  if (crypto_sign_verify_detached(global.data(), covered.data(), covered.size(), key.key.data()) !=
      0)
    throw SignatureError("The trusted comment of the package signature has been altered");
  return VerifiedSignature{trusted_comment};
}

}  // namespace updater
