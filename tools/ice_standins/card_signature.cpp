/*
 * Recovers the payload of an RSA signature with a public key and compares it with a SHA-1 digest
 * computed here. The Base64 text is decoded first, then the key is read from PEM, and a failure at
 * either step or in the recovery gives false. The OpenSSL objects are held in unique_ptr, so each
 * early return frees them.
 */
#include "card_signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>
#include <memory>
#include <vector>

namespace standins {

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

bool DecodeBase64(const std::string& text, std::vector<unsigned char>& out) {
  // Whole groups of four are required because the buffer below gets three bytes a group: "TWE="
  // gets 3 bytes, and its one "=" then trims the result to 2.
  if (text.empty() || text.size() % 4 != 0) return false;
  out.assign(text.size() / 4 * 3, 0);
  const int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as data.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
  out.resize(size);
  return true;
}

}  // namespace

bool CardSignatureMatches(const std::string& publicKeyPem, const std::string& signedText,
                          const std::string& base64Signature) {
  std::vector<unsigned char> signature;
  if (!DecodeBase64(base64Signature, signature)) return false;
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
  if (!bio) return false;
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return false;
  std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!context || EVP_PKEY_verify_recover_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0)
    return false;
  std::vector<unsigned char> recovered(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
  std::size_t size = recovered.size();
  if (EVP_PKEY_verify_recover(context.get(), recovered.data(), &size, signature.data(), signature.size()) <= 0)
    return false;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(signedText.data()), signedText.size(), digest);
  // No digest type is set on the context, so the recovered bytes are the payload with only the
  // padding removed. A 35-byte SHA-1 DigestInfo would fail on the size before memcmp.
  return size == SHA_DIGEST_LENGTH && std::memcmp(recovered.data(), digest, SHA_DIGEST_LENGTH) == 0;
}

}  // namespace standins
