// Signatures of update packages in the format of the `minisign` tool (Ed25519).
//
// Public key: base64 of "Ed", an 8-byte key id and the 32-byte key; given alone or as the text of
// a ".pub" file (its comment line is skipped).
// Signature file ("{package}.minisig"): an untrusted comment line, base64 of the algorithm ("ED":
// the signature covers the BLAKE2b-512 hash of the file, as `minisign -H` makes it; "Ed": the
// legacy form over the file itself), the key id and the 64-byte signature; a "trusted comment: "
// line; base64 of the global signature over the signature bytes followed by the trusted comment.
// Both signatures must verify with the key, and the key ids must match. The file is read in blocks
// in both forms, never held in memory whole.
//
// Trusted comment: minisign writes "timestamp:{seconds since 1970}\tfile:{signed file's name}"
// (and "\thashed" for the prehashed form) unless told otherwise with -t; the updater requires both
// fields (see parse_trusted_comment).
#pragma once

#include <filesystem>
#include <optional>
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

// The fields of a trusted comment the updater relies on: "timestamp:{seconds}" and "file:{name}",
// separated by tabs or blanks. A field that is missing, malformed or given twice is left empty.
struct TrustedComment {
  std::optional<long long> timestamp;
  std::optional<std::string> file;
};
TrustedComment parse_trusted_comment(std::string_view text);

// Pure Ed25519 (the legacy minisign form) over the bytes of `file`, read in blocks: the 64-byte
// signature, the 32-byte public key. The checks of libsodium's verification: S below the group
// order, valid points, [S]B - [h]A encoding to R. IoError when the file cannot be read.
bool verify_ed25519_file(const unsigned char* signature, const std::filesystem::path& file,
                         const unsigned char* public_key);

}  // namespace updater
