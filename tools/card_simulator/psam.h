#pragma once
// The PSAM: the applications sx2 (old generation) and sx3 (new generation,
// optional), the terminal number in EF 0016, and the keys it derives session
// keys from (init-for-crypt), enciphers with and computes MACs with.
#include <random>

#include "tools/card_simulator/key_scheme.h"
#include "tools/card_simulator/sim_card.h"

namespace sim {

struct PsamImage {
  Bytes atr = {0x3B, 0x6A, 0x00, 0x00, 0x80, 0x65, 0xA2, 0x01, 0x01, 0x01, 0x3D, 0x72, 0xD6, 0x43};
  bool newGeneration = false;
  Bytes terminalNumber = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12};
};

class Psam : public SimCard {
 public:
  Psam(PsamImage image, const KeyScheme& keys, uint32_t seed);
  Bytes Reset() override;
  Reply Process(const Command& c) override;
  PsamImage& image() { return image_; }

 private:
  Reply Select(const Command& c);
  Reply InitForCrypt(const Command& c);
  Reply Crypt(const Command& c);

  PsamImage image_;
  const KeyScheme& keys_;
  bool terminalFileSelected_ = false;
  Bytes session_;
  std::mt19937 random_;
};

}  // namespace sim
