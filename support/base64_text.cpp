#include "support/base64_text.h"

#include <algorithm>

#include "support/text_convert.h"
#include "support/ansi_prefix.h"
#include "support/base64.h"

namespace {
constexpr std::size_t kEncodeLimit = 2000;  // bytes of narrow text encoded
constexpr std::size_t kDecodeLimit = 1999;  // decoded bytes kept (2000 with the terminating zero)
}  // namespace

std::string NarrowToBase64(std::string_view narrow) {
  // Cut on a character boundary so that what the host decodes is whole text.
  return Base64Encode(AnsiPrefix(narrow, kEncodeLimit));
}

std::string WStringToBase64(const std::wstring& text) { return NarrowToBase64(WStringToString(text)); }

std::wstring Base64ToWString(const std::string& base64) {
  const std::vector<unsigned char> bytes = Base64Decode(base64);
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  text = text.substr(0, text.find('\0'));
  return StringToWString(std::string(AnsiPrefix(text, kDecodeLimit)));
}
