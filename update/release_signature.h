#pragma once
// Release signatures: every file of a release, and its file list as a whole,
// carry a detached signature "<path>.sig" beside them on the update service,
// ECDSA over P-256 with SHA-256 (DER, as `openssl dgst -sha256 -sign` writes
// it), made with the release key (tools/sign-release) and checked with its
// public key.
#include <string>
#include <string_view>
#include <vector>

namespace update {

// Whether the PEM text is a public key signatures can be checked with (a
// P-256 EC key).
bool IsUsableReleaseKey(const std::string& pemPublicKey);

// Whether `signature` over the whole file at `path` verifies with the PEM
// public key; false for a key that is not usable and for a file that cannot
// be read.
bool VerifyFileSignature(const std::string& path, const std::vector<unsigned char>& signature,
                         const std::string& pemPublicKey);
// The same over bytes in memory.
bool VerifySignature(std::string_view bytes, const std::vector<unsigned char>& signature,
                     const std::string& pemPublicKey);

// The SHA-256 of `bytes` in upper-case hexadecimal.
std::string ListDigest(std::string_view bytes);

}  // namespace update
