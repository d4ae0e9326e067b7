/*
 * Formats in two passes, one to measure and one to write, so no fixed buffer limits the text. A
 * null format gives an empty string.
 */
#include "documents/string_format.h"

#include <cstdarg>
#include <cstdio>

#include "support/text_convert.h"

std::string StringFormat(const char* format, ...) {
  if (format == nullptr) return std::string();
  va_list args;
  va_start(args, format);
  va_list again;
  // Measuring uses up `args`, so the second pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length < 0) {
    text = WStringToString(L"StringFormat格式化字符串遇到未知异常");
  } else {
    // vsnprintf also writes a terminating null: "abc" needs 4 bytes, and the later resize returns
    // to 3.
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}
