#pragma once
// The exports of a stand-in reader kit: the kit operations under the maker's
// prefix KIT_PREFIX (KIT_APDU names the APDU export after it), as a maker's
// kit offers them, and the simulator behind it for tests.
#include "platform/export.h"
#include "tools/card_simulator/card_simulator.h"

#define TVK_CAT2(a, b) a##b
#define TVK_CAT(a, b) TVK_CAT2(a, b)
#define KIT(name) TVK_CAT(KIT_PREFIX, name)

TVK_EXPORT int KIT(CardReader_Open)(int* handle, const char* port);
TVK_EXPORT int KIT(CardReader_Close)(int handle);
TVK_EXPORT int KIT(ICC_Reset)(int handle, int slot, unsigned char* atr, int* atrLength);
TVK_EXPORT int KIT(ICC_PowerOff)(int handle, int slot);
TVK_EXPORT int KIT(KIT_APDU)(int handle, int slot, unsigned char* command, int commandLength,
                             unsigned char* response, int* responseLength);
TVK_EXPORT int KIT(ICC_CardInsert)(int handle, int slot);
#ifdef KIT_VERSION_QUERY
TVK_EXPORT int KIT(GetVerInfo)(char* info);
#endif

// For tests running in the same process: the kit's simulator, to set faults
// and read the recording.
TVK_EXPORT sim::CardSimulator* SimKit_Simulator();
