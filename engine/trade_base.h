#pragma once
// The settlement engine: the one object behind every IPharmecy method. It
// owns the service clients, calls the card and PIN-pad libraries through the
// guarded calls, and carries a sale from Open to the division and beyond.
// Every operation leaves its outcome in resultState, resultMessage, the
// message lists and the records (members of TradeEngine and of this class).
#include <Ice/Ice.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "card/records.h"
#include "engine/component_version.h"
#include "support/pharmecy_config.h"
#include "engine/trade_engine.h"
#include "support/message_list.h"
#include "support/text_convert.h"
#include "services/country_diag_divide_client.h"
#include "services/mz_divide_client.h"
#include "services/nation_divide_client.h"
#include "services/qeln_divide_client.h"

class TradeRecipeBuyDrug;
namespace receipt_data {
struct NationReceiptTexts;
}

// The leading decimal number of a text (blanks and a sign allowed), 0 when
// it has none.
int LeadingNumber(const std::wstring& text);

// Handed to a trade kind and back unchanged.
struct TradeKindExtra {
  std::wstring text1, text2, text3, text4, text5;
  int number = 0;
};

class TradeBase : public TradeEngine {
 public:
  TradeBase();
  ~TradeBase() override;
  TradeBase(const TradeBase&) = delete;
  TradeBase& operator=(const TradeBase&) = delete;

  // --- Operations of the facade -------------------------------------------
  void GetCardInfo() override;
  void Open() override;
  void GetPersonInfo_DSMultimedia(int buyMode) override;
  void GetPersonInfo_Drugstore(int buyMode) override;
  virtual bool Divide_Drugstore(int buyMode);
  void RefundmentDivide_Drugstore(const std::wstring& TradeNo, const std::wstring& Operator) override;
  void Trade_Drugstore() override;
  void CommitTradeState_Drugstore(const std::wstring& TradeNo, int* state, LCYB::Trade* trade) override;
  void CardInsertState(int* iResult, BSTR* ErrMsg) override;
  void GetDevIdAfterOpen(LONG* lDevId, BSTR* ErrMsg) override;
  void GetDrugStoreID(BSTR* DrugStoreID, BSTR* ErrMsg) override;
  void Close() override;
  void GetExRxInfo(const std::wstring& request, std::wstring& reply) override;
  void TuvakReceipt_Drugstore(const std::string& version) override;
  void GetPersonClass_Multimedia(int errorNo) override;
  void GetPersonInfoNation_Multimedia(int errorNo) override;
  void DivideNation() override;
  void TradeNation() override;
  void TuvakReceiptNation(const std::string& version) override;
  void RefundmentTradeAllNation(std::wstring HisTradeNo, std::wstring OriginalHisTradeNo, std::wstring Operator,
                                std::wstring feeno) override;
  void TradeCheckNation(std::wstring HisTradeNo) override;
  void CommitTradeStateNation(std::wstring HisTradeNo) override;

  void ClearQelnPerson(LCYBQELN::Person& person) override;
  void ClearQelnTrade(LCYBQELN::Trade& trade) override;
  void DivideQeln(int buyMode) override;
  void RefundmentDivideQeln(const std::wstring& TradeNo, const std::wstring& Operator) override;
  void TradeQeln() override;
  void CommitTradeStateQeln(int errorNo, const std::wstring& TradeNo, int* state, LCYBQELN::Trade* trade) override;
  void GetExRxInfoQeln(LCYBQELN::EX2Trade& trade) override;
  void HISFinishedNotice(std::wstring tradeno) override;

  static void ClearNationPerson(LCYBDSNation::Person& person);
  // Zeroes every number of the record; its texts, person and sequences stay.
  static void ClearTradeNumbers(LCYBDSNation::Trade& trade);

  // --- Off-site person (engine/cardless_person.cpp) ------------------------
  // False when the QR-code path has answered; true to go on with the card.
  bool GetPersonClassByQrCode(int errorNo);
  bool GetPersonInfoNationByQrCode(int errorNo);
  void ClearNationPersonRead();
  // The national entitlement query of nationPerson, with its version branch.
  void QueryNationPerson();
  // The credential service's clock as an OLE date; 0 when it cannot be had.
  double CredentialServerTime();
  // The kept QR lookup is older than its 30 seconds at `now`.
  bool QrLookupExpired(double now) const;
  // A failed credential call: state 4 with the client's messages.
  void CredentialLookupFailed();

  // --- Off-site trade (engine/nation_trade.cpp) ----------------------------
  // The answered trade number into currentTradeNo; false (state 1) when it
  // is not 22 characters long.
  bool TakeNationTradeNumber();
  // After a failed trade or refund call whose outcome was `outcome`: when the
  // request may have reached the service unanswered, the trade may stand
  // settled there and is left pending for the HIS's trade query (said in
  // resultMessage and, numbered errorNo, in list). A call refused or never
  // sent stays a plain failure.
  template <class Seq>
  void LeavePendingIfUnanswered(services::CallOutcome outcome, short errorNo, Seq& list);
  // The wait of MedicareComTradeDebug before the off-site trade; tests
  // replace it.
  std::function<void(std::chrono::milliseconds)> debugWait;
  // The off-site receipt's printing (receipt_data::PrintNationReceipt); tests
  // replace it.
  std::function<int(LCYBDSNation::Trade, const receipt_data::NationReceiptTexts&, std::string&, std::string&)>
      printNationReceipt;

