/*
 * Confirms a divided prescription purchase as a chain of boolean steps that share their data
 * through the object's fields. SetTradeData loads the fields, Trade runs the chain and
 * GetTradeResult copies them out, in that order. The commit splits the chain: the signing steps
 * fail through FailBeforeCommit, which powers the card off and sets state 3, while the commit and
 * the steps behind it fail through FailAfterCommit with state 4. FinishTrade sets state 2.
 * accountDealDone, cardTreatmentWritten and outcomeUnknown record what a rollback has to reckon
 * with.
 */
#include "engine/trade_recipe_buy_drug.h"

#include "engine/error_report/client_error_report.h"
#include "support/text_convert.h"
#include "engine/guarded_calls.h"
#include "engine/record_conversion.h"
#include "services/account_envelope.h"
#include "services/mz_divide_client.h"

namespace {

constexpr wchar_t kCheckDevices[] = L"请操作员确认机具卡片是否正常工作，查实后可重新提交交易。";
constexpr wchar_t kAccountFailed[] = L"确认结算交易过程中：个人账户操作失败，";
constexpr char kSignPhaseTag[] = "Trade()_Tvk_PrepareForSign()_";

}  // namespace

TradeRecipeBuyDrug::TradeRecipeBuyDrug() : debugFlag(config.MedicareComTradeDebug) {}

void TradeRecipeBuyDrug::SetTradeData(int handle, const LCYB::Trade& request, const LCYB::Trade& result,
                                      const chip::CardPersonInfo& person, services::MZDivideClient* client,
                                      int workingState, const std::string& serial, const std::string& sign,
                                      const std::string& text, int dividedFlag, int personReadFlag,
                                      const std::string& folder, const std::string& psam, const std::string& version,
                                      const TradeKindExtra& extra, const std::string& storeId, int mode) {
  deviceHandle = handle;
  divideRequest = request;
  divideResult = result;
  cardPerson = person;
  mzClient = client;
  state = workingState;
  certSerial = serial;
  signature = sign;
  signText = text;
  divided = dividedFlag;
  personRead = personReadFlag;
  moduleDirectory = folder;
  psamNo = psam;
  componentVersion = version;
  tradeKindExtra = extra;
  drugStoreId = storeId;
  buyMode = mode;
  messages.clear();
}

void TradeRecipeBuyDrug::Trade() {
  // The chain's own value is dropped, so callers learn the outcome from state and message.
  // BuildSignText must precede the signing and WriteCardTrade, which use its results, and
  // ReadAccountFlags must precede DeductPersonalAccount, which chooses the operation by its flags.
  ClearMessages() && BuildSignText() && PrepareForSign() && SignTrade() && CommitTrade() && ReadAccountFlags() &&
      DeductPersonalAccount() && SetTradeState() && WriteCardTreatment() && WriteCardTrade() && WriteCardStatus() &&
      FinishTrade();
}

void TradeRecipeBuyDrug::GetTradeResult(std::string& resultMessage, LCYB::Trade& request, LCYB::Trade& result,
                                        LCYB::StatInfoSeq& list, int& workingState, std::string& serial,
                                        std::string& sign, std::string& text, int& dividedFlag, int& personReadFlag,
                                        TradeKindExtra& extra) {
  resultMessage = message;
  request = divideRequest;
  result = divideResult;
  list.insert(list.end(), messages.begin(), messages.end());
  workingState = state;
  serial = certSerial;
  sign = signature;
  text = signText;
  dividedFlag = divided;
  personReadFlag = personRead;
  extra = tradeKindExtra;
  stepMessages.clear();
}

void TradeRecipeBuyDrug::PowerOffCard(int handle, std::string text, services::MZDivideClient* client,
                                      chip::CardPersonInfo person, LCYB::Trade trade) {
  // text is a copy of its own, since the call puts the card's error text into it; the caller's
  // message stays as it was.
  if (CallUserCardPowerOff(handle, &text) == 0) return;
  cardErrorText = L"未定义";
  comErrorText = L"卡片下电操作失败，错误信息为：" + StringToWString(text);
  ReportClientError(2, client, person, trade.tradeno, cardErrorText, comErrorText, componentVersion, psamNo,
                    ErrorLogFolder());
}

// --- Shared pieces of the steps ----------------------------------------------

void TradeRecipeBuyDrug::DebugBox(const wchar_t* text) {
  if (debugFlag != "1") return;
  std::string body = WStringToString(text);
  std::string title = WStringToString(L"提示");
  int button = 0;
  std::string unused;
  CallShowMsgbox(&body, &title, 0, &button, &unused);
}

void TradeRecipeBuyDrug::BuildCardErrorText(const char* tag) {
  CallGetApduErrDesc(deviceHandle, &apduErrorText);
  apduErrorText = tag + cardPerson.card_id + "_" + apduErrorText;
  cardErrorText = StringToWString(apduErrorText);
}

