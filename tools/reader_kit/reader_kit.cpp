// A stand-in for the makers' reader kits: the seven kit operations under one
// maker's prefix (KIT_PREFIX, and KIT_APDU for the name of the APDU export),
// driving the card simulator. Built once per kit name, so the card library's
// kit adapters run unchanged against it; the operations themselves, the same
// in every kit, are tools/reader_kit/kit_operations.h.
//
// Faults for tests: tools/reader_kit/fault_switch.h. Its own CPU time for
// benchmarks: tools/reader_kit/kit_cpu.h. The trace of the open reader
// (TUVAK_SIM_TRACE): tools/reader_kit/kit_operations.cpp.
//
// Kit results: open 0 with handle 1; reset 0 with the ATR, -2 without a card;
// APDU the status word, 0 when the card does not answer; presence 0 with a
// card, -2 without, -1 when the reader is not open.
#include <cstring>

#include "tools/reader_kit/kit_operations.h"
#include "tools/reader_kit/reader_kit.h"

TVK_EXPORT sim::CardSimulator* SimKit_Simulator() { return simkit::KitSimulator(); }

TVK_EXPORT int KIT(CardReader_Open)(int* handle, const char* port) { return simkit::OpenReader(handle); }

TVK_EXPORT int KIT(CardReader_Close)(int handle) { return simkit::CloseReader(handle); }

TVK_EXPORT int KIT(ICC_Reset)(int handle, int slot, unsigned char* atr, int* atrLength) {
  return simkit::ResetCard(handle, slot, atr, atrLength);
}

TVK_EXPORT int KIT(ICC_PowerOff)(int handle, int slot) { return simkit::PowerOffCard(handle, slot); }

TVK_EXPORT int KIT(KIT_APDU)(int handle, int slot, unsigned char* command, int commandLength,
                             unsigned char* response, int* responseLength) {
  return simkit::ExchangeApdu(handle, slot, command, commandLength, response, responseLength);
}

TVK_EXPORT int KIT(ICC_CardInsert)(int handle, int slot) { return simkit::CardInserted(handle, slot); }

#ifdef KIT_VERSION_QUERY
TVK_EXPORT int KIT(GetVerInfo)(char* info) {
  strcpy(info, "SIMKIT-1.0");
  return 0;
}
#endif