  // --- Steps of Open and Close -------------------------------------------
  bool RefuseSecondOpen();
  bool CheckComponentVersion();
  int OpenCardDevice();
  bool CheckPsam();
  void OpenKeypad();
  bool RequireOpen();
  bool CloseCardDevice();

  // --- Steps of the person operations ------------------------------------
  bool ResetPersonCall(int buyMode);
  bool RequireOpenForPerson();
  bool QueryReferenceDate();
  bool ReadPersonFromCard();
  bool ReadPersonMultimedia();
  bool GetPersonByQrCode();
  bool CheckInsuranceType();
  bool ReadFirstDiagnosis();
  void FillQelnPersonFromCard();
  bool QueryPersonRedListQeln();
  void ResetPersonState();
  static void ClearCountryReply(LCYBCountryEC::Person& reply);
  // A new person starts without the previous one's card, route and PIN flag.
  void ForgetPerson();

  // --- Division on the MZDivide route and its password step ---------------
  bool CheckDivideAllowed(int buyMode);
  // The refusals of a division shared by both routes, on the given balance
  // and account state of the person's red list.
  bool CheckDivideAllowedFor(int buyMode, double balance, const std::wstring& accountState);
  bool StartDivide(int buyMode);
  bool FetchDivideTime();
  bool CheckChronicCounter();
  bool CompleteDivideRequest();
  bool RunDivide();
  // The division call of either route (engine/divide_service_call.h).
  template <class Client, class Trade, class Messages>
  bool CallDivideService(Client& client, const Trade& request, Trade& result, Messages& messages);
  bool FinishDivide();
  bool IsPasswordRequired();
  bool CheckPassword();
  bool CheckKeypadAvailable();
  bool ReadPinFromPad(int mode);
  // Shows the amount on the pad and reads the PIN digest into the account
  // request's `key`, offering another try after each failure; `declined`
  // runs when the operator gives up.
  bool ReadPinForAmount(double amount, int mode, const std::wstring& key, const std::function<void()>& declined);
  void BuildPasswordCheckRequest();
  bool SendPasswordCheck();
  bool EvaluatePasswordCheck();
  bool CheckRetryCount();
  bool AskRetryPassword();

  // --- Division on the QELN route and its password step -------------------
  bool CheckDivideAllowedQeln(int buyMode);
  bool StartDivideQeln(int buyMode);
  bool CompleteDivideRequestQeln();
  bool RunDivideQeln();
  bool CheckPasswordQeln();
  bool ReadPinFromPadQeln(int mode);
  // The PIN for the QELN check: 1 taken, 0 the holder declined (cash only,
  // already answered), -1 failed. `current`: the settings the check read.
  int TakePinQeln(int mode, const PharmecyConfig& current);
  // Tells the QELN service how the password step ended; false (state 4)
  // when the call fails.
  bool RecorrectQeln(const std::wstring& code);
  // The QELN password check call; its messages go to `list`.
  bool SendPasswordCheckQeln(LCYBQELN::StatInfoSeq& list);

  // --- Confirmation of the divided trade (engine/trade_confirm.cpp) --------
  // The trade kind of the sale's buy mode; null when it cannot be made.
  std::unique_ptr<TradeRecipeBuyDrug> CreateTradeObject();
  // Runs the trade kind and settles what it leaves behind.
  void RunTradeKind();
  // A confirmation that ends voided or pending: error 5003 first in the
  // list and a client error report.
  void ReportUnsettled();
  // True when the server time is more than the allowed interval after the
  // division.
  bool ConfirmIntervalExceeded(double serverTime) const;

  // --- Rollback of a trade left unsettled (engine/trade_rollback.cpp) -------
  // 0 void, 1 stands, -1 pending on the service, -2 pending on the card.
  virtual int TradeRollBack(LCYB::Trade trade, bool accountUsed, bool checkCard, bool refetch);
  // Steps answer kRollbackGoOn to let the next one run, else the result.
  static constexpr int kRollbackGoOn = 100;
  int RollbackFetch();
  int RollbackCheckHolder();
  int RollbackCheckLastTrade();
  int RollbackAccountStep();
  int RollbackCancelAccount();
  int RollbackCardRestore();
  int RollbackCardForwardWrite();
  int RollbackWriteTreatment(const LCYB::Treatment& treatment);
  int RollbackTradeState(int state);
  int RollbackCardStatus();
  // The cancellation's reported balance into accountBalance.
  void TakeReplyBalance();
  // The modal box naming a step before it runs, when asked for.
  void RollbackPrompt(const wchar_t* step);

