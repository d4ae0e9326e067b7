/*
 * Builds the error texts of the library: a message converted to the ANSI code page, followed by a
 * suffix with function and error number.
 */
#include "card/card_exception.h"

#include <cstdio>

#include "platform/codepage.h"

using platform::Utf8ToAnsi;

namespace chip {

int AppendErrorSuffix(std::string* message, int function, int error) {
  if (!message) return 0;
  static const std::string head = Utf8ToAnsi(u8"---(错误函数号：");
  static const std::string middle = Utf8ToAnsi(u8" 错误号：");
  char number[64];
  snprintf(number, sizeof number, "%d", function);
  char code[64];
  // The cast gives negative codes their 32-bit form: function 25 with error -1 ends in 25 and
  // 0xffffffff.
  snprintf(code, sizeof code, "0x%x)", static_cast<unsigned>(error));
  *message += head + number + middle + code;
  return 0;
}

CardException FailWith(const char* utf8Message, int function, int code) {
  std::string message = Utf8ToAnsi(utf8Message);
  AppendErrorSuffix(&message, function, code);
  return CardException(std::move(message), code);
}

}  // namespace chip
