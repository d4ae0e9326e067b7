#pragma once
// Whether pcscd can serve the simulated cards: tests skip with the reason
// when it cannot, and wait for both cards once the bridge is connected.
#include <string>

namespace sim {

// Empty when pcscd runs and lists both virtual readers; else why not.
std::string PcscUnavailable();

// Until pcscd has seen a card in both virtual readers (at most `seconds`).
bool WaitForVirtualCards(int seconds = 5);

}  // namespace sim
