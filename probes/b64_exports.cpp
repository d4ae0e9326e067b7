// TuvakB64 over the one Base64 of the system.
#include <cstdint>
#include <cstring>

#include "probes/tuvak_b64.h"
#include "support/base64.h"

TVK_EXPORT int TVK_STDCALL base64_encode(const unsigned char* data, uint32_t length, char* out,
                                         int* outLength) {
  // Null data is accepted only together with length 0.
  if (!out || !outLength || (!data && length)) return -1;
  std::size_t n = Base64EncodeBufferSize(length);
  // The size_t pointer selects the support function; this export of the same name takes an int
  // pointer.
  if (::base64_encode(data, length, out, &n) != 0) return -1;
  *outLength = static_cast<int>(n);
  return 0;
}

TVK_EXPORT int TVK_STDCALL base64_decode(const char* text, unsigned char* out, int* outLength) {
  if (!text || !outLength) return -1;
  std::size_t n = Base64DecodeBufferSize(strlen(text));
  // A null out passes only when the computed size is zero, as for texts under four characters.
  if (n && !out) return -1;
  if (::base64_decode(text, out, &n) != 0) return -1;
  *outLength = static_cast<int>(n);
  return 0;
}
