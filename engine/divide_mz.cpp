// The division through the MZDivide service, and the refusals of a division
// that both routes share.
#include "support/text_convert.h"
#include "support/ole_date.h"
#include "engine/guarded_calls.h"
#include "engine/record_conversion.h"
#include "engine/divide_service_call.h"
#include "engine/trade_base.h"

namespace {

constexpr wchar_t kDirectCashOnly[] =
    L"费用分解，在自主购药模式下，由于密码验证未通过导致无法使用个人账户，交易中断。";

// Any state other than 2 or 3, an empty one included, counts as usable.
bool AccountUnusable(const std::wstring& state) { return state == L"2" || state == L"3"; }

}  // namespace

// The chain stops at the first step that returns false. The order matters: CheckChronicCounter
// needs the trade date that FetchDivideTime stores, and CompleteDivideRequest passes on the card
// data that CheckChronicCounter reads.
bool TradeBase::Divide_Drugstore(int b) {
  return CheckDivideAllowed(b) && StartDivide(b) && FetchDivideTime() && CheckChronicCounter() &&
         CompleteDivideRequest() && RunDivide() && FinishDivide();
}

bool TradeBase::CheckDivideAllowed(int b) { return CheckDivideAllowedFor(b, redList.personcount, redList.text4); }

// Balance and account state are parameters because each route keeps its own copy of them. They
// matter only in buy mode 1; there the case with both faults is tested first, so that its text
// names both.
bool TradeBase::CheckDivideAllowedFor(int b, double balance, const std::wstring& accountState) {
  const wchar_t* refusal = nullptr;
  if (personRead == 0) {
    refusal = L"请先调用，GetPersonInfo_DrugStore方法！";
  } else if (b != buyMode) {
    refusal = L"费用分解接口传入的购药方式字段与获取人员信息传入的购药方式不符，不能进行后续操作。";
  } else if (buyMode == 1) {
    if (balance == 0 && AccountUnusable(accountState))
      refusal = L"在直接购药模式下，该参保人的个人账户余额为零且个人账户状态为不可用，无法进行后续个人账户相关操作。";
    else if (balance == 0)
      refusal = L"在直接购药模式下，该参保人的个人账户余额为零，无法进行后续个人账户相关操作。";
    else if (AccountUnusable(accountState))
      refusal = L"在直接购药模式下，该参保人的个人账户状态为不可用，无法进行后续个人账户相关操作。";
  }
  if (!refusal) return true;
  resultMessage = WStringToString(refusal);
  resultState = 1;
  return false;
}

// divided drops to 0 before the service is asked, so an attempt that fails midway does not leave
// an earlier division standing as finished.
bool TradeBase::StartDivide(int b) {
  buyMode = b;
  divided = 0;
  resultMessage.clear();
  resultState = 2;
  divideRequest.certid = StringToWString(cardPerson.card_no);
  return true;
}

bool TradeBase::FetchDivideTime() {
  LCYB::StatInfoSeq list;
  double t = mzClient->GetServerDateTime(list);
  divideRequest.tradedate = t;
  // Kept before the time is tested, so the service's messages are there on failure too. A negative
  // time means failure and leaves divideTime unchanged.
  messages.insert(messages.end(), list.begin(), list.end());
  if (t < 0) {
    resultState = 4;
    return false;
  }
  divideTime = t;
  return true;
}

bool TradeBase::CheckChronicCounter() {
  // The year comes from the service's time, not the local clock, and must be set before the card
  // is read with this structure.
  cardMzInfo.year = GetDateYear(divideRequest.tradedate);
  if (CallReadCardMzInfo(deviceHandle, &cardMzInfo, &resultMessage) != 0) {
    resultState = 3;
    return false;
  }
  // A count of 9 still passes; 10 is refused.
  if (cardMzInfo.chronicCount > 9) {
    resultMessage = WStringToString(L"该社保卡记录的参保人待遇中的慢病干预次数超过9次，属于异常卡片，系统将不再进行后续流程。");
    resultState = 3;
    return false;
  }
  return true;
}

bool TradeBase::CompleteDivideRequest() {
  divideRequest.psamNo.clear();
  divideRequest.version = L"1.001";
  divideRequest.buymode = buyMode == 1 ? L"1" : L"2";
  FillDivideRequestPerson(divideRequest, cardPerson, redList, personType, cardMzInfo, "1.000", 0);
  divideRequest.signver = L"2";
  divideRequest.trademicode = StringToWString(drugStoreId);
  return true;
}

bool TradeBase::RunDivide() {
  if (!CallDivideService(*mzClient, divideRequest, divideResult, messages)) return false;
  // CheckPassword runs only when a password is required. By now CallDivideService has set divided
  // to 1, which is why the refusal below sets it back to 0.
  if (!IsPasswordRequired() || CheckPassword()) {
    resultState = 2;
    return true;
  }
  if (buyMode == 1) {
    resultMessage = WStringToString(kDirectCashOnly);
    divided = 0;
    resultState = 1;
    return false;
  }
  // Without the password the account's share moves to cash and the total stays the same: cash 20
  // with an account share of 30 becomes cash 50 and 0.
  divideResult.cash += divideResult.personcountpay;
  divideResult.personcountpay = 0;
  resultState = 2;
  return true;
}

bool TradeBase::FinishDivide() {
  currentTradeNo = divideResult.tradeno;
  divided = 1;
  divisionRoute = DivisionRoute::MZDivide;
  // Also drops any text left by a password check that failed before the division went on in cash.
  resultMessage.clear();
  resultState = 2;
  return true;
}
