/*
 * Passes a finished document to the printing library and reports the outcome.
 * PrintReceiptAndReport owns the reply buffer and turns the library's reply and out value into the
 * two strings callers receive. The library call goes through a replaceable function, and a
 * standard exception from it becomes an ordinary failure result. The off-site path also builds and
 * logs its document first.
 */
#include "receipt_data/print_receipt_data.h"

#include <cstring>
#include <exception>
#include <vector>

#include "support/call_log.h"
#include "support/pharmecy_config.h"
#include "platform/codepage.h"
#include "receipt_data/nation_receipt_data.h"
#include "receipt_data/receipt_document.h"
// The printing library is linked at build time, as the component always has been.
#include "printing/tuvak_receipt.h"

namespace receipt_data {
namespace {

// The pharmacy's print settings (not the outpatient ones).
constexpr int kPharmacySelector = 1;
constexpr int kReplySize = 2048;
constexpr int kFailed = -1;

void CopyReply(char* reply, int replySize, const std::string& text) {
  if (!reply || replySize <= 0) return;
  // One byte is kept for the terminator, so a longer text is cut to replySize - 1 bytes.
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(replySize - 1));
  std::memcpy(reply, text.data(), n);
  reply[n] = '\0';
}

}  // namespace

int PrintReceiptDataWith(const ReceiptPrinter& printer, const std::u16string& document, char* reply, int replySize,
                         int* out) {
  try {
    return printer(document.c_str(), reply, replySize, out, kPharmacySelector);
  } catch (const std::exception&) {
    CopyReply(reply, replySize, platform::Utf8ToAnsi("请确认是否在安装目录中存在TuvakReceipt动态库函数！"));
    return kFailed;
  }
}

int PrintReceiptData(const std::u16string& document, char* reply, int replySize, int* out) {
  return PrintReceiptDataWith(&TuvakReceiptAndDetail, document, reply, replySize, out);
}

int PrintReceiptAndReport(const std::u16string& document, std::string& message, std::string& detailFlag,
                          const ReceiptPrinter& printer) {
  std::vector<char> reply(kReplySize, '\0');
  int out = 0;
  // An empty `printer`, the default, selects the linked library.
  const int result = printer ? PrintReceiptDataWith(printer, document, reply.data(), kReplySize, &out)
                             : PrintReceiptData(document, reply.data(), kReplySize, &out);
  // `out` starts at 0, so a call that throws before setting it yields "1": details still to be
  // printed.
  detailFlag = out != 0 ? "0" : "1";
  // Guarantees an end for the string read below, even if the whole buffer was filled.
  reply.back() = '\0';
  message = reply.data();
  return result;
}

int PrintNationReceipt(LCYBDSNation::Trade trade, const NationReceiptTexts& texts, std::string& message,
                       std::string& detailFlag) {
  // Building comes first, so an exception from it leaves nothing logged or printed.
  const std::u16string document = BuildNationReceiptData(trade, texts);
  const PharmecyConfig config;
  LogInfo(platform::Utf16ToNarrow(document), config.TradeFileLog);
  return PrintReceiptAndReport(document, message, detailFlag);
}

}  // namespace receipt_data
