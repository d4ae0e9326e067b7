#pragma once
// Checks a trade's card signature as the central service would: the card
// signs the SHA-1 digest of the text with RSA (PKCS#1 v1.5 type-1 padding
// of the bare digest) and the component sends it in Base64.
#include <string>

namespace standins {

// True when base64Signature decodes, and recovers with the RSA public key
// of publicKeyPem to the SHA-1 digest of signedText (ANSI bytes).
bool CardSignatureMatches(const std::string& publicKeyPem, const std::string& signedText,
                          const std::string& base64Signature);

}  // namespace standins
