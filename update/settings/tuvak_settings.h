#pragma once
// The settings library TuvakSettings: the client's settings of registry
// section "Pharmecy" as one "|"-joined text (the ConfigString: 24 tokens,
// the 7th and 8th always empty), read and written whole.
#include "platform/export.h"

// Fills `buffer` (1024 bytes) with the ConfigString, at most 1023 bytes and
// a NUL; a value that cannot be read gives its default. 0; -1 with the
// failure's text in the buffer.
TVK_EXPORT int TVK_STDCALL GetConfig(char* buffer);
// Writes twelve settings from the ConfigString in `buffer` (at least 1024
// bytes). 0 when all were written; -1 with a text in the buffer when the
// text holds fewer than 20 tokens (nothing is written) or a write failed.
TVK_EXPORT int TVK_STDCALL SetConfig(char* buffer);

// Part of the library's interface since its first version; unused.
TVK_EXPORT int fnTuvakSettings();
extern "C" __attribute__((visibility("default"))) int nTuvakSettings;
