/*
 * Writes bytes as hexadecimal through one shared loop; the two exported forms differ only in the
 * digit table they pass.
 */
#include "platform/hex_text.h"

namespace platform {

namespace {

// The 17 counts sixteen digits and the closing null.
std::string Hex(const void* bytes, std::size_t size, const char (&digits)[17]) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[in[i] >> 4];
    text += digits[in[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::string HexUpper(const void* bytes, std::size_t size) { return Hex(bytes, size, "0123456789ABCDEF"); }

std::string HexLower(const void* bytes, std::size_t size) { return Hex(bytes, size, "0123456789abcdef"); }

}  // namespace platform
