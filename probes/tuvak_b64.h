#pragma once
// The exports of TuvakB64: Base64 for host programs. Every buffer is the
// caller's, sized as the caller knows it must be.
#include <cstdint>

#include "platform/export.h"

// Writes 4 * ceil(length / 3) characters and a zero; *outLength = characters + 1.
TVK_EXPORT int TVK_STDCALL base64_encode(const unsigned char* data, uint32_t length, char* out, int* outLength);
// Writes at most 3 * floor(strlen(text) / 4) bytes; *outLength = bytes written.
TVK_EXPORT int TVK_STDCALL base64_decode(const char* text, unsigned char* out, int* outLength);
