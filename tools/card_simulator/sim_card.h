#pragma once
// What every simulated card offers: an answer to reset and command processing.
#include <cstdint>

#include "tools/card_simulator/sim_crypto.h"

namespace sim {

struct Reply {
  Bytes data;
  uint16_t sw = 0x9000;
};

// A parsed command: header, data (Lc bytes) and, for a short command, Le.
struct Command {
  uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0, p3 = 0;
  Bytes data;
  bool hasData = false;
  int le() const { return p3 == 0 ? 256 : p3; }
};

// false when the bytes are not a well-formed command (then 6700).
bool ParseCommand(const Bytes& apdu, Command& out);

class SimCard {
 public:
  virtual ~SimCard() = default;
  // Cold reset: clears the security state and returns the ATR.
  virtual Bytes Reset() = 0;
  virtual Reply Process(const Command& command) = 0;
};

}  // namespace sim
