// The trade state query: the HIS asks about a trade left pending, and the
// engine settles it through the rollback (MZDivide route) or leaves it to the
// QELN service.
#include <cwchar>

#include "engine/error_report/client_error_report.h"
#include "support/message_list.h"
#include "support/text_convert.h"
#include "engine/trade_base.h"

namespace {

constexpr short kQelnWarning = 6000;
constexpr int kNoSuchTrade = 2;
constexpr std::size_t kTradeNoLengthChars = 22;
constexpr wchar_t kTradeNoLength[] = L"交易流水号长度应为22位，不能进行该项操作。";
constexpr wchar_t kFetchFailed[] = L"查询交易回退操作中，获取交易信息失败。";
constexpr wchar_t kRollbackFailed[] = L"查询交易回退操作失败。";
// The QELN person flag of a trade that is not the QELN service's.
constexpr wchar_t kNotQelnTrade[] = L"0";

std::wstring NotFound(const std::wstring& tradeNo) {
  return L"数据库中未查到交易流水号为：'" + tradeNo + L"'的交易！";
}

}  // namespace

TradeBase::DivisionRoute TradeBase::RouteOfTrade(const std::wstring& tradeNo) const {
  auto it = tradeRoutes.find(tradeNo);
  return it == tradeRoutes.end() ? DivisionRoute::None : it->second;
}

// True means that no division is left waiting, also when there was none. It cancels
// currentTradeNo, not the number being asked about. With no route on record, a null list stands
// for the MZDivide form and a given one for the QELN form. A failed cancellation keeps divided and
// divisionRoute, so a later call tries again.
bool TradeBase::CancelWaitingDivision(LCYBQELN::StatInfoSeq* list) {
  if (divided != 1) return true;
  // A division of unknown route is taken for the asking form's own.
  const DivisionRoute route =
      divisionRoute != DivisionRoute::None ? divisionRoute : (list ? DivisionRoute::Qeln : DivisionRoute::MZDivide);
  int r = 0;
  if (route == DivisionRoute::Qeln) {
    r = qelnClient->CancelTrade(currentTradeNo, list ? *list : qelnMessages);
  } else if (list) {
    // The two services use different message types, so these are collected apart and converted.
    // They are added even when the cancellation failed, as r is checked afterwards.
    LCYB::StatInfoSeq own;
    r = mzClient->CancelTrade(currentTradeNo, own);
    LCYBQELN::StatInfoSeq converted;
    CopyStatInfos(converted, own);
    list->insert(list->end(), converted.begin(), converted.end());
  } else {
    r = mzClient->CancelTrade(currentTradeNo, messages);
  }
  if (r != 0) return false;
  divided = 0;
  divisionRoute = DivisionRoute::None;
  return true;
}

void TradeBase::CommitTradeState_Drugstore(const std::wstring& TradeNo, int* state, LCYB::Trade* trade) {
  queryTradeNo = TradeNo;
  if (deviceOpened == 0) {
    AddError(kStateQueryErrorNo, kOpenFirst, messages);
    personRead = 0;
    resultState = 4;
    return;
  }
  messages.clear();
  if (!CancelWaitingDivision()) {
    resultState = 4;
    return;
  }
  if (queryTradeNo.size() != kTradeNoLengthChars) {
    AddError(kStateQueryErrorNo, kTradeNoLength, messages);
    personRead = 0;
    resultState = 4;
    return;
  }
  // Reads the error texts at the moment it is called, so they must be set beforehand.
  auto report = [this](int code) {
    ReportClientError(code, mzClient.get(), cardPerson, queryTradeNo, cardErrorText, comErrorText, componentVersion,
                      psamNo, ErrorLogFolder());
  };
  LCYB::StatInfoSeq list;
  const int fetched = mzClient->GetTrade(queryTradeNo, StringToWString(drugStoreId), *trade, list);
  messages.insert(messages.end(), list.begin(), list.end());
  // A number the service does not know leaves nothing to settle, hence a warning and state 2; any
  // other failure is an error with state 4.
  if (fetched == kNoSuchTrade) {
    AddWarning(kStateQueryErrorNo, NotFound(TradeNo), messages);
    resultState = 2;
    return;
  }
  if (fetched != 0) {
    cardErrorText = L"未定义";
    comErrorText = kFetchFailed;
    report(9);
    AddError(kStateQueryErrorNo, comErrorText, messages);
    resultState = 4;
    return;
  }

  // The rollback appends its reasons to this text, which so becomes the head of the message shown
  // for a result of -2.
  resultMessage = WStringToString(kRollbackFailed);
  // An empty or nonnumeric buymode gives 0, which the rollback treats as a mode that writes the
  // card and is voided with -1. A 1 skips the card writes and is voided with -2.
  buyMode = static_cast<int>(std::wcstol(trade->buymode.c_str(), nullptr, 10));
  *state = TradeRollBack(*trade, trade->personcountpay != 0.0, true, false);
  // 0 means voided and 1 finished, so the stored route is no longer needed. A negative result
  // leaves the trade pending and keeps the route; of these, -2 also adds the rollback's text to
  // messages and reports it.
  if (*state >= 0) {
    resultState = 2;
    tradeRoutes.erase(queryTradeNo);
    return;
  }
  resultState = 4;
  if (*state == -2) {
    comErrorText = StringToWString(resultMessage);
    AddError(kStateQueryErrorNo, comErrorText, messages);
    report(2);
  }
}

void TradeBase::CommitTradeStateQeln(int, const std::wstring& TradeNo, int* state, LCYBQELN::Trade* trade) {
  qelnMessages.clear();
  if (!CancelWaitingDivision(&qelnMessages)) {
    resultState = 4;
    return;
  }
  // A trade made on the outpatient route is settled there.
  const DivisionRoute route = RouteOfTrade(TradeNo);
  // State 8 points the caller to the outpatient route, here without asking the QELN service at
  // all.
  if (route == DivisionRoute::MZDivide) {
    resultState = 8;
    return;
  }
  LCYBQELN::StatInfoSeq list;
  const int fetched = qelnClient->GetBriefTrade(TradeNo, *trade, list);
  qelnMessages.insert(qelnMessages.end(), list.begin(), list.end());
  if (fetched == kNoSuchTrade && route == DivisionRoute::None) {
    // Not known here and its route not known either (made before a
    // restart, or by another counter): the outpatient service may hold it.
    qelnMessages.clear();
    resultState = 8;
    return;
  }
  // Reached only when the route is known, so the missing trade is final and not passed on with
  // state 8.
  if (fetched == kNoSuchTrade) {
    AddWarning(kQelnWarning, NotFound(TradeNo), qelnMessages);
    resultState = 2;
    return;
  }
  if (fetched != 0) {
    resultState = 4;
    return;
  }
  if (trade->person.text7 == kNotQelnTrade) {
    resultState = 8;
    return;
  }
  // The fetch's messages are already in qelnMessages and would otherwise be added a second time.
  list.clear();
  const int committed = qelnClient->CommitTradeState(TradeNo, trade->person, *state, list);
  qelnMessages.insert(qelnMessages.end(), list.begin(), list.end());
  resultState = committed == 0 ? 2 : 4;
  // The route is dropped only on success, so a repeated query after a failure still finds it.
  if (committed == 0) tradeRoutes.erase(TradeNo);
}
