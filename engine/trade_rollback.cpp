// Rollback of a trade whose confirmation did not finish cleanly: make sure
// the card in the reader is the holder's and holds this trade last, cancel
// the personal-account operation, put the card back as it was and void the
// trade on the service, or settle it. Whatever cannot be told for sure is
// left pending for the trade state query.
#include <cmath>
#include <exception>

#include "support/text_convert.h"
#include "engine/guarded_calls.h"
#include "engine/record_conversion.h"
#include "engine/trade_base.h"
#include "services/account_envelope.h"

namespace {

constexpr wchar_t kCardPending[] = L"，该交易挂起，稍后请调用交易查询及回退接口。";
constexpr wchar_t kInitFailed[] = L"处理挂起交易初始化失败。";
constexpr wchar_t kCheckConnection[] = L"请操作员确认与中心端的连接以及数据库链接是否正常，查实后可重新提交交易。";
constexpr wchar_t kWrongHolder[] = L"此交易不是该持卡病人发生的费用！";
constexpr wchar_t kNotLastTrade[] = L"本次交易不是该持卡人最后一笔交易！";
constexpr wchar_t kAccountPending[] = L"个人账户暂时无法回退，该交易挂起，稍后请手动调用交易查询及回退接口。";
constexpr wchar_t kVoided[] = L"该交易作废，请重做此交易。";
constexpr wchar_t kDebugTitle[] = L"提示";

constexpr int kNoSuchTrade = 2;
constexpr int kStatusSettled = 2;
constexpr int kStatusFinished = 3;
constexpr int kStateComplete = 2;
constexpr double kAmountTolerance = 0.00001;

bool IsVoid(int status) { return status == -1 || status == -2 || status == -3; }

// Compared as the card would hold the trade's record.
bool SameTreatment(const chip::CardMzInfo& card, const LCYB::Treatment& trade) {
  chip::CardMzInfo held{};
  CopyTreatment(held, trade);
  return card.settleCount == held.settleCount && std::fabs(card.insuranceCost - held.insuranceCost) <= kAmountTolerance;
}

// Every buy mode but the direct purchase writes the treatment to the card.
bool WritesCard(int buyMode) { return buyMode != 1; }

}  // namespace

int TradeBase::TradeRollBack(LCYB::Trade trade, bool used, bool checkCard, bool refetch) {
  try {
    rollbackTrade = trade;
    accountUsed = used;
    cardHoldsTrade = checkCard;
    rollbackRefetch = refetch;
    if (refetch) rollbackDebug = config.MedicareComTradeDebug;
  } catch (const std::exception&) {
    resultMessage = WStringToString(kInitFailed);
    return -1;
  }
  for (int (TradeBase::*step)() :
       {&TradeBase::RollbackFetch, &TradeBase::RollbackCheckHolder, &TradeBase::RollbackCheckLastTrade}) {
    const int r = (this->*step)();
    if (r != kRollbackGoOn) return r;
  }
  // The last step always ends the operation with its result.
  return RollbackCancelAccount();
}

void TradeBase::RollbackPrompt(const wchar_t* step) {
  if (rollbackDebug != "1") return;
  std::string text = WStringToString(step);
  std::string title = WStringToString(kDebugTitle);
  std::string message;
  CallShowMsgbox(&text, &title, 0, &msgboxButton, &message);
}

// Fetches the trade as the service now has it; a trade handed over by the
// state query was fetched already, and is done with when it is void.
int TradeBase::RollbackFetch() {
  if (!rollbackRefetch) {
    rollbackDebug = "0";
    return IsVoid(rollbackTrade.number2) ? 0 : kRollbackGoOn;
  }
  RollbackPrompt(L"取交易函数（GetTrade）");
  const std::wstring tradeNo = rollbackTrade.tradeno;
  LCYB::StatInfoSeq list;
  const int r = mzClient->GetTrade(tradeNo, StringToWString(drugStoreId), rollbackTrade, list);
  messages.insert(messages.end(), list.begin(), list.end());
  if (r == 0) return kRollbackGoOn;
  resultMessage += WStringToString(r == kNoSuchTrade ? kCheckConnection : kTradePending);
  return -1;
}

// A finished trade stands; otherwise the card in the reader must be the
// trade holder's.
int TradeBase::RollbackCheckHolder() {
  if (rollbackTrade.number2 == kStatusFinished) {
    personRead = 0;
    return 1;
  }
  chip::CardPersonInfo card = MakeCardPersonInfo();
  std::string message;
  if (CallReadCardPersonInfo(deviceHandle, &card, &message) != 0) {
    resultMessage += message + WStringToString(kCardPending);
    return -2;
  }
  if (StringToWString(card.ic_no) != rollbackTrade.person.ic_no) {
    // Pending, and why: what the confirmation said before stays.
    resultMessage += WStringToString(kWrongHolder) + WStringToString(kTradePending);
    personRead = 0;
    return -2;
  }
  return kRollbackGoOn;
}

// The card's record of the trade's year tells whether the card got the
// trade: it shows the treatment before it (never written) or after it.
// Anything else means later trades, which a rollback must not undo.
int TradeBase::RollbackCheckLastTrade() {
  if (!cardHoldsTrade) return kRollbackGoOn;
  cardTreatmentCheck = chip::CardMzInfo();
  cardTreatmentCheck.year = TradeNumberYear(rollbackTrade.tradeno);
  std::string message;
  if (CallReadCardMzInfo(deviceHandle, &cardTreatmentCheck, &message) != 0) {
    resultMessage += message + WStringToString(kCardPending);
    return -2;
  }
  if (SameTreatment(cardTreatmentCheck, rollbackTrade.treatmentBefore)) {
    cardHoldsTrade = false;
  } else if (SameTreatment(cardTreatmentCheck, rollbackTrade.treatmentAfter)) {
    cardHoldsTrade = true;
  } else {
    resultMessage += WStringToString(kNotLastTrade) + WStringToString(kTradePending);
    personRead = 0;
    return -2;
  }
  return kRollbackGoOn;
}

