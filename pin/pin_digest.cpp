/*
 * Makes SM3 digests with OpenSSL and erases memory that held a PIN. Sm3Hex hashes exactly the
 * bytes it is given, so appending the suffix is left to the caller.
 */
#include "pin/pin_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>
#include <memory>

#include "platform/hex_text.h"

namespace pin {

std::optional<std::string> Sm3Hex(const std::string& in) {
  // Fetching an algorithm searches the providers' tables: once per process,
  // kept for its life.
  static EVP_MD* const kept = EVP_MD_fetch(nullptr, "SM3", nullptr);
  // Fetches again, for this call alone, when the kept fetch had failed.
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> fetched(kept ? nullptr : EVP_MD_fetch(nullptr, "SM3", nullptr),
                                                          &EVP_MD_free);
  const EVP_MD* md = kept ? kept : fetched.get();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!md || !ctx) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), in.data(), in.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1)
    return std::nullopt;
  std::string out = platform::HexUpper(digest, size);
  OPENSSL_cleanse(digest, sizeof digest);
  return out;
}

void Wipe(std::string& secret) {
  // The bytes are overwritten before clear(), which only sets the length to zero and leaves the
  // characters in memory. OPENSSL_cleanse is not optimised away as a plain memset could be.
  if (!secret.empty()) OPENSSL_cleanse(&secret[0], secret.size());
  secret.clear();
}

void Wipe(char* buffer, size_t size) {
  if (buffer && size) OPENSSL_cleanse(buffer, size);
}

}  // namespace pin
