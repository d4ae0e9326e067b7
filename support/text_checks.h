#pragma once
// Character checks that every input document undergoes.
#include <string>
#include <string_view>
#include <vector>

// The text holds an apostrophe or a vertical bar.
bool HasIllegalChar(const std::wstring& text);
bool HasIllegalChar(const std::string& text);
// The same test of a UTF-16 text (as the HIS sends its documents).
bool HasIllegalChar(std::u16string_view text);
// A byte with the high bit set is directly followed by another such byte
// (a double-byte character of the ANSI code page). Null gives false.
bool HasDoubleByteChar(const char* text);
// The text's narrow form holds no double-byte character (a lead byte
// 0x81-0xFE and its trail byte, which may be below 0x80).
bool NoChineseChar(const std::wstring& text);
// No two entries are equal (exact comparison); true for 0 or 1 entry.
bool AllDistinct(const std::vector<std::wstring>& texts);
