// Signatures of update packages in the format of the `minisign` tool (Ed25519).
//
// Public key: base64 of "Ed", an 8-byte key id and the 32-byte key; given alone or as the text of
// a ".pub" file (its comment line is skipped).
// Signature file ("{package}.minisig"): an untrusted comment line, base64 of the algorithm ("ED":
// the signature covers the BLAKE2b-512 hash of the file, as `minisign -H` makes it; "Ed": the
// legacy form over the file itself), the key id and the 64-byte signature; a "trusted comment: "
// line; base64 of the global signature over the signature bytes followed by the trusted comment.
// Both signatures must verify with the key, and the key ids must match.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace updater {

struct VerifiedSignature {
  std::string trusted_comment;
};

// Verifies `file` against the signature text with the public key. Throws SignatureError with a
// sentence saying what is wrong (malformed key or signature, other key, file changed, comment
// changed), IoError when the file cannot be read.
VerifiedSignature verify_minisign(const std::filesystem::path& file,
                                  std::string_view signature_text, std::string_view public_key);

// Throws SignatureError when the key cannot be used (for a check at start).
void check_minisign_public_key(std::string_view public_key);

}  // namespace updater
