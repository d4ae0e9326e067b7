#pragma once
// The hand-off of a print-data document to the receipt printing library.
#include <functional>
#include <string>

#include "DSNationTrade.h"

namespace receipt_data {

// The printing library's entry: (document, reply, replySize, out, selector).
using ReceiptPrinter = std::function<int(const char16_t*, char*, int, int*, int)>;

// Prints one receipt with the pharmacy's print settings. Returns the
// library's result (0 printed, -1 failed with a reply text, -99 not printed).
// A call that throws is reported as a failure (-1) with a hint about the
// library, never as printed.
int PrintReceiptData(const std::u16string& document, char* reply, int replySize, int* out);
int PrintReceiptDataWith(const ReceiptPrinter& printer, const std::u16string& document, char* reply, int replySize,
                         int* out);

// Prints a document with a 2048-byte reply and reports as both receipt paths
// do: `message` the reply text, `detailFlag` "0" when every fee detail went
// onto the receipt, "1" when they still have to be printed.
int PrintReceiptAndReport(const std::u16string& document, std::string& message, std::string& detailFlag,
                          const ReceiptPrinter& printer = nullptr);

struct NationReceiptTexts;
// The off-site receipt: builds the document from a copy of the trade, logs
// it whole when TradeFileLog is "1", prints it and reports as above. A
// failure while building propagates; nothing is printed then.
int PrintNationReceipt(LCYBDSNation::Trade trade, const NationReceiptTexts& texts, std::string& message,
                       std::string& detailFlag);

}  // namespace receipt_data
