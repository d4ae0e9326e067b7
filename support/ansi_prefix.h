#pragma once
// Cutting ANSI (code page 936) text to a number of bytes without splitting a
// double-byte character, so that what remains still decodes.
#include <cstddef>
#include <string_view>

// The longest prefix of `text` of at most `maxBytes` bytes that ends on a
// character boundary.
std::string_view AnsiPrefix(std::string_view text, std::size_t maxBytes);
