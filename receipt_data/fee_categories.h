#pragma once
// The Amount table of a local receipt: the trade's fee items summed by the
// category of their fee-item codes.
#include <string>

#include "QELNTrade.h"
#include "receipt_data/receipt_document.h"

namespace receipt_data {

// The category (element name of the Amount table) of a fee item's code.
// The code is read the way atoi reads it: blanks and a sign, then digits up
// to the first other character; an empty code is Other.
const char* FeeCategoryOf(const std::wstring& feeType);

// Appends the eighteen category rows, each the sum of its items' fees.
void AppendFeeCategoryAmounts(const LCYBQELN::Trade& trade, ReceiptWriter& writer, XmlNode table);

}  // namespace receipt_data
