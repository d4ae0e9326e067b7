#pragma once
// In-place edits of narrow texts. Whitespace is " \f\n\t\r\v".
#include <string>

std::string& RemoveWhitespace(std::string& text);
std::string& TrimLeft(std::string& text);
std::string& TrimRight(std::string& text);
// Only the letters a-z become A-Z (bytes of double-byte characters stay).
std::string& ToUpper(std::string& text);
