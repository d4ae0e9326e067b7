/*
 * Points the library's terminal at the user card for an export, and turns a result code into the
 * caller's message and return value.
 */
#include "card/record_exports.h"

#include "card/card_exception.h"
#include "card/library_state.h"

namespace chip {

CardTerminal& UserCardTerminal(int handle) {
  CardTerminal& t = Terminal();
  t.readerHandle = handle;
  t.currentSlot = kUserCardSlot;
  return t;
}

int Report(std::string* message, const char* utf8, int function, int code, int result) {
  // A null message drops the text; the result still goes back.
  if (message) {
    *message = platform::Utf8ToAnsi(utf8);
    AppendErrorSuffix(message, function, code);
  }
  return result;
}

int ReportFailure(std::string* message, const char* utf8, int function, int code) {
  if (code == kCommunicationFailure)
    utf8 = u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。";
  return Report(message, utf8, function, code, code);
}

}  // namespace chip