int TradeBase::RollbackCancelAccount() {
  voidState = buyMode == 1 ? -2 : -1;
  accountBalance = rollbackTrade.person.redlist.personcount;
  if (!accountUsed) {
    const int r = RollbackCardRestore();
    return r != kRollbackGoOn ? r : RollbackTradeState(0);
  }

  accountOperation.clear();
  accountDealVersion = L"1";
  deductionFlag.clear();
  isRefundTrade = !rollbackTrade.psysn.empty();
  rollbackTrade.psamNo = StringToWString(psamNo);

  int r = 0;
  if (!isRefundTrade) {
    accountOperation = L"2";
    if ((r = RollbackAccountStep()) != kRollbackGoOn) return r;
    if (deductionFlag == "0") {
      resultMessage += WStringToString(kTradePending);
      return -1;
    }
  } else {
    accountOperation = L"4";
    if ((r = RollbackAccountStep()) != kRollbackGoOn) return r;
    if (deductionFlag == "0") {
      // The refund went through on the account: complete it rather than
      // undo it.
      TakeReplyBalance();
      if ((r = RollbackTradeState(kStateComplete)) != kRollbackGoOn) return r;
      if ((r = RollbackCardForwardWrite()) != kRollbackGoOn) return r;
      return RollbackCardStatus();
    }
    if (deductionFlag == "-1") {
      resultMessage += WStringToString(kAccountPending);
      return -2;
    }
  }
  if (rollbackTrade.number2 == kStatusSettled && (r = RollbackCardRestore()) != kRollbackGoOn) return r;
  TakeReplyBalance();
  return RollbackTradeState(0);
}

int TradeBase::RollbackAccountStep() {
  BuildAccountDealMap(rollbackTrade, accountOperation, accountRequest);
  RollbackPrompt(L"门诊通用处理函数（MZGeneralDeal）");
  LCYB::StatInfoSeq list;
  const int r = mzClient->MZGeneralDeal(accountOperation, rollbackTrade.trademicode, accountDealVersion, accountRequest,
                                        accountReply, list);
  messages.insert(messages.end(), list.begin(), list.end());
  if (r != 0) {
    resultMessage += WStringToString(kTradePending);
    return -1;
  }
  // The reply's balance is taken just before the trade state that carries it.
  if (!accountReply.empty()) {
    deductionFlag = WStringToString(services::account::ReplyText(accountReply, services::account::kDeductionFlag));
  } else if (accountOperation == L"2") {
    deductionFlag = "1";
  }
  return kRollbackGoOn;
}

// The balance the cancellation reports; without one, the balance before the
// trade (the red list's) stands. The warning carries the number of the
// caller: the confirmation fetches the trade anew, the state query does not.
void TradeBase::TakeReplyBalance() {
  TakeAccountBalance(accountReply, accountBalance, rollbackRefetch ? kConfirmErrorNo : kStateQueryErrorNo, messages);
}

// The card gets back what the confirmation wrote on it.
int TradeBase::RollbackCardRestore() {
  if (!cardHoldsTrade || !WritesCard(buyMode)) return kRollbackGoOn;
  return RollbackWriteTreatment(rollbackTrade.treatmentBefore);
}

int TradeBase::RollbackCardForwardWrite() {
  if (cardHoldsTrade || !WritesCard(buyMode)) return kRollbackGoOn;
  return RollbackWriteTreatment(rollbackTrade.treatmentAfter);
}

int TradeBase::RollbackWriteTreatment(const LCYB::Treatment& treatment) {
  CopyTreatment(restoreTreatment, treatment);
  RollbackPrompt(L"写卡待遇函数（WriteCardMzInfo）");
  cardWriteMessage.clear();
  if (CallWriteCardMzInfo(deviceHandle, cardPerson.ic_no, restoreTreatment, &cardWriteMessage) == 0)
    return kRollbackGoOn;
  resultMessage += cardWriteMessage + WStringToString(kCardPending);
  return -2;
}

// State 0 voids the trade (with the void state of its buy mode), 2
// completes it.
int TradeBase::RollbackTradeState(int state) {
  RollbackPrompt(L"设置交易状态函数（PersonAccountSetTradeState）");
  if (state == 0) state = voidState;
  LCYB::StatInfoSeq list;
  const int r = mzClient->SetTradeStateWithPersonalAccount(rollbackTrade.tradeno, state, rollbackTrade.personcountpay,
                                                           accountBalance, rollbackTrade.cash, list);
  messages.insert(messages.end(), list.begin(), list.end());
  if (r != 0) {
    resultMessage += WStringToString(kTradePending);
    return -1;
  }
  if (state == kStateComplete) return kRollbackGoOn;
  resultMessage += WStringToString(kVoided);
  personRead = 0;
  return 0;
}

int TradeBase::RollbackCardStatus() {
  RollbackPrompt(L"设置交易状态函数（WriteCardStatus）");
  LCYB::StatInfoSeq list;
  const int r = mzClient->WriteCardStatus(rollbackTrade.tradeno, StringToWString(drugStoreId),
                                          StringToWString(psamNo), list);
  messages.insert(messages.end(), list.begin(), list.end());
  if (r != 0) {
    resultMessage += WStringToString(kTradePending);
    return -1;
  }
  personRead = 0;
  return 1;
}
