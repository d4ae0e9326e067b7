/*
 * Computes the simulator's keys on demand. Master hashes a seed text, and the card keys run a
 * master through Diversify with the card's 8-byte factor. The PSAM starts from the same masters,
 * so both sides reach equal keys only if they apply the same factors in the same order.
 */
#include "tools/card_simulator/key_scheme.h"

#include <openssl/sha.h>

#include <string>

namespace sim {
namespace {
Bytes DerivedMaster(uint8_t usage, uint8_t version) {
  const std::string seed = "tuvak simulator master " + std::to_string(usage) + "/" +
                           std::to_string(version);
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(seed.data()), seed.size(), digest);
  return Bytes(digest, digest + 16);
}

Bytes Diversified3(const Bytes& master, const uint8_t* f, const Bytes& c1, const Bytes& c2) {
  // Each result is the key of the next step, so the order matters; c1 and c2 must hold at least 8
  // bytes.
  return Diversify(Diversify(Diversify(master, f), c1.data()), c2.data());
}
}  // namespace

std::optional<Bytes> KeyScheme::Master(uint8_t usage, uint8_t version) const {
  if (usage == 0x28) {
    switch (version) {
      // Aliases are mapped first because the version is part of the seed: 54 and 83 would
      // otherwise hash to different keys.
      case 0x54: version = 0x83; break;
      case 0x05:
      case 0x81: version = 0x52; break;
      default: break;
    }
    switch (version) {
      case 0x80: case 0x82: case 0x83: case 0x52: case 0x12: case 0x10: case 0x09:
        return DerivedMaster(usage, version);
      default: return std::nullopt;
    }
  }
  if (usage == 0x67 && (version == 0x08 || version == 0x0A)) return DerivedMaster(usage, version);
  return std::nullopt;
}

std::optional<Bytes> KeyScheme::ExternalKey(uint8_t keyId, const uint8_t* f) const {
  uint8_t version = 0;
  switch (keyId) {
    case 0x84: version = 0x80; break;
    case 0x04: version = 0x12; break;
    case 0x86: version = 0x82; break;
    case 0x85: version = 0x52; break;
    case 0x87: version = 0x83; break;
    case 0x06: version = 0x10; break;
    case 0x0A: return Diversified3(*Master(0x67, 0x0A), f, c1, c2);
    default: return std::nullopt;
  }
  // Each version chosen above is one Master accepts, which the dereference relies on; a new key id
  // needs its version there too.
  return Diversify(*Master(0x28, version), f);
}

Bytes KeyScheme::LegalityKey(const uint8_t* f) const {
  return Diversified3(*Master(0x67, 0x08), f, c1, c2);
}

Bytes KeyScheme::UnblockKey(const uint8_t* f) const { return Diversify(*Master(0x28, 0x09), f); }

Bytes KeyScheme::OnlineKey(const Bytes& identificationCode) const {
  Bytes block = identificationCode;
  block.resize(16, 0);
  return Sm4Encrypt(nationMaster, block);
}

}  // namespace sim