void TradeRecipeBuyDrug::Report() {
  ReportClientError(2, mzClient, cardPerson, divideResult.tradeno, cardErrorText, comErrorText, componentVersion,
                    psamNo, ErrorLogFolder());
}

bool TradeRecipeBuyDrug::FailBeforeCommit(const wchar_t* head) {
  // The error description is fetched before the card is powered off, and comErrorText is filled
  // before Report sends it. message is built around what the failed call left in it: head, that
  // text, then the advice to the operator.
  BuildCardErrorText(kSignPhaseTag);
  message = WStringToString(head) + message + WStringToString(kCheckDevices);
  comErrorText = StringToWString(message);
  Report();
  PowerOffCard(deviceHandle, message, mzClient, cardPerson, divideResult);
  state = 3;
  return false;
}

bool TradeRecipeBuyDrug::FailAfterCommit(const wchar_t* text) {
  // Replaces whatever message held. The card is not powered off here, because the rollback still
  // has to read it and may write it.
  message = WStringToString(text);
  divided = 0;
  state = 4;
  return false;
}

bool TradeRecipeBuyDrug::FailAfterCommitStep(const wchar_t* text) {
  // LastOutcome speaks of the client's latest call, so this must run before anything else is
  // called on mzClient.
  if (mzClient->LastOutcome() == services::CallOutcome::Unknown) outcomeUnknown = true;
  return FailAfterCommit(text);
}

void TradeRecipeBuyDrug::KeepStepMessages() {
  // Steps call this before they look at the return code, so a failed call's messages are kept too.
  // Clearing the source stops them from being added again after the next call.
  messages.insert(messages.end(), stepMessages.begin(), stepMessages.end());
  stepMessages.clear();
}

// --- Steps -------------------------------------------------------------------

bool TradeRecipeBuyDrug::ClearMessages() {
  messages.clear();
  return true;
}

bool TradeRecipeBuyDrug::BuildSignText() {
  // Gives both the text to sign and cardTradeRecord, which WriteCardTrade puts on the card after
  // the commit without building it anew.
  pendingSignText = BuildCardTradeRecord(cardTradeRecord, divideResult, cardPerson, psamNo);
  return true;
}

bool TradeRecipeBuyDrug::PrepareForSign() {
  DebugBox(L"准备签名函数（Tvk_PrepareForSign）");
  if (CallPrepareForSign(deviceHandle, &message) == 0) return true;
  return FailBeforeCommit(
      L"确认结算交易过程中：准备签名操作失败，该交易不能正"
      L"常提交。错误信息为：");
}

bool TradeRecipeBuyDrug::SignTrade() {
  DebugBox(L"签名函数（Tvk_RsaSign）");
  // A zero return is not enough: the commit sends the certificate serial along with the signature,
  // so an empty serial fails the step as well.
  if (CallRsaSign(pendingSignText, &pendingSignature, &pendingCertSerial, &message) == 0 && !pendingCertSerial.empty())
    return true;
  return FailBeforeCommit(L"确认结算交易过程中：签名操作失败，该交易不能正常提交。错误信息为：");
}

bool TradeRecipeBuyDrug::CommitTrade() {
  DebugBox(L"提交交易（CommitTrade）");
  balance = 0;
  const int r =
      mzClient->CommitTrade(divideResult.tradeno, StringToWString(pendingCertSerial), StringToWString(pendingSignature),
                            StringToWString(pendingSignText), balance, divideResult.exchangedate, stepMessages);
  KeepStepMessages();
  if (r != 0) return FailAfterCommitStep(L"确认结算交易过程中：提交交易操作失败，");
  // The balance before the trade; the amount the commit answers is not used.
  balance = divideResult.person.redlist.personcount;
  // The pending values are taken over only now, so after a failed commit certSerial, signature and
  // signText still hold what SetTradeData loaded.
  certSerial = pendingCertSerial;
  signature = pendingSignature;
  signText = pendingSignText;
  divideResult.certid = StringToWString(certSerial);
  divideResult.sign = StringToWString(signature);
  divideResult.beforesigninfo = StringToWString(signText);
  divideResult.psamNo = StringToWString(psamNo);
  return true;
}

bool TradeRecipeBuyDrug::ReadAccountFlags() {
  // Text 1 allows both directions, 2 only refunds, 4 only deductions, and other values neither.
  // With text 4 and a nonempty psysn, isRefund is true but refundToAccountAllowed is false, so a
  // nonzero account share ends in kAccountFailed.
  const std::wstring& accountState = divideResult.person.redlist.text4;
  isRefund = !divideResult.psysn.empty();
  refundToAccountAllowed = accountState == L"1" || accountState == L"2";
  deductionAllowed = accountState == L"1" || accountState == L"4";
  return true;
}

