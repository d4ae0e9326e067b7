#pragma once
// The keys the PSAM and the user card share. Test values only: masters by
// (key usage, key version), the two diversification constants of the
// legality keys, and the national master of other-region cards.
#include <optional>

#include "tools/card_simulator/sim_crypto.h"

namespace sim {

struct KeyScheme {
  // The master key of a PSAM key (usage, version), or nothing when the PSAM
  // holds no such key. Versions 54 and 83 share a key, and so do 05, 81, 52.
  std::optional<Bytes> Master(uint8_t usage, uint8_t version) const;

  // The card's key behind an EXTERNAL AUTHENTICATE key id (home scheme), or
  // nothing for an unknown id.
  std::optional<Bytes> ExternalKey(uint8_t keyId, const uint8_t* factor) const;
  // INTERNAL AUTHENTICATE key of the legality check.
  Bytes LegalityKey(const uint8_t* factor) const;
  Bytes UnblockKey(const uint8_t* factor) const;
  // Key of other-region cards, shared with the national service stand-in.
  Bytes OnlineKey(const Bytes& identificationCode) const;

  Bytes c1 = Bytes{'T', 'U', 'V', 'A', 'K', 'C', '0', '1'};
  Bytes c2 = Bytes{'T', 'U', 'V', 'A', 'K', 'C', '0', '2'};
  Bytes nationMaster = Bytes(16, 0x5A);
};

}  // namespace sim
