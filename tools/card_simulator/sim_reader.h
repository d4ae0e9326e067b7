#pragma once
// The simulator as an in-process reader adapter, for tests of the card
// library that need no kit: handle 1, slot 1 the user card, slot 2 the PSAM,
// one GET RESPONSE for a 61xx. It logs nothing.
#include <string>

#include "card/readers/card_reader_base.h"
#include "tools/card_simulator/card_simulator.h"

namespace sim {

class SimReader : public chip::CardReaderBase {
 public:
  explicit SimReader(CardSimulator& simulator, std::string version = "SIM-1.0")
      : simulator_(simulator), version_(std::move(version)) {}

  int Open(int* handle, const char* port) override;
  int Close(int handle) override { return 0; }
  int PowerOff(int handle, int slot) override;
  int Reset(int handle, int slot, unsigned char* atr, int* atrLength) override;
  int ApduCommand(int handle, int slot, const unsigned char* command, int commandLength,
                  unsigned char* response, int* responseLength) override;
  int CardInsert(int handle, int slot) override;
  int GetVerInfo(int handle, char* info) override;

 private:
  CardSimulator& simulator_;
  std::string version_;
};

}  // namespace sim
