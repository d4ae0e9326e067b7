#pragma once
// The simulator's one key scheme: SM4 blocks, diversification by 8-byte
// factors, and the RSA-1024 signing key of the user card.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

// SM4-ECB of whole 16-byte blocks.
Bytes Sm4Encrypt(const Bytes& key, const Bytes& data);
Bytes Sm4Decrypt(const Bytes& key, const Bytes& data);

// E_K(d ‖ ~d): the key diversified by an 8-byte factor.
Bytes Diversify(const Bytes& key, const uint8_t* factor);

// The first 8 bytes XOR the second 8 bytes of a 16-byte block.
Bytes XorHalves(const Bytes& block);

Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Zeros(size_t n);

// The card's signing key (generated once per process, or given).
class SigningKey {
 public:
  SigningKey();
  // An RSA-1024 private key in PEM; throws std::runtime_error when it is not one.
  explicit SigningKey(const std::string& privateKeyPem);
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  // RSA with PKCS#1 v1.5 type-1 padding of the raw digest: 128 bytes.
  Bytes Sign(const Bytes& digest) const;
  Bytes Modulus() const;   // 128 bytes
  Bytes Recover(const Bytes& signature) const;  // the padded message s^e mod n

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
