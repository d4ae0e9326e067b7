/*
 * Edits a narrow string in place and returns the same reference, so calls can be chained.
 */
#include "support/text_trim.h"

#include <algorithm>

namespace {
constexpr const char* kWhitespace = " \f\n\t\r\v";
bool IsWhitespace(char c) { return c != '\0' && std::char_traits<char>::find(kWhitespace, 6, c) != nullptr; }
}  // namespace

std::string& RemoveWhitespace(std::string& text) {
  text.erase(std::remove_if(text.begin(), text.end(), IsWhitespace), text.end());
  return text;
}

std::string& TrimLeft(std::string& text) {
  // If only whitespace is found the search gives npos, and erasing that many characters empties
  // the text.
  text.erase(0, text.find_first_not_of(kWhitespace));
  return text;
}

std::string& TrimRight(std::string& text) {
  const auto last = text.find_last_not_of(kWhitespace);
  // In " a b \r\n" the last kept character is at 3, so erasing starts at 4.
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

std::string& ToUpper(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}
