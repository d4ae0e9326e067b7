#pragma once
// Personal-account business envelopes of the outpatient service's
// MZGeneralDeal: deduction ("1", "3") and reversal ("2", "4").

#include <optional>
#include <string>

#include "Trade.h"

namespace services::account {

// Business names.
inline const std::wstring kPasswordCheck = L"PRO_ACC_CHECKPASSWORD";

// Request keys. "ORI_EXCHANEGDATE" is spelled as the service expects it.
inline const std::wstring kPassword = L"PASSWORD";
inline const std::wstring kOriAccSubtractSn = L"ORI_ACCSUBTRACTSN";
inline const std::wstring kOriExchangeDate = L"ORI_EXCHANEGDATE";

// Reply keys. "BANLANCE" is spelled as the service sends it.
inline const std::wstring kIsCorrect = L"IsCorrect";
inline const std::wstring kRetryCount = L"RetryCount";
inline const std::wstring kFailReason = L"FAIL_REASON";
inline const std::wstring kDeductionFlag = L"DEDUCTION_FLAG";
inline const std::wstring kBalance = L"BANLANCE";

// "%0.2f" of value, independent of the locale; "-0.00" becomes "0.00".
std::wstring AmountText(double value);

// The 14 digits year, month, day, hour, minute, second of an OLE date.
std::wstring ExchangeDateText(double oleDate);

// For code "3": the keys taken from the stored trade as the service returns
// it (GetTrade), put in before the envelope is built.
void PutStoredTradeKeys(const LCYB::Trade& stored, LCYB::StringMap& request);

// Puts the envelope of code into request; entries already there stay unless
// a key of the envelope replaces them. "1" and "3" are deductions, "2" and
// any other code a reversal.
void BuildEnvelope(const LCYB::Trade& trade, const std::wstring& code, LCYB::StringMap& request);

// A reply value; a missing key reads as the empty text.
std::wstring ReplyText(const LCYB::StringMap& reply, const std::wstring& key);

// The balance the reply reports under "BANLANCE": digits with at most one
// point, "-" allowed before them. Nothing when the key is missing or its text
// is not such a number: an unreadable balance is never 0.00.
std::optional<double> ReplyBalance(const LCYB::StringMap& reply);

// The account operation was done: result 0 and "DEDUCTION_FLAG" "1".
bool OperationDone(int result, const LCYB::StringMap& reply);

}  // namespace services::account