bool TradeRecipeBuyDrug::DeductPersonalAccount() {
  // Without an account share the service is not asked, whatever the flags say, and balance stays
  // the one from before the trade.
  if (divideResult.personcountpay == 0) return true;
  if (!isRefund && deductionAllowed) {
    accountBusinessType = L"1";
  } else if (isRefund && refundToAccountAllowed) {
    accountBusinessType = L"3";
    LCYB::Trade refunded{};
    // The refunded trade is fetched first because the request needs keys stored with it. This
    // lookup moves no money, so its failure does not set outcomeUnknown.
    const int r = mzClient->GetTrade(divideResult.psysn, StringToWString(drugStoreId), refunded, stepMessages);
    KeepStepMessages();
    if (r != 0) return FailAfterCommit(kAccountFailed);
    services::account::PutStoredTradeKeys(refunded, dealRequest);
  } else {
    return FailAfterCommit(kAccountFailed);
  }
  BuildAccountDealMap(divideResult, accountBusinessType, dealRequest);
  DebugBox(L"门诊通用处理函数（MZGeneralDeal）");
  const int r = mzClient->MZGeneralDeal(accountBusinessType, divideRequest.trademicode, L"", dealRequest, dealReply,
                                        stepMessages);
  KeepStepMessages();
  if (r != 0) {
    // Whether the service charged the account cannot be known.
    accountDealDone = true;
    return FailAfterCommitStep(kAccountFailed);
  }
  // A zero return code alone does not prove the charge: the reply must also carry the flag with
  // text 1. A missing flag or a 0 fails the step without setting accountDealDone.
  auto flag = dealReply.find(L"DEDUCTION_FLAG");
  if (flag == dealReply.end() || flag->second != L"1") return FailAfterCommit(kAccountFailed);
  accountDealDone = true;
  // Without a balance in the reply the one before the trade stands, for the
  // trade state and the answer alike.
  TakeAccountBalance(dealReply, balance, kConfirmErrorNo, messages);
  return true;
}

bool TradeRecipeBuyDrug::SetTradeState() {
  DebugBox(L"设置交易状态函数（PersonAccountSetTradeState）");
  // State 2 completes the trade, as in the rollback. With 100 before the trade, 30 paid and no
  // balance in the reply, 100 is sent here and kept in personcountaftersub.
  const int r = mzClient->SetTradeStateWithPersonalAccount(divideResult.tradeno, 2, divideResult.personcountpay,
                                                           balance, divideResult.cash, stepMessages);
  KeepStepMessages();
  if (r != 0) return FailAfterCommitStep(L"确认结算交易过程中：设置交易状态操作失败，");
  divideResult.personcountaftersub = balance;
  return true;
}

bool TradeRecipeBuyDrug::WriteCardTreatment() {
  message.clear();
  chip::CardMzInfo treatment{};
  CopyTreatmentAfterTrade(treatment, divideResult);
  DebugBox(L"写待遇函数（Tvk_WriteCardMzInfo）");
  const int r = CallWriteCardMzInfo2(deviceHandle, cardPerson.ic_no, treatment, &message);
  // Even a failed write may have reached the card: the rollback checks it.
  cardTreatmentWritten = true;
  if (r == 0) return true;
  // FailAfterCommit overwrites message, so the card's own text is set aside and added behind the
  // new one.
  const std::string cardText = message;
  FailAfterCommit(L"确认结算交易过程中：写参保人卡内待遇操作失败，");
  message += cardText;
  return false;
}

bool TradeRecipeBuyDrug::WriteCardTrade() {
  message.clear();
  DebugBox(L"写交易函数（Tvk_WriteMZTradeInfo）");
  std::string icNo = cardPerson.ic_no;
  // A failure here does not stop the chain: the trade still ends in state 2 if WriteCardStatus
  // succeeds.
  if (CallWriteMZTradeInfo(deviceHandle, &icNo, &cardTradeRecord, &message) != 0) {
    // The trade stands without its card record; the service must hear of it.
    BuildCardErrorText("Trade()_Tvk_WriteMZTradeInfo()_");
    comErrorText = L"写交易失败，错误信息为：" + StringToWString(message);
    Report();
  }
  return true;
}

bool TradeRecipeBuyDrug::WriteCardStatus() {
  DebugBox(L"写交易状态函数（WriteCardStatus-true）");
  // Comes after both card steps, so the service is not told of a written card when the treatment
  // step failed.
  const int r = mzClient->WriteCardStatus(divideResult.tradeno, StringToWString(drugStoreId), StringToWString(psamNo),
                                          stepMessages);
  KeepStepMessages();
  if (r != 0) return FailAfterCommitStep(L"确认结算交易过程中：写交易完成状态操作失败，");
  return true;
}

bool TradeRecipeBuyDrug::FinishTrade() {
  // The result is settled before the power-off, whose failure is only reported and cannot turn a
  // completed trade into a failed one.
  state = 2;
  divided = 0;
  personRead = 0;
  PowerOffCard(deviceHandle, message, mzClient, cardPerson, divideResult);
  return true;
}
