#pragma once
// The trade kind of a prescription purchase on the MZDivide route: the card
// signs the trade, the service commits it, the personal account is charged
// (or refunded), the trade state is set, the card gets the treatment and the
// trade record, and the service learns that the card was written. One
// object serves one confirmation.
#include <string>

#include "Trade.h"
#include "card/records.h"
#include "support/pharmecy_config.h"
#include "engine/trade_base.h"

namespace services {
class MZDivideClient;
}

class TradeRecipeBuyDrug {
 public:
  TradeRecipeBuyDrug();
  virtual ~TradeRecipeBuyDrug() = default;
  TradeRecipeBuyDrug(const TradeRecipeBuyDrug&) = delete;
  TradeRecipeBuyDrug& operator=(const TradeRecipeBuyDrug&) = delete;

  void SetTradeData(int deviceHandle, const LCYB::Trade& divideRequest, const LCYB::Trade& divideResult,
                    const chip::CardPersonInfo& cardPerson, services::MZDivideClient* mzClient, int state,
                    const std::string& certSerial, const std::string& signature, const std::string& signText,
                    int divided, int personRead, const std::string& moduleDirectory, const std::string& psamNo,
                    const std::string& componentVersion, const TradeKindExtra& tradeKindExtra,
                    const std::string& drugStoreId, int buyMode);
  // Runs the steps in order and stops after the first that fails.
  void Trade();
  void GetTradeResult(std::string& resultMessage, LCYB::Trade& divideRequest, LCYB::Trade& divideResult,
                      LCYB::StatInfoSeq& messages, int& state, std::string& certSerial, std::string& signature,
                      std::string& signText, int& divided, int& personRead, TradeKindExtra& tradeKindExtra);
  // The card power-off; a failure is reported, nothing else changes.
  void PowerOffCard(int deviceHandle, std::string message, services::MZDivideClient* client,
                    chip::CardPersonInfo person, LCYB::Trade trade);

  // --- Steps -----------------------------------------------------------------
  bool ClearMessages();
  bool BuildSignText();
  bool PrepareForSign();
  bool SignTrade();
  bool CommitTrade();
  bool ReadAccountFlags();
  bool DeductPersonalAccount();
  bool SetTradeState();
  // The two card writes: a kind that never writes the card passes them.
  virtual bool WriteCardTreatment();
  virtual bool WriteCardTrade();
  bool WriteCardStatus();
  bool FinishTrade();

  // --- Members ---------------------------------------------------------------
  PharmecyConfig config;
  std::string debugFlag;
  std::wstring cardErrorText = L"未定义", comErrorText = L"未定义";
  LCYB::ClientErrorInfo clientError{};
  std::string moduleDirectory, psamNo, componentVersion;
  double balance = 0;
  std::string pendingSignText;
  chip::MzTradeRecord cardTradeRecord;
  int deviceHandle = 0;
  std::string message;
  LCYB::Trade divideRequest{}, divideResult{};
  LCYB::StatInfoSeq messages;
  chip::CardPersonInfo cardPerson{};
  services::MZDivideClient* mzClient = nullptr;
  int state = 2;
  std::string certSerial, signature, signText;
  int divided = 0, personRead = 0;
  TradeKindExtra tradeKindExtra;
  std::string apduErrorText;
  std::string pendingSignature, pendingCertSerial;
  LCYB::StatInfoSeq stepMessages;
  std::string drugStoreId;
  int buyMode = 0;
  bool isRefund = false, refundToAccountAllowed = false, deductionAllowed = false;
  std::wstring accountBusinessType;
  LCYB::StringMap dealRequest, dealReply;
  bool accountDealDone = false;
  bool cardTreatmentWritten = false;
  // A step on the service whose outcome is unknown (no reply read): the
  // trade is left pending for the state query, never undone blind.
  bool outcomeUnknown = false;

 protected:
  // A step that failed after the commit: the trade needs the rollback.
  bool FailAfterCommit(const wchar_t* text);
  // FailAfterCommit for a money or state step that went unanswered: the
  // trade is left pending instead of being rolled back.
  bool FailAfterCommitStep(const wchar_t* text);
  // The modal box before a step when the debug flag is on.
  void DebugBox(const wchar_t* text);
  // The card error text of a failed card step.
  void BuildCardErrorText(const char* tag);
  // Client error report (code 2) with this kind's texts.
  void Report();
  // A card failure before the commit: reported, card off, state 3.
  bool FailBeforeCommit(const wchar_t* head);
  // Moves the last call's messages to the end of the list.
  void KeepStepMessages();
};
