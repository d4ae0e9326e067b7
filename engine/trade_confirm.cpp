// Confirmation of a divided trade: on the MZDivide route through the trade
// kind of the sale (card signature, commit, account, card writes), on the
// QELN route with one commit call to the service.
#include <algorithm>
#include <exception>

#include "engine/error_report/client_error_report.h"
#include "support/message_list.h"
#include "support/text_convert.h"
#include "support/ole_date.h"
#include "engine/guarded_calls.h"
#include "engine/trade_base.h"
#include "engine/trade_direct_buy_drug.h"
#include "engine/trade_recipe_buy_drug.h"

namespace {

// A division older than this (seconds, by the server's clock) is cancelled
// rather than confirmed.
constexpr double kConfirmInterval = 6000;
constexpr double kSecondsPerDay = 24 * 3600;

constexpr wchar_t kReadPersonFirst[] = L"请先调用，获取人员信息方法！";
constexpr wchar_t kDivideFirst[] = L"已经开始交易，但未进行费用分解或退费分解，不能直接进行交易确认！";
constexpr wchar_t kIntervalExceeded[] = L"交易确认时间间隔超时，交易被强制取消！";
constexpr wchar_t kOtherRoute[] =
    L"本次费用分解或退费分解不是在当前结算通道上完成的，不能在此通道确认交易，"
    L"请重新获取人员信息并进行分解！";
constexpr wchar_t kException[] =
    L"出现异常，为确保交易的完整性，请操作员调用交"
    L"易查询及回退操作接口。错误提示信息为：";
constexpr wchar_t kUnknownException[] =
    L"出现未知异常并且没有提示信息，为确保交易的完整性，请操作员调用交易查询及"
    L"回退操作接口。";

// Runs body; an exception that leaves it ends the confirmation with state 1
// and a message that sends the operator to the trade query. No rollback is
// tried from here.
template <class Body>
void GuardConfirmation(TradeBase& engine, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    engine.resultMessage = WStringToString(kException) + e.what();
    engine.resultState = 1;
  } catch (...) {
    engine.resultMessage = WStringToString(kUnknownException);
    engine.resultState = 1;
  }
}

bool Refuse(TradeBase& engine, const wchar_t* text) {
  engine.resultMessage = WStringToString(text);
  engine.resultState = 1;
  return false;
}

}  // namespace

bool TradeBase::ConfirmIntervalExceeded(double serverTime) const {
  return (serverTime - divideTime) * kSecondsPerDay > kConfirmInterval;
}

std::unique_ptr<TradeRecipeBuyDrug> TradeBase::CreateTradeObject() {
  try {
    if (!divideResult.psysn.empty()) buyMode = LeadingNumber(divideResult.buymode);
    if (buyMode == 1) return std::make_unique<TradeDirectBuyDrug>();
    return std::make_unique<TradeRecipeBuyDrug>();
  } catch (...) {
    return nullptr;
  }
}

void TradeBase::Trade_Drugstore() {
  GuardConfirmation(*this, [&] {
    if (personRead == 0) return Refuse(*this, kReadPersonFirst);
    if (divided != 1) return Refuse(*this, kDivideFirst);
    // The trade kind signs and commits divideResult: only a division made
    // on this route filled it.
    if (divisionRoute != DivisionRoute::MZDivide) return Refuse(*this, kOtherRoute);
    messages.clear();
    const double serverTime = mzClient->GetServerDateTime(messages);
    if (serverTime < 0) {
      resultState = 4;
      return false;
    }
    if (ConfirmIntervalExceeded(serverTime)) {
      mzClient->CancelTrade(divideResult.tradeno, messages);
      return Refuse(*this, kIntervalExceeded);
    }
    tradeRoutes[divideResult.tradeno] = DivisionRoute::MZDivide;
    RunTradeKind();
    return true;
  });
  // A division that ended (confirmed, or committed and rolled back) no
  // longer waits for a confirmation.
  if (divided == 0) divisionRoute = DivisionRoute::None;
}

