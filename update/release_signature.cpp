/*
 * Checks detached signatures over a file or bytes in memory, and computes a SHA-256 digest as
 * text. Both signature checks hand Verify a callback that feeds their data into its digest
 * context, so key handling and the final decision exist once. The key is parsed from its PEM text
 * on each call, and no state is kept between calls.
 */
#include "update/release_signature.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "platform/hex_text.h"

namespace update {

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::unique_ptr<EVP_PKEY, KeyFree> ReleaseKey(const std::string& pem) {
  if (pem.empty()) return nullptr;
  // The BIO reads pem's own bytes without copying them, so pem must outlive it; the parsed key
  // needs neither.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return nullptr;
  char group[64] = {};
  std::size_t length = 0;
  // OpenSSL names P-256 "prime256v1"; an EC key on another curve, such as secp384r1, stops here.
  if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1 ||
      std::strcmp(group, "prime256v1") != 0)
    return nullptr;
  return key;
}

// Feeds the signed bytes through `feed` (false when they cannot be read) and
// checks the signature over them.
bool Verify(const std::vector<unsigned char>& signature, const std::string& pemPublicKey,
            const std::function<bool(EVP_MD_CTX*)>& feed) {
  if (signature.empty()) return false;
  auto key = ReleaseKey(pemPublicKey);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  if (!feed(ctx.get())) return false;
  // The call gives 1 for a match, 0 for a mismatch and possibly a negative value for other errors,
  // which would convert to true without the comparison.
  return EVP_DigestVerifyFinal(ctx.get(), signature.data(), signature.size()) == 1;
}

}  // namespace

bool IsUsableReleaseKey(const std::string& pemPublicKey) { return ReleaseKey(pemPublicKey) != nullptr; }

bool VerifyFileSignature(const std::string& path, const std::vector<unsigned char>& signature,
                         const std::string& pemPublicKey) {
  return Verify(signature, pemPublicKey, [&](EVP_MD_CTX* ctx) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    unsigned char block[8192];
    // A file of 20000 bytes arrives as 8192, 8192 and 3616 bytes; the next read gives 0 and ends
    // the loop.
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;)
      if (EVP_DigestVerifyUpdate(ctx, block, got) != 1) return false;
    // A read error also ends the loop with 0, so this keeps a partly read file from being judged
    // as complete.
    return !std::ferror(file.get());
  });
}

bool VerifySignature(std::string_view bytes, const std::vector<unsigned char>& signature,
                     const std::string& pemPublicKey) {
  return Verify(signature, pemPublicKey,
                [&](EVP_MD_CTX* ctx) { return EVP_DigestVerifyUpdate(ctx, bytes.data(), bytes.size()) == 1; });
}

std::string ListDigest(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return std::string();
  return platform::HexUpper(digest, length);
}

}  // namespace update
