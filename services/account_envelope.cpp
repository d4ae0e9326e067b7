/*
 * Translates between trades and the string maps exchanged with the account service. On the way
 * out, amounts and dates become fixed-format text and BuildEnvelope picks the serial-number keys
 * by business code. On the way back, the reply readers treat a missing key as empty text or as no
 * value, so callers can tell an unreadable balance from zero.
 */
#include "services/account_envelope.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "support/ole_date.h"

namespace services::account {

namespace {

// Widens char by char, which is right for ASCII such as the digits, sign and point that to_chars
// writes.
std::wstring Widen(const char* begin, const char* end) { return std::wstring(begin, end); }

}  // namespace

std::wstring AmountText(double value) {
  // The largest double has 309 digits before the point, so with sign, point and two decimals 313
  // characters are enough.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (ec != std::errc()) return L"0.00";
  std::wstring text = Widen(buffer, end);
  // A small negative value such as -0.004 rounds to "-0.00".
  if (text == L"-0.00") text = L"0.00";
  return text;
}

std::wstring ExchangeDateText(double oleDate) {
  std::string text = FormatDateTimeCompact(oleDate);
  // An invalid date gives -1 for every part, as the date class of the
  // original platform prints it.
  if (text.empty()) text = "-1-1-1-1-1-1";
  return Widen(text.data(), text.data() + text.size());
}

void PutStoredTradeKeys(const LCYB::Trade& stored, LCYB::StringMap& request) {
  request[kOriAccSubtractSn] = stored.accsubtractsn;
  request[kOriExchangeDate] = ExchangeDateText(stored.exchangedate);
}

void BuildEnvelope(const LCYB::Trade& trade, const std::wstring& code, LCYB::StringMap& request) {
  const std::wstring exchangeDate = ExchangeDateText(trade.exchangedate);
  request[L"PAYSN"] = trade.tradeno;
  request[L"IC_NO"] = trade.person.ic_no;
  request[L"HOSP"] = trade.trademicode;
  request[L"T_CERTID"] = trade.certid;
  request[L"T_SIGNINFO"] = trade.sign;
  request[L"T_BEFOR_SIGN_INFO"] = trade.beforesigninfo;
  request[L"SIGN_VER"] = trade.signver;
  request[L"DATASOURCE"] = L"2";
  request[L"HISBIZTYPE"] = L"1";
  request[L"PSAM_ID"] = trade.psamNo;
  request[L"FundType"] = std::to_wstring(trade.person.fundtype);
  // The sign is dropped, so a personcountpay of -20 goes out as "20.00".
  request[L"PER_AMNT"] = AmountText(std::fabs(trade.personcountpay));
  request[L"ORI_BALANCE"] = AmountText(trade.person.redlist.personcount);
  request[L"EXCHANGEDATE"] = exchangeDate;
  if (code == L"1") {
    request[L"ACCSUBTRACTSN"] = trade.accsubtractsn;
  } else if (code == L"3") {
    // The two original-trade keys are not written in this branch, so those from PutStoredTradeKeys
    // survive.
    request[L"ACCSUBTRACTSN"] = trade.accsubtractsn;
    request[L"ORI_PSYSN"] = trade.psysn;
  } else {
    // A reversal carries its own number, accsubtractsn2, and names the deduction it reverses by
    // accsubtractsn; both dates come from the same exchangedate.
    request[L"ACCSUBTRACTSN"] = trade.accsubtractsn2;
    request[kOriAccSubtractSn] = trade.accsubtractsn;
    request[kOriExchangeDate] = exchangeDate;
  }
}

std::wstring ReplyText(const LCYB::StringMap& reply, const std::wstring& key) {
  auto it = reply.find(key);
  return it == reply.end() ? std::wstring() : it->second;
}

std::optional<double> ReplyBalance(const LCYB::StringMap& reply) {
  auto it = reply.find(kBalance);
  if (it == reply.end()) return std::nullopt;
  std::string text;
  int digits = 0, points = 0;
  for (wchar_t c : it->second) {
    if (c >= L'0' && c <= L'9') {
      ++digits;
    } else if (c == L'.') {
      // Points are merely counted here; "1.2.3" is turned down after the loop.
      ++points;
    } else if (c != L'-' || !text.empty()) {
      return std::nullopt;
    }
    text += static_cast<char>(c);
  }
  // Texts such as "", "-" and "." have no digit and end here.
  if (digits == 0 || points > 1) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool OperationDone(int result, const LCYB::StringMap& reply) {
  return result == 0 && ReplyText(reply, kDeductionFlag) == L"1";
}

}  // namespace services::account
