#include "support/text_checks.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "support/text_convert.h"

bool HasIllegalChar(const std::wstring& text) { return text.find_first_of(L"'|") != std::wstring::npos; }

bool HasIllegalChar(std::u16string_view text) {
  // memchr finds a byte at the machine's best speed (a whole document passes
  // here); a byte found is one of ours only when its unit is.
  const char* bytes = reinterpret_cast<const char*>(text.data());
  const char* end = bytes + text.size() * sizeof(char16_t);
  for (const char16_t wanted : {u'\'', u'|'}) {
    const char* p = bytes;
    while (p < end && (p = static_cast<const char*>(std::memchr(p, static_cast<int>(wanted), static_cast<size_t>(end - p))))) {
      const size_t unit = static_cast<size_t>(p - bytes) / sizeof(char16_t);
      if (text[unit] == wanted) return true;
      p = bytes + (unit + 1) * sizeof(char16_t);
    }
  }
  return false;
}

bool HasIllegalChar(const std::string& text) {
  // Character by character: the second byte of a double-byte character may
  // be 0x7C without the text holding a vertical bar.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x81 && c <= 0xFE)
      ++i;
    else if (c == '\'' || c == '|')
      return true;
  }
  return false;
}

bool HasDoubleByteChar(const char* text) {
  if (text == nullptr) return false;
  for (const char* p = text; p[0] != '\0' && p[1] != '\0'; ++p)
    if ((p[0] & 0x80) && (p[1] & 0x80)) return true;
  return false;
}

bool NoChineseChar(const std::wstring& text) {
  // Character by character in code page 936: a lead byte and the trail byte
  // after it, which may be below 0x80 (U+4E02 is 0x81 0x40).
  if (std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0 && c < 0x80; })) return true;
  const std::string narrow = WStringToString(text);
  for (std::size_t i = 0; i + 1 < narrow.size(); ++i) {
    const unsigned char lead = static_cast<unsigned char>(narrow[i]);
    const unsigned char trail = static_cast<unsigned char>(narrow[i + 1]);
    if (lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F) return false;
  }
  return true;
}

bool AllDistinct(const std::vector<std::wstring>& texts) {
  std::unordered_set<std::wstring> seen;
  for (const auto& t : texts)
    if (!seen.insert(t).second) return false;
  return true;
}