void TradeBase::RunTradeKind() {
  std::unique_ptr<TradeRecipeBuyDrug> kind = CreateTradeObject();
  if (!kind) {
    resultMessage = WStringToString(kUnknownException);
    resultState = 1;
    return;
  }
  kind->SetTradeData(deviceHandle, divideRequest, divideResult, cardPerson, mzClient.get(), 0, certSerial, signature,
                     signText, divided, personRead, moduleDirectory, psamNo, componentVersion, tradeKindExtra,
                     drugStoreId, buyMode);
  kind->Trade();
  int state = 0;
  kind->GetTradeResult(resultMessage, divideRequest, divideResult, messages, state, certSerial, signature, signText,
                       divided, personRead, tradeKindExtra);
  resultState = state;
  if (resultState != 4) return;

  if (kind->outcomeUnknown) {
    // A step went unanswered: the service may have acted on it, and may
    // still act on it when the request arrives late. Undoing it now could
    // leave money moved on a voided trade; the state query settles it.
    resultMessage += WStringToString(kTradePending);
    kind->PowerOffCard(deviceHandle, resultMessage, mzClient.get(), cardPerson, divideResult);
    ReportUnsettled();
    return;
  }
  // The kind stopped at or after the commit: the trade is undone, found
  // complete, or left pending for the operator's trade query.
  if (config.MedicareComTradeDebug == "1") {
    std::string text = WStringToString(L"内部回滚函数（TradeRollBack）");
    std::string title = WStringToString(L"提示");
    std::string unused;
    CallShowMsgbox(&text, &title, 0, &msgboxButton, &unused);
  }
  const int rollback = TradeRollBack(divideResult, kind->accountDealDone, kind->cardTreatmentWritten, true);
  kind->PowerOffCard(deviceHandle, resultMessage, mzClient.get(), cardPerson, divideResult);
  if (rollback == 1) {
    resultState = 2;
    return;
  }
  ReportUnsettled();
}

void TradeBase::ReportUnsettled() {
  comErrorText = StringToWString(resultMessage);
  AddError(kConfirmErrorNo, comErrorText, messages);
  std::reverse(messages.begin(), messages.end());
  ReportClientError(2, mzClient.get(), cardPerson, divideResult.tradeno, cardErrorText, comErrorText, componentVersion,
                    psamNo, ErrorLogFolder());
}

void TradeBase::TradeQeln() {
  GuardConfirmation(*this, [&] {
    qelnMessages.clear();
    if (divided != 1) return Refuse(*this, kDivideFirst);
    // This route commits qelnResult: only a division made on this route
    // filled it.
    if (divisionRoute != DivisionRoute::Qeln) return Refuse(*this, kOtherRoute);
    const double serverTime = ParseDateTime(WStringToString(qelnClient->GetServerDateTime(qelnMessages)));
    if (serverTime <= 0) {
      resultState = 4;
      return false;
    }
    if (ConfirmIntervalExceeded(serverTime)) {
      qelnClient->CancelTrade(qelnResult.tradeno, qelnMessages);
      return Refuse(*this, kIntervalExceeded);
    }
    tradeRoutes[qelnResult.tradeno] = DivisionRoute::Qeln;
    double balanceAfter = 0;
    LCYBQELN::DigitalSign digitalSign{};
    const PharmecyConfig current;
    const int r = qelnClient->CommitTrade(qelnResult.tradeno, qelnResult.person.text1, L"", L"", balanceAfter,
                                          digitalSign, qelnMessages, current.MedicareComTradeDebug);
    if (r != 0) {
      divided = 0;
      resultState = 4;
      // Without an answer the trade may stand committed and charged: the
      // operator has to settle it with the trade query before selling again.
      LeavePendingIfUnanswered(qelnClient->LastOutcome(), kConfirmErrorNo, qelnMessages);
      return false;
    }
    qelnResult.personcountaftersub = balanceAfter;
    certSerial = WStringToString(digitalSign.certid);
    signature = WStringToString(digitalSign.sign);
    resultState = 2;
    divided = 0;
    personRead = 0;
    return true;
  });
  if (divided == 0) divisionRoute = DivisionRoute::None;
}
