// Package signatures made by Debian's minisign tool, checked with libsodium.
#include "updater/signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>

#include "support/test_env.h"
#include "updater/errors.h"
#include "updater_harness.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using trevana::test::read_file;
using trevana::test::TempDir;
using trevana::test::write_file;

// Folds both outcomes into one string: "ok: " and the trusted comment when the signature holds,
// otherwise the text of the SignatureError.
std::string verdict(const fs::path& file, const std::string& signature, const std::string& key) {
  try {
    return "ok: " + verify_minisign(file, signature, key).trusted_comment;
  } catch (const SignatureError& e) {
    return e.what();
  }
}

std::string replace_line(const std::string& text, size_t index, const std::string& line) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  // Only text that ends in a line break becomes a line; a last line without one would be dropped.
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // at() throws when the text has fewer lines than expected, so a case cannot silently run with an
  // unaltered signature.
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(Signature, MinisignSignaturesAndWhatBreaksThem) {
  const test::SigningKey key, other_key;
  TempDir dir;
  const fs::path package = dir / "Trevana_Linux64_1.2.0.zip";
  write_file(package, std::string(300000, 'p'));
  const std::string prehashed =
      read_file(key.sign(package, false, "timestamp:1 file:Trevana_Linux64_1.2.0.zip"));
  // sign() names its output after the signed file, so the legacy signature gets a copy of the
  // package to keep the two forms apart.
  const fs::path legacy_copy = dir / "legacy.zip";
  fs::copy_file(package, legacy_copy);
  const std::string legacy = read_file(key.sign(legacy_copy, true, "legacy"));
  // This replaces the .minisig file written one step earlier, which is harmless because that one
  // has already been read into a string.
  const std::string by_other = read_file(other_key.sign(legacy_copy, false));
  const fs::path changed = dir / "changed.zip";
  // Same length as the package and different only in the last byte, so neither a size check nor a
  // partial read could tell them apart.
  write_file(changed, std::string(299999, 'p') + "q");

  // The whole .pub file, comment line included, must work as a key just like the bare key line.
  const std::string pub_file = read_file(key.dir / "key.pub");
  // Each failure has its own message. With an altered trusted comment the file's own signature
  // still fits, and only the second signature, which covers the comment, reveals the change.
  const struct {
    const char* what;
    fs::path file;
    std::string signature;
    std::string key;
    std::string expected;
  } cases[] = {
      {"prehashed", package, prehashed, key.public_key,
       "ok: timestamp:1 file:Trevana_Linux64_1.2.0.zip"},
      {"legacy", legacy_copy, legacy, key.public_key, "ok: legacy"},
      {"key given as the .pub file", package, prehashed, pub_file,
       "ok: timestamp:1 file:Trevana_Linux64_1.2.0.zip"},
      {"changed package", changed, prehashed, key.public_key,
       "The package signature does not match the downloaded package"},
      {"other key", legacy_copy, by_other, key.public_key,
       "The package was signed with another key (key id "},
      {"altered trusted comment", package,
       replace_line(prehashed, 2, "trusted comment: timestamp:2"), key.public_key,
       "The trusted comment of the package signature has been altered"},
      {"not a signature", package, "<html>404</html>", key.public_key,
       "The package signature is not in minisign's format"},
      {"broken signature line", package, replace_line(prehashed, 1, "RUQ%%%"), key.public_key,
       "The package signature is not in minisign's format"},
      {"bad key", package, prehashed, "RWQ",
       "The configured update signing key is not a minisign public key"},
  };
  for (const auto& c : cases) {
    const std::string got = verdict(c.file, c.signature, c.key);
    // Only the beginning is compared, because the message about another key goes on with key ids
    // that differ in each run.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.what << ": " << got;
  }
}

