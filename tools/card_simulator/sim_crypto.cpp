/*
 * Wraps OpenSSL's SM4 and RSA for the simulated cards. SM4 runs in ECB mode without padding, so
 * callers pass whole 16-byte blocks, and Diversify derives keys on top of it. SigningKey owns one
 * 1024-bit RSA key, generated or read from PEM, and uses it to sign, to export the modulus and to
 * open signatures. Sm4, Sign and the constructors throw on failure, while Recover returns an empty
 * result.
 */
#include "tools/card_simulator/sim_crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace sim {
namespace {
Bytes Sm4(const Bytes& key, const Bytes& data, bool encrypt) {
  if (key.size() != 16 || data.size() % 16) throw std::invalid_argument("sm4 block size");
  Bytes out(data.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, total = 0;
  bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_sm4_ecb(), nullptr, key.data(), nullptr,
                                     encrypt ? 1 : 0) == 1;
  // With padding on, enciphering 16 bytes would yield 32, and a diversified key would no longer
  // have the 16 bytes the next step requires.
  ok = ok && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
  ok = ok && EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())) == 1;
  total = n;
  ok = ok && EVP_CipherFinal_ex(ctx, out.data() + total, &n) == 1;
  total += n;
  // The ok chain skips the remaining calls after a failure, so the context is freed on this one
  // path before the throw.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("sm4 failed");
  out.resize(static_cast<size_t>(total));
  return out;
}
}  // namespace

Bytes Sm4Encrypt(const Bytes& key, const Bytes& data) { return Sm4(key, data, true); }
Bytes Sm4Decrypt(const Bytes& key, const Bytes& data) { return Sm4(key, data, false); }

// Reads exactly 8 bytes from factor and enciphers them followed by their complement, so 0x12 at
// index 0 puts 0xED at index 8. The 16-byte result can serve as the key of a further Diversify.
Bytes Diversify(const Bytes& key, const uint8_t* factor) {
  Bytes block(16);
  for (int i = 0; i < 8; ++i) {
    block[i] = factor[i];
    block[8 + i] = static_cast<uint8_t>(~factor[i]);
  }
  return Sm4Encrypt(key, block);
}

// The block must hold at least 16 bytes.
Bytes XorHalves(const Bytes& block) {
  Bytes out(8);
  for (int i = 0; i < 8; ++i) out[i] = block[i] ^ block[8 + i];
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

struct SigningKey::Impl {
  EVP_PKEY* key = nullptr;
};

SigningKey::SigningKey() : impl_(std::make_unique<Impl>()) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 1024) != 1 ||
      EVP_PKEY_keygen(ctx, &impl_->key) != 1) {
    EVP_PKEY_CTX_free(ctx);
    throw std::runtime_error("rsa keygen failed");
  }
  EVP_PKEY_CTX_free(ctx);
}

SigningKey::SigningKey(const std::string& privateKeyPem) : impl_(std::make_unique<Impl>()) {
  BIO* bio = BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size()));
  impl_->key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  // The card answers with 128-byte signatures and moduli.
  if (!impl_->key || EVP_PKEY_get_base_id(impl_->key) != EVP_PKEY_RSA || EVP_PKEY_get_bits(impl_->key) != 1024) {
    // The destructor does not run when a constructor throws, and Impl does not free its key, so a
    // key of the wrong type or size is freed here.
    EVP_PKEY_free(impl_->key);
    throw std::runtime_error("signing key: not an RSA-1024 private key in PEM");
  }
}

SigningKey::~SigningKey() { EVP_PKEY_free(impl_->key); }

// No hash algorithm is set on the context, so the bytes are padded as given, without a DigestInfo
// prefix. A 1024-bit key leaves room for at most 117 bytes.
Bytes SigningKey::Sign(const Bytes& digest) const {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(impl_->key, nullptr);
  Bytes sig(256);
  size_t len = sig.size();
  bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_sign(ctx, sig.data(), &len, digest.data(), digest.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) throw std::runtime_error("rsa sign failed");
  sig.resize(len);
  return sig;
}

Bytes SigningKey::Modulus() const {
  BIGNUM* n = nullptr;
  EVP_PKEY_get_bn_param(impl_->key, OSSL_PKEY_PARAM_RSA_N, &n);
  Bytes out(128);
  // Pads with leading zeros, so the modulus always fills the fixed 128 bytes.
  if (n) BN_bn2binpad(n, out.data(), static_cast<int>(out.size()));
  BN_free(n);
  return out;
}

Bytes SigningKey::Recover(const Bytes& signature) const {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(impl_->key, nullptr);
  Bytes out(256);
  size_t len = out.size();
  bool ok = ctx && EVP_PKEY_verify_recover_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
            EVP_PKEY_verify_recover(ctx, out.data(), &len, signature.data(), signature.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return {};
  out.resize(len);
  return out;
}

}  // namespace sim
