/*
 * Turns bytes into Base64 text and back, through an encoder and a decoder that share one alphabet.
 * The decoding table is computed from that alphabet at compile time, so the two directions cannot
 * disagree. The C forms do no coding themselves: they run the C++ functions, compare the result
 * with the caller's capacity, and only then copy, so a refused call leaves the buffer and
 * *outLength as they were.
 */
#include "support/base64.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
  signed char value[256];
  constexpr DecodeTable() : value() {
    // -1 marks a character outside the alphabet; the element type is signed char because plain
    // char may be unsigned, and -1 would then read as 255.
    for (int i = 0; i < 256; ++i) value[i] = -1;
    // Stops at 64 so that the array's terminating zero gets no value.
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
};
constexpr DecodeTable kDecode;

}  // namespace

std::string Base64Encode(const void* bytes, std::size_t length) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::string out;
  out.reserve(Base64EncodeBufferSize(length));
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const unsigned v = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left fills two characters: "A" (0x41) gives sextets 16 and 16, so "QQ==".
  if (length - i == 1) {
    const unsigned v = in[i] << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (length - i == 2) {
    const unsigned v = in[i] << 16 | in[i + 1] << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) { return Base64Encode(bytes.data(), bytes.size()); }

std::vector<unsigned char> Base64Decode(std::string_view text) {
  std::vector<unsigned char> out;
  out.reserve(Base64DecodeBufferSize(text.size()));
  for (std::size_t g = 0; g + 4 <= text.size(); g += 4) {
    unsigned bits = 0;
    int sextets = 0, pads = 0;
    for (std::size_t k = g; k < g + 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[k]);
      if (c == '=') {
        ++pads;
      } else if (kDecode.value[c] >= 0) {
        // Placed by the number of sextets so far, not by position, so a skipped character leaves
        // no gap in the bits.
        bits |= static_cast<unsigned>(kDecode.value[c]) << (18 - 6 * sextets);
        ++sextets;
      }
    }
    int count = pads >= 3 ? 0 : 3 - pads;
    // Whole bytes the sextets fill: three characters and a line break hold 18 bits, so two bytes,
    // although no "=" lowers the count from 3.
    const int held = sextets * 6 / 8;
    if (count > held) count = held;
    for (int b = 0; b < count; ++b) out.push_back(static_cast<unsigned char>(bits >> (16 - 8 * b)));
    if (pads > 0) break;
  }
  return out;
}

int base64_encode(const unsigned char* bytes, std::size_t length, char* out, std::size_t* outLength) {
  if ((bytes == nullptr && length > 0) || out == nullptr || outLength == nullptr) return -1;
  const std::string text = Base64Encode(bytes, length);
  // The terminating zero counts: "QQ==" needs a capacity of 5.
  if (*outLength < text.size() + 1) return -1;
  std::memcpy(out, text.c_str(), text.size() + 1);
  *outLength = text.size() + 1;
  return 0;
}

int base64_decode(const char* text, unsigned char* out, std::size_t* outLength) {
  if (text == nullptr || outLength == nullptr) return -1;
  const std::vector<unsigned char> bytes = Base64Decode(text);
  // Nothing to write (a text shorter than one group): no buffer is needed.
  if (out == nullptr && !bytes.empty()) return -1;
  if (*outLength < bytes.size()) return -1;
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  *outLength = bytes.size();
  return 0;
}
