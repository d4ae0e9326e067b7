// The refund division of a finished trade: on the MZDivide route with the
// card's treatment record of the trade's year, on the QELN route without the
// card.
#include <algorithm>
#include <vector>

#include "support/text_convert.h"
#include "support/base64.h"
#include "support/ole_date.h"
#include "engine/guarded_calls.h"
#include "engine/record_conversion.h"
#include "engine/trade_base.h"

namespace {

constexpr wchar_t kReadPersonFirst[] = L"请先调用，GetPersonInfo_DrugStore方法！";
constexpr wchar_t kTradeNoLength[] = L"交易流水号长度应为22位，不能进行该项操作。";
constexpr wchar_t kOperatorTooLong[] = L"操作员姓名长度不能超过10个汉字，不能进行该项操作。";
constexpr std::size_t kTradeNoLengthChars = 22;
constexpr std::size_t kOperatorMaxChars = 10;

// The whole decoded text up to its first zero byte: the name is checked
// after decoding, so nothing of it may be cut off before.
std::wstring DecodeOperator(const std::wstring& encoded) {
  const std::vector<unsigned char> bytes = Base64Decode(WStringToString(encoded));
  // Without a zero byte find() returns the end and the whole text is used. The bytes A, B, 0, C
  // give "AB".
  return StringToWString(std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0)));
}

}  // namespace

int TradeBase::TradeNumberYear(const std::wstring& tradeNo) {
  const std::string narrow = WStringToString(tradeNo);
  int year = 0;
  // Takes the eleventh and twelfth characters as a two-digit year: "24" there gives 2024. A
  // character that is not a digit ends the reading, so "2x" gives 2002, and a number too short to
  // reach these places gives 2000.
  for (std::size_t i = 10; i < 12 && i < narrow.size(); ++i) {
    const char c = narrow[i];
    if (c < '0' || c > '9') break;
    year = year * 10 + (c - '0');
  }
  return 2000 + year;
}

bool TradeBase::CheckRefundTradeNo(const std::wstring& tradeNo) {
  if (tradeNo.size() == kTradeNoLengthChars) return true;
  resultMessage = WStringToString(kTradeNoLength);
  resultState = 1;
  return false;
}

// Decodes the name in place when pb6Mode is 1, so the caller's string holds the plain name
// afterwards and must not be passed in a second time. The length is counted in wide characters
// after decoding: ten pass, eleven are refused, and an empty name passes.
bool TradeBase::CheckRefundOperator(std::wstring& name) {
  if (pb6Mode == 1) name = DecodeOperator(name);
  if (name.size() <= kOperatorMaxChars) return true;
  resultMessage = WStringToString(kOperatorTooLong);
  resultState = 1;
  return false;
}

void TradeBase::RefundmentDivide_Drugstore(const std::wstring& TradeNo, const std::wstring& Operator) {
  refundTradeNo = TradeNo;
  refundOperator = Operator;
  // The steps stop at the first false, and the failing step has set resultState itself: 1 for
  // refused input, 3 for the card, 4 for the service. The input check comes before the card is
  // read because the year to read is taken from the trade number.
  CheckPersonRead() && CheckRefundInput() && ReadRefundTreatment() && BuildRefundRecords() && FetchRefundTime() &&
      RunRefundDivide();
}

bool TradeBase::CheckPersonRead() {
  if (personRead != 0) return true;
  resultMessage = WStringToString(kReadPersonFirst);
  resultState = 1;
  return false;
}

bool TradeBase::CheckRefundInput() { return CheckRefundTradeNo(refundTradeNo) && CheckRefundOperator(refundOperator); }

bool TradeBase::ReadRefundTreatment() {
  // Set before the read, because the same record is passed to the card call and has to name the
  // trade's year by then.
  cardMzInfo.year = TradeNumberYear(refundTradeNo);
  if (CallReadCardMzInfo(deviceHandle, &cardMzInfo, &resultMessage) == 0) return true;
  resultState = 3;
  return false;
}

bool TradeBase::BuildRefundRecords() {
  // Cleared here and not later: the time request and the division that follow both report into
  // this list.
  messages.clear();
  MakeTreatment(refundTreatment, cardMzInfo);
  FillRefundPerson(refundPerson, cardPerson, redList, 0);
  return true;
}

bool TradeBase::FetchRefundTime() {
  const double t = mzClient->GetServerDateTime(messages);
  // A negative time means failure. divideTime is assigned only after this test, so it never takes
  // such a value from here.
  if (t < 0) {
    resultState = 4;
    return false;
  }
  divideTime = t;
  return true;
}

bool TradeBase::RunRefundDivide() {
  divideResult.feeitems.clear();
  LCYB::StatInfoSeq list;
  const int r = mzClient->RefundmentDivide(refundTradeNo, StringToWString(drugStoreId), refundOperator, refundPerson,
                                           refundTreatment, divideResult, list);
  // Appended before the return code is tested, so the service's messages reach the caller for a
  // refused division too.
  messages.insert(messages.end(), list.begin(), list.end());
  if (r != 0) {
    resultState = 4;
    return false;
  }
  currentTradeNo = divideResult.tradeno;
  divided = 1;
  divisionRoute = DivisionRoute::MZDivide;
  resultState = 2;
  return true;
}

void TradeBase::RefundmentDivideQeln(const std::wstring& TradeNo, const std::wstring& Operator) {
  // The refund is made for the person of the last person read: without one
  // the request would carry an earlier customer or none.
  if (!CheckPersonRead()) return;
  if (!CheckRefundTradeNo(TradeNo)) return;
  // A copy, because the operator check may decode the name in place and the parameter is const.
  std::wstring name = Operator;
  if (!CheckRefundOperator(name)) return;
  qelnMessages.clear();
  qelnResult.feeitems.clear();
  LCYBQELN::Trade request = LCYBQELN::Trade();
  request.tradeno = TradeNo;
  request.person = qelnPersonResult;
  LCYBQELN::StatInfoSeq list;
  const int r =
      qelnClient->RefundmentDivide(request, StringToWString(drugStoreId), name, qelnPersonResult, qelnResult, list);
  qelnMessages.insert(qelnMessages.end(), list.begin(), list.end());
  if (r != 0) {
    resultState = 4;
    return;
  }
  // Comes before the trade is marked as divided: if the time is not accepted, currentTradeNo,
  // divided and the route are not set from this reply.
  if (!TakeQelnDivideTime()) return;
  currentTradeNo = qelnResult.tradeno;
  divided = 1;
  divisionRoute = DivisionRoute::Qeln;
  resultState = 2;
}
