#pragma once
// Conversions between narrow text (ANSI code page 936 bytes in a std::string)
// and wide text (std::wstring). Every boundary of the settlement component
// goes through these, and callers rely on their exact behaviour: a failed or
// empty conversion gives an empty string, the widening pair drops one leading
// U+FEFF and the narrowing pair does not, and every result ends at the first
// null character.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codepage.h"

// Narrow text of a null-terminated wide text; empty for a null pointer.
// Characters the code page cannot represent become "?".
std::string WCharToString(const wchar_t* text);
// WCharToString of the string's text: it ends at the first null character.
std::string WStringToString(const std::wstring& text);
// Wide text of `count` narrow bytes (no terminator needed); empty for a null
// pointer or a count of 0.
std::wstring CharToWString(const char* bytes, std::size_t count);
// CharToWString of the string's bytes with its whole length.
std::wstring StringToWString(const std::string& text);

// StringToWString(WStringToString(text)): what a wide text keeps of itself
// across the ANSI code page, without the narrow text between.
std::wstring AnsiRoundTrip(const std::wstring& text);

namespace text_convert_detail {
// The widening rule in a given code page (the ANSI one in production); kept
// apart so the byte-order-mark rule can be shown with a code page that can
// encode U+FEFF, which 936 cannot.
std::wstring Widen(std::string_view bytes, platform::CodePage cp);
}  // namespace text_convert_detail
