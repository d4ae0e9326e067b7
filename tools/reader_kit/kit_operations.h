#pragma once
// The operations of a stand-in reader kit, the same in every kit: the card
// simulator behind them, the trace of the open reader and the fault switch.
// reader_kit.cpp exports them under each maker's prefix; results as there.
#include "tools/card_simulator/card_simulator.h"

namespace simkit {

// The kit's simulator, made at its first use from the environment
// (sim_config.h).
sim::CardSimulator* KitSimulator();
int OpenReader(int* handle);
int CloseReader(int handle);
int ResetCard(int handle, int slot, unsigned char* atr, int* atrLength);
int PowerOffCard(int handle, int slot);
int ExchangeApdu(int handle, int slot, unsigned char* command, int commandLength, unsigned char* response,
                 int* responseLength);
int CardInserted(int handle, int slot);

}  // namespace simkit