  // --- Refund division (engine/refund_divide.cpp) --------------------------
  bool CheckPersonRead();
  bool CheckRefundInput();
  bool ReadRefundTreatment();
  bool BuildRefundRecords();
  bool FetchRefundTime();
  bool RunRefundDivide();
  // The refusals shared by both routes; the operator name is decoded in
  // place in PB6 mode.
  bool CheckRefundTradeNo(const std::wstring& tradeNo);
  bool CheckRefundOperator(std::wstring& name);
  // The year a trade number names: 2000 + its characters 11 and 12.
  static int TradeNumberYear(const std::wstring& tradeNo);
  // Takes the division time from the QELN answer's trade date; a date that
  // does not parse cancels the divided trade and refuses the division.
  bool TakeQelnDivideTime();

  // One-button (type 0) or two-button (type 1) operator message box.
  void ShowMessage(const std::string& text, int type);

  // --- Members -------------------------------------------------------------
  int buyMode = 0;
  double lookupServerTime = 0;
  PharmecyConfig config;
  std::unique_ptr<services::MZDivideClient> mzClient;
  std::unique_ptr<services::QELNDivideClient> qelnClient;
  std::unique_ptr<services::CountryDiagDivideClient> countryDiagClient;
  std::unique_ptr<services::NationDivideClient> nationClient;
  chip::CardMzInfo cardMzInfo;
  std::wstring currentTradeNo;
  LCYB::Trade receiptTrade;
  Ice::InitializationData mzInitData, qelnInitData, nationInitData, countryDiagInitData;
  LCYB::ClientErrorInfo clientError;
  LCYBCountryEC::Person countryReply;
  LCYBCountryEC::StatInfoSeq countryMessages;
  LCYBQELN::Trade qelnReceiptTrade;
  std::wstring cardErrorText = L"未定义", comErrorText = L"未定义";
  int deviceHandle = 0;
  int divided = 0;
  // Which route made the division now waiting for its confirmation: a
  // confirmation on the other route would commit a record it never filled.
  enum class DivisionRoute { None, MZDivide, Qeln };
  DivisionRoute divisionRoute = DivisionRoute::None;
  // The route of every trade this object has confirmed or tried to, so that
  // the state query settles a trade on the service that made it. A trade
  // not found here (e.g. after a restart) has the route None.
  std::map<std::wstring, DivisionRoute> tradeRoutes;
  DivisionRoute RouteOfTrade(const std::wstring& tradeNo) const;
  // Cancels the division waiting for its confirmation on the service that
  // made it; its messages go to the route's list or, when given, to list.
  // False when the service did not cancel it.
  bool CancelWaitingDivision(LCYBQELN::StatInfoSeq* list = nullptr);
  int deviceOpened = 0;
  std::string signText;
  std::string componentVersion = BuiltComponentVersion();
  std::string moduleDirectory;
  int personType = 0;
  std::string nationInterfaceVersion = "1.00.0500";
  TradeKindExtra tradeKindExtra;
  std::string receiptFormatFlag;
  int keypadOpen = 0;
  std::wstring pinCheckFlag;
  int nationPersonRead = 0;
  std::wstring accountCheckInfo;
  int rollbackResult = 0;
  bool stepResult = false;
  double divideTime = 0;
  std::string drugStoreId;
  std::string firstDiagHospital;
  double firstDiagDate = 0;
  std::string pinCiphertext;
  LCYB::StringMap accountDealRequest, accountDealReply;
  int msgboxButton = 0;
  // The touch keypad could not be put before the holder in the last password step.
  bool touchKeysNotShown = false;
  LCYB::Treatment refundTreatment;
  LCYB::Person refundPerson;
  std::wstring refundOperator, refundTradeNo;
  std::string invoiceRangeFrom, invoiceRangeTo;
  std::wstring queryTradeNo;
  LCYB::Trade rollbackTrade;
  // Working state of the rollback, kept until the next one.
  bool accountUsed = false;
  bool cardHoldsTrade = false;  // first: check the card; then: it holds the trade
  bool rollbackRefetch = false;
  std::string rollbackDebug;
  chip::CardMzInfo cardTreatmentCheck, restoreTreatment;
  std::string cardWriteMessage;
  int voidState = -1;
  double accountBalance = 0;
  bool isRefundTrade = false;
  std::wstring accountOperation, accountDealVersion;
  LCYB::StringMap accountRequest, accountReply;
  std::string deductionFlag;

};

inline constexpr wchar_t kMessageBoxTitle[] = L"门诊实时结算提示";
inline constexpr wchar_t kOpenFirst[] = L"请先成功执行OPEN操作！";
// A trade whose outcome is not known: the HIS settles it with the state query.
inline constexpr wchar_t kTradePending[] = L"该交易挂起，请手动调用交易查询及回退接口。";
// The numbers of the confirmation's and the trade state query's own messages.
inline constexpr short kConfirmErrorNo = 5003;
inline constexpr short kStateQueryErrorNo = 5010;

template <class Seq>
void TradeBase::LeavePendingIfUnanswered(services::CallOutcome outcome, short errorNo, Seq& list) {
  if (outcome != services::CallOutcome::Unknown) return;
  resultMessage = WStringToString(kTradePending);
  AddError(errorNo, kTradePending, list);
}
