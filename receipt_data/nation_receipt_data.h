#pragma once
// The print-data document of an off-site (national) trade.
#include <string>

#include "DSNationTrade.h"

namespace receipt_data {

// The texts of the receipt request that the trade does not hold (ANSI).
struct NationReceiptTexts {
  std::string version;       // root attribute of every output document
  std::string selector;      // invoice-version selector: "1" the 133 form, else the 318 form
  std::string businessInfo;  // the request's businessinfo
  std::string hospType;      // the request's hosptype
  std::string feeCode;       // the request's Feecode
  std::string outpatientNo;  // the request's Outpatientno
};

// The identity number with its middle masked: 6 characters, "********",
// then characters 14 to 17. Throws std::out_of_range (ANSI text) for a
// number shorter than 14 characters.
std::wstring MaskedIdNumber(const std::wstring& idNumber);

// The print-data document (UTF-16 text); empty when no document can be made.
std::u16string BuildNationReceiptData(const LCYBDSNation::Trade& trade, const NationReceiptTexts& texts);

}  // namespace receipt_data
