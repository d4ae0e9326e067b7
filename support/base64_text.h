#pragma once
// The Base64 form of wide texts that PB6 hosts exchange: Base64 of the ANSI
// (936) bytes.
#include <string>
#include <string_view>

// Base64 of at most the first 2000 bytes of ANSI text, cut so that no
// double-byte character is split.
std::string NarrowToBase64(std::string_view narrow);
// NarrowToBase64 of the text's narrow form.
std::string WStringToBase64(const std::wstring& text);
// The wide text of the decoded bytes, up to the first zero byte; at most the
// first 1999 decoded bytes are kept.
std::wstring Base64ToWString(const std::string& base64);
