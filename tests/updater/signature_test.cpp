// Package signatures made by Debian's minisign tool, checked with libsodium.
#include "updater/signature.h"

#include <gtest/gtest.h>

#include "support/test_env.h"
#include "updater/errors.h"
#include "updater_harness.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using trevana::test::read_file;
using trevana::test::TempDir;
using trevana::test::write_file;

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
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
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
  const fs::path legacy_copy = dir / "legacy.zip";
  fs::copy_file(package, legacy_copy);
  const std::string legacy = read_file(key.sign(legacy_copy, true, "legacy"));
  const std::string by_other = read_file(other_key.sign(legacy_copy, false));
  const fs::path changed = dir / "changed.zip";
  write_file(changed, std::string(299999, 'p') + "q");

  const std::string pub_file = read_file(key.dir / "key.pub");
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
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.what << ": " << got;
  }
}

}  // namespace
}  // namespace updater
