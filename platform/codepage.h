#pragma once
// Code-page conversions as the Windows interfaces do them: narrow text is in a
// Windows code page (936 for ANSI, 54936 for GB18030), wide text is UTF-16
// (the BSTR text) or wchar_t (UTF-32 here, Ice's wide strings).
//
// Conversions are lenient as MultiByteToWideChar / WideCharToMultiByte are
// without flags: a character the code page cannot represent becomes "?", a
// byte sequence that is not valid in the code page becomes U+FFFD. They never
// throw for bad input and do not depend on the process locale.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class CodePage { Ansi = 936, Gb18030 = 54936 };

std::u16string NarrowToUtf16(std::string_view bytes, CodePage cp = CodePage::Ansi);
std::string Utf16ToNarrow(std::u16string_view text, CodePage cp = CodePage::Ansi);
std::wstring NarrowToWide(std::string_view bytes, CodePage cp = CodePage::Ansi);
std::string WideToNarrow(std::wstring_view text, CodePage cp = CodePage::Ansi);

// NarrowToWide(WideToNarrow(text)) in the ANSI code page: what a wide text
// keeps of itself across the code page ("?" for what it cannot hold),
// without building the narrow text between.
std::wstring WideThroughAnsi(std::wstring_view text);

// Unicode forms among themselves (no code page involved). Unpaired
// surrogates and invalid UTF-8 become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// As many whole characters of `text` as fit in `room` bytes, written to
// `out` as Utf16ToUtf8 writes them; `text` keeps what is left. Answers the
// bytes written.
size_t Utf16ToUtf8Into(std::u16string_view& text, char* out, size_t room);
// Utf16ToUtf8(text).size(), without the text.
size_t Utf8Length(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::wstring Utf16ToWide(std::u16string_view text);
std::u16string WideToUtf16(std::wstring_view text);
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

// WideToUtf8(NarrowToWide(bytes)): an ANSI text in UTF-8, without the wide
// text between (log lines pass here).
std::string AnsiToUtf8(std::string_view bytes);
// AnsiToUtf8(bytes) when it takes at most `most` bytes; else its beginning,
// cut at the start of a character, followed by `mark`, within `most` bytes
// together (`most` is at least the mark's size). Only the beginning of
// `bytes` that this needs is converted: a text of megabytes costs what its
// beginning does.
std::string AnsiToUtf8Cut(std::string_view bytes, size_t most, std::string_view mark);

// UTF-8 text, as the sources write their messages, in the ANSI code page:
// the one way every library turns a u8"" literal into its narrow text.
std::string Utf8ToAnsi(std::string_view utf8);
// The same for a null-terminated text; "" for a null pointer.
std::string Utf8ToAnsi(const char* utf8);

// The first character of a UTF-8 text that the ANSI code page cannot keep
// as itself (Utf8ToAnsi would give "?" or another character for it; a byte
// that is not UTF-8 counts as U+FFFD); none when the whole text converts to
// ANSI and back unchanged. For texts that must not be stored changed.
std::optional<char32_t> FirstCharOutsideAnsi(std::string_view utf8);

}  // namespace platform
