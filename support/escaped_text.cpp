#include "support/escaped_text.h"

namespace {

void AppendByteEscape(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

// The length of the well-formed UTF-8 character at `at` (2 to 4 bytes; no
// overlong form, surrogate or code point past U+10FFFF), and its code
// point; 0 when the bytes there are no such character.
std::size_t CharacterAt(std::string_view text, std::size_t at, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
    least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
    least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xc0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3f);
  }
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

}  // namespace

std::string EscapedText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
          if (byte < 0x20 || byte == 0x7f) {
            AppendByteEscape(out, byte);
          } else {
            out += utf8[i];
          }
      }
      ++i;
      continue;
    }
    char32_t code = 0;
    const std::size_t length = CharacterAt(utf8, i, code);
    if (length == 0) {
      AppendByteEscape(out, byte);
      ++i;
      continue;
    }
    // The C1 controls (a terminal takes U+009B as the start of a sequence).
    if (code <= 0x9f) {
      for (std::size_t k = 0; k < length; ++k) AppendByteEscape(out, static_cast<unsigned char>(utf8[i + k]));
    } else {
      out.append(utf8.substr(i, length));
    }
    i += length;
  }
  return out;
}
