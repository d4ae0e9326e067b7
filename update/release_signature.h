#pragma once
// Release signatures: every file of a release carries a detached signature
// "<path>.sig" beside it on the update service, ECDSA over P-256 with
// SHA-256 (DER, as `openssl dgst -sha256 -sign` writes it), made with the
// release key (tools/sign-release) and checked with its public key.
#include <string>
#include <vector>

namespace update {

// Whether `signature` over the whole file at `path` verifies with the PEM
// public key; false for a key that is not a P-256 EC key or does not parse,
// and for a file that cannot be read.
bool VerifyFileSignature(const std::string& path, const std::vector<unsigned char>& signature,
                         const std::string& pemPublicKey);

}  // namespace update
