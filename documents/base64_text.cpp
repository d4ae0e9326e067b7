/*
 * Carries wide text to Base64 and back by way of narrow text, with a byte limit on each direction.
 */
#include "documents/base64_text.h"

#include <algorithm>

#include "com/text_convert.h"
#include "documents/base64.h"

namespace {
constexpr std::size_t kEncodeLimit = 2000;  // bytes of narrow text encoded
constexpr std::size_t kDecodeLimit = 1999;  // decoded bytes kept (2000 with the terminating zero)
}  // namespace

std::string WStringToBase64(const std::wstring& text) {
  const std::string narrow = WStringToString(text);
  return Base64Encode(narrow.data(), std::min(narrow.size(), kEncodeLimit));
}

std::wstring Base64ToWString(const std::string& base64) {
  const std::vector<unsigned char> bytes = Base64Decode(base64);
  const std::size_t kept = std::min(bytes.size(), kDecodeLimit);
  // The text stops at the first zero byte; without one among the kept bytes, end is the end of the
  // kept range.
  const auto end = std::find(bytes.begin(), bytes.begin() + kept, 0);
  return StringToWString(std::string(bytes.begin(), end));
}
