// TuvakB64: Base64 for host programs, over the one Base64 of the system.
// Every buffer is the caller's, sized as the caller knows it must be.
#include <cstdint>
#include <cstring>

#include "support/base64.h"
#include "platform/export.h"

// Writes 4 * ceil(length / 3) characters and a zero; *outLength = characters + 1.
TVK_EXPORT int TVK_STDCALL base64_encode(const unsigned char* data, uint32_t length, char* out,
                                         int* outLength) {
  if (!out || !outLength || (!data && length)) return -1;
  std::size_t n = Base64EncodeBufferSize(length);
  if (::base64_encode(data, length, out, &n) != 0) return -1;
  *outLength = static_cast<int>(n);
  return 0;
}

// Writes at most 3 * floor(strlen(text) / 4) bytes; *outLength = bytes written.
TVK_EXPORT int TVK_STDCALL base64_decode(const char* text, unsigned char* out, int* outLength) {
  if (!text || !outLength) return -1;
  std::size_t n = Base64DecodeBufferSize(strlen(text));
  if (n && !out) return -1;
  if (::base64_decode(text, out, &n) != 0) return -1;
  *outLength = static_cast<int>(n);
  return 0;
}
