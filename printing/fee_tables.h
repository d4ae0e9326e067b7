#pragma once
// Preparation of the fee-detail tables of the v133 and v318 receipts: the
// detail rows are grouped by fee category into two alternating tables, or
// replaced by a tip when they do not fit.
#include <libxml/tree.h>

#include <string>

namespace printing {

// Both set *out to 1 when the details went onto the receipt, else 0.
void PrepareV133Details(xmlDoc* data, int detailRowCount, int printDetail, int* out);
void PrepareV318Details(xmlDoc* data, int detailRowCount, int printDetail, int* out);

// The fee category of a fee-item code ("Diagnosis", ..., "Other"); fails
// when the code is not an integer.
std::wstring FeeCategoryOf(const std::wstring& code);

// "Name/Standards", the name shortened so that the pair fits a column
// (byte lengths in code page 936).
std::wstring JoinNameStandards(const std::wstring& name, const std::wstring& standards);

}  // namespace printing
