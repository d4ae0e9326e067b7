// TuvakReceiptAndDetail: the one export of the receipt printing library.
#include <exception>
#include <string>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "printing/receipt_printing.h"
#include "printing/stage.h"
#include "printing/tuvak_receipt.h"

// Keeps exceptions from reaching the caller: the inner try puts the entry's own text before
// whatever failed, and the outer one turns that into kFailed plus a message.
TVK_EXPORT int TuvakReceiptAndDetail(const char16_t* printData, char* message, int messageSize, int* out,
                                     int selector) {
  std::string text;
  int result = printing::kFailed;
  try {
    try {
      // Layout files lie beside this library.
      std::string dir = platform::ModuleDir(reinterpret_cast<const void*>(&TuvakReceiptAndDetail));
      // PrintReceipt joins folder and file name with its own "/", so the trailing separator has to
      // go.
      if (!dir.empty()) dir.pop_back();
      std::u16string data = printData ? std::u16string(printData) : std::u16string();
      result = printing::PrintReceipt(platform::Utf8ToWide(dir), data, out, selector);
    } catch (...) {
      printing::RethrowStaged("打印门诊收据时发生意外错误", printing::kEntryStage);
    }
  } catch (const std::exception& e) {
    text = e.what();
    result = printing::kFailed;
  } catch (...) {
    result = printing::kFailed;
  }
  // For -99 the caller's buffer stays untouched; after a successful print text is empty, so the
  // buffer gets an empty string.
  if (result == printing::kNothingPrinted) return result;
  printing::CopyMessage(message, messageSize, text);
  return result;
}
