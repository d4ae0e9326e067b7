#pragma once
// The receipt of a trade settled through the QELN service: its print-data
// document and its printing.
#include <string>

#include "QELNTrade.h"

namespace receipt_data {

// The texts of the receipt request that the trade does not hold (ANSI).
struct LocalReceiptTexts {
  std::string version;        // root attribute of every output document
  std::string militaryCode1;  // PLACode1
  std::string militaryCode2;  // PLACode2
  std::string businessNo;     // the request's businessinfo
  std::string organizationType;  // the request's hosptype
};

// The insurance type the receipt shows: the person's fund type, 300 for a
// civil servant of type 3, 911 for a resident type with account money.
std::string LocalInsuranceType(const LCYBQELN::Trade& trade);
// The settlement note (ANSI) printed twice on the receipt.
std::string LocalSettlementNote(const LCYBQELN::Trade& trade, const std::string& insuranceType);

// The print-data document (UTF-16 text); empty when no document can be made.
std::u16string BuildLocalReceiptData(const LCYBQELN::Trade& trade, const LocalReceiptTexts& texts);

// Builds and prints the receipt. `message` receives the printing library's
// reply, `detailFlag` "1" when the fee details still have to be printed
// separately, else "0". Returns the printing result (0 printed).
int PrintLocalReceipt(const LCYBQELN::Trade& trade, const LocalReceiptTexts& texts, std::string& message,
                      std::string& detailFlag);

}  // namespace receipt_data