// The legacy form is checked over the file read in blocks: it must agree with libsodium's own
// verification of the whole message, also on the signatures that are almost right.
TEST(Signature, StreamedEd25519AgreesWithLibsodium) {
  // sodium_init() returns 1 when the library was already set up and -1 on failure, so 0 and 1 are
  // both fine.
  ASSERT_GE(sodium_init(), 0);
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES], secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(public_key, secret_key);
  unsigned char other_public[crypto_sign_PUBLICKEYBYTES], other_secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(other_public, other_secret);
  // The group order L, little-endian: S + L is the same scalar in a form that must not pass.
  const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                   0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                   0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  TempDir dir;
  // The empty message, a single byte, a power of two and a length that is no multiple of one: the
  // sizes where reading in blocks could miss or repeat the end.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{200003}}) {
    std::string message(size, '\0');
    for (size_t i = 0; i < size; ++i) message[i] = static_cast<char>(i * 31 + 7);
    const fs::path file = dir / ("message_" + std::to_string(size));
    write_file(file, message);
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    // The first 32 bytes are R, the last 32 are S; the index ranges in the cases below follow from
    // this.
    std::array<unsigned char, crypto_sign_BYTES> good{};
    crypto_sign_detached(good.data(), nullptr, bytes, message.size(), secret_key);

    // Takes the genuine signature by copy, so each change starts from a valid one and the changes
    // do not add up.
    auto with = [&](auto change) {
      auto signature = good;
      change(signature);
      return signature;
    };
    const struct {
      const char* what;
      std::array<unsigned char, crypto_sign_BYTES> signature;
      const unsigned char* key;
    } cases[] = {
        {"genuine", good, public_key},
        {"other key", good, other_public},
        {"R changed", with([](auto& s) { s[3] ^= 1; }), public_key},
        {"S changed", with([](auto& s) { s[40] ^= 1; }), public_key},
        {"S + L", with([&](auto& s) {
           // Adds byte by byte from the lowest: 0x20 + 0xed is 0x10d, so 0x0d is stored and 1
           // carried on. S is below L, so the sum is below 2^254 and no carry is lost at the end.
           unsigned carry = 0;
           for (int i = 0; i < 32; ++i) {
             const unsigned sum = s[32 + i] + order[i] + carry;
             s[32 + i] = static_cast<unsigned char>(sum);
             carry = sum >> 8;
           }
         }),
         public_key},
        {"R is the neutral point", with([](auto& s) {
           std::fill(s.begin(), s.begin() + 32, 0);
           // A point is stored as its y coordinate, lowest byte first, and the neutral point has y
           // = 1.
           s[0] = 1;
         }),
         public_key},
    };
    for (const auto& c : cases) {
      const bool sodium =
          crypto_sign_verify_detached(c.signature.data(), bytes, message.size(), c.key) == 0;
      EXPECT_EQ(verify_ed25519_file(c.signature.data(), file, c.key), sodium)
          << c.what << ", " << size << " bytes";
      // Agreement alone would also hold if both accepted everything, so libsodium's own answer is
      // pinned down too.
      EXPECT_EQ(sodium, std::string(c.what) == "genuine") << c.what;
    }
    // An empty message has no byte to change. This comes after the cases because it overwrites the
    // file they read.
    if (size > 0) {
      std::string changed = message;
      changed[size / 2] ^= 1;
      write_file(file, changed);
      EXPECT_FALSE(verify_ed25519_file(good.data(), file, public_key)) << size;
    }
  }
}

TEST(Signature, TrustedCommentFields) {
  // Fields may be separated by tabs or spaces. A timestamp must consist of digits alone, and a
  // field that occurs twice counts as absent. A bad field does not affect the other one.
  const struct {
    std::string comment;
    std::optional<long long> timestamp;
    std::optional<std::string> file;
  } cases[] = {
      {"timestamp:1797447113\tfile:Trevana_Linux64_1.2.0.zip\thashed", 1797447113,
       "Trevana_Linux64_1.2.0.zip"},
      {"timestamp:1 file:a.zip", 1, "a.zip"},
      {"release", std::nullopt, std::nullopt},
      {"file:a.zip", std::nullopt, "a.zip"},
      {"timestamp:12x\tfile:a.zip", std::nullopt, "a.zip"},
      {"timestamp:-5\tfile:a.zip", std::nullopt, "a.zip"},
      {"timestamp:1\tfile:a.zip\tfile:b.zip", 1, std::nullopt},  // which one?
      {"timestamp:1\ttimestamp:2\tfile:a.zip", std::nullopt, "a.zip"},
  };
  for (const auto& c : cases) {
    const TrustedComment parsed = parse_trusted_comment(c.comment);
    EXPECT_EQ(parsed.timestamp, c.timestamp) << c.comment;
    EXPECT_EQ(parsed.file, c.file) << c.comment;
  }
}

}  // namespace
}  // namespace updater
