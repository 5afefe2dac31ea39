/*
 * Checks sha256_hex and the incremental Sha256 against known digests, and the lenient comparison
 * that sha256_matches makes with an expected digest.
 */
#include "net/sha256.h"

#include <gtest/gtest.h>

namespace trevana {
namespace {

TEST(Sha256, KnownDigestsAndPiecewiseInput) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 pieces;
  // The 56 bytes go in as eight pieces of 7. With its padding the text no longer fits one 64-byte
  // block, so a second block is hashed.
  for (size_t i = 0; i < text.size(); i += 7) pieces.update(std::string_view(text).substr(i, 7));
  EXPECT_EQ(pieces.hex_digest(),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, ExpectedDigestIgnoresCaseAndBlanks) {
  const std::string digest = sha256_hex("abc");
  EXPECT_TRUE(sha256_matches(" BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\n",
                             digest));
  EXPECT_FALSE(sha256_matches(sha256_hex("abd"), digest));
  // A matching prefix is not enough.
  EXPECT_FALSE(sha256_matches("ba7816bf", digest));
}

}  // namespace
}  // namespace trevana
