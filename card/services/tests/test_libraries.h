#pragma once
// The exports of the two test libraries linked as the deliverables are: the
// card side (the card library's LCYBCountryEC) and the settlement side (the
// settlement component's).
#include "platform/export.h"

// Sends a Person whose texts are "chip1".."chip23" to the card side's
// credential stand-in, which echoes it. 0 when all came back, the number of
// the first that did not, or a negative number when the call failed.
TVK_EXPORT int TestChip_PersonRoundTrip(const char* proxyText);
TVK_EXPORT int TestChip_GetHospCode(char* hospCode, int size);

// Sends a Person whose texts are "rx1".."rx30" to the settlement side's
// credential stand-in, which answers it with the person found. Returns 0
// when every text the stand-in keeps came back, the number of the first
// text that did not, or a negative number when the call failed; the found
// person's name goes to name (UTF-8).
TVK_EXPORT int TestRx_PersonRoundTrip(const char* proxyText, char* name, int nameSize);
