#pragma once
// CIceReader: the reader adapter of a machine whose card reader belongs to
// the local reader service; every operation is a call through IceWrapper.
#include "card/readers/card_reader_base.h"

namespace chip {

// The handle an open hands back: every operation ignores it.
constexpr int kServiceReaderHandle = 1;

class CIceReader : public CardReaderBase {
 public:
  int Open(int* handle, const char* port) override;
  int Close(int handle) override;
  int ReservedOp(int, int) override { return 0; }
  int PowerOff(int handle, int slot) override;
  int Reset(int handle, int slot, unsigned char* atr, int* atrLength) override;
  int ApduCommand(int handle, int slot, const unsigned char* command, int commandLength,
                  unsigned char* response, int* responseLength) override;
  int CardInsert(int handle, int slot) override;
  int GetVerInfo(int handle, char* info) override;
};

}  // namespace chip
