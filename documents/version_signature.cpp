/*
 * Computes the digest and chooses the prefix of a version signature, in two independent functions
 * that share no state.
 */
#include "documents/version_signature.h"

#include "support/pharmecy_config.h"

std::string MakeVersionSignature(const std::string& text) {
  int d[20];
  for (std::size_t i = 0; i < 20; ++i) {
    const char c = i < text.size() ? text[i] : '0';
    d[i] = c >= '0' && c <= '9' ? c - '0' : 0;
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string digest(17, '0');
  // The last pass, i = 16, reads d[19]; a text without digits gives 0123456789ABCDEF0, since only
  // i counts.
  for (int i = 0; i < 17; ++i) digest[i] = kHex[(d[i] + 3 * d[i + 1] + 7 * d[i + 2] + 9 * d[i + 3] + i) % 16];
  return digest;
}

std::string VersionSignaturePrefix() {
  try {
    std::string root;
    // An exception thrown here ends in the default prefix, like a malformed value.
    const std::string value = ReadRegistryConfigValue("Pharmecy", "SignedSenderPrefix", root);
    bool letters = value.size() == 7;
    for (char c : value) letters = letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    if (letters) return value;
  } catch (...) {
  }
  return kDefaultVersionSignaturePrefix;
}
