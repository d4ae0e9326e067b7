/*
 * Wraps the platform's code page calls and trims their results to the rules callers rely on.
 * Narrowing goes through WCharToString and widening from bytes through Widen; AnsiRoundTrip
 * repeats Widen's last steps itself, so a change to them must be made in both.
 */
#include "support/text_convert.h"

#include <cwchar>

std::string WCharToString(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return std::string();
  std::string narrow = platform::WideToNarrow(std::wstring_view(text, std::wcslen(text)));
  // A conversion never yields a null byte from non-null characters, but the
  // rule is "up to the first null", so keep it exact.
  return narrow.substr(0, narrow.find('\0'));
}

std::string WStringToString(const std::wstring& text) { return WCharToString(text.c_str()); }

namespace text_convert_detail {
std::wstring Widen(std::string_view bytes, platform::CodePage cp) {
  if (bytes.empty()) return std::wstring();
  std::wstring wide = platform::NarrowToWide(bytes, cp);
  if (!wide.empty() && wide.front() == L'\xFEFF') wide.erase(0, 1);
  // Cuts at the first null: the five bytes "ab\0cd" widen to five characters, wcslen gives 2 and
  // "ab" remains.
  wide.resize(std::wcslen(wide.c_str()));
  return wide;
}
}  // namespace text_convert_detail

std::wstring CharToWString(const char* bytes, std::size_t count) {
  if (bytes == nullptr || count == 0) return std::wstring();
  return text_convert_detail::Widen(std::string_view(bytes, count), platform::CodePage::Ansi);
}

std::wstring StringToWString(const std::string& text) { return CharToWString(text.data(), text.size()); }

std::wstring AnsiRoundTrip(const std::wstring& text) {
  // The view built from c_str() ends at the first null, as WStringToString's input does.
  std::wstring wide = platform::WideThroughAnsi(std::wstring_view(text.c_str()));
  if (!wide.empty() && wide.front() == L'\xFEFF') wide.erase(0, 1);
  wide.resize(std::wcslen(wide.c_str()));
  return wide;
}
