#pragma once
// The fault switch of the stand-in reader kits: with TUVAK_SIM_FAULTS naming
// a file, the kit reads it whenever it changes. Its one line says what
// happens to the user card from then on, counting the card's APDU exchanges
// from the moment the line was read:
//   gone <N>        the card is pulled before exchange N; it stays out
//   lost-gone <N>   exchange N reaches the card, then the card is pulled
//                   and the reply never comes
//   lost <N>        exchange N reaches the card, the reply never comes; the
//                   card stays
//   back            the card is in the reader again
// An empty or missing file leaves the card alone. When a fault takes
// effect the kit writes the file "<file>.fired".
#include <optional>

#include "tools/card_simulator/card_simulator.h"

namespace simkit {

// Runs one APDU exchange of slot through the switch: nothing when the kit
// has no reply to give (the card is out, or the reply is lost).
std::optional<sim::Reply> SwitchedTransmit(sim::CardSimulator& simulator, int slot, const sim::Bytes& apdu);
// Applies a changed file before a reset or a presence query.
void ApplyFaultSwitch(sim::CardSimulator& simulator);

}  // namespace simkit
