#pragma once
// The settlement engine as the COM object sees it: the operations it calls,
// in the engine's order, and the members it reads and writes around them.
// The engine (`TradeBase`) implements this; until it exists, and in the
// facade's tests, a scriptable stand-in does.
//
// Every operation leaves its outcome in `resultState` and `resultMessage`,
// in the message lists and in the records; the facade reads them right after
// the call. Wide texts are std::wstring, narrow texts ANSI (936) bytes.
#include <memory>
#include <string>

#include "CountryMZTrade.h"
#include "DSNationTrade.h"
#include "QELNTrade.h"
#include "Trade.h"
#include "card/records.h"
#include "platform/com_runtime/bstr.h"
#include "platform/com_runtime/interfaces.h"

class TradeEngine {
 public:
  virtual ~TradeEngine() = default;

  // The virtual operations of the engine that the facade calls, in order.
  virtual void GetCardInfo() = 0;
  virtual void Open() = 0;
  virtual void GetPersonInfo_DSMultimedia(int buyMode) = 0;
  virtual void GetPersonInfo_Drugstore(int buyMode) = 0;
  virtual void RefundmentDivide_Drugstore(const std::wstring& TradeNo, const std::wstring& Operator) = 0;
  virtual void Trade_Drugstore() = 0;
  virtual void CommitTradeState_Drugstore(const std::wstring& TradeNo, int* state, LCYB::Trade* trade) = 0;
  // The out-parameters are the HIS's own; the engine writes them.
  virtual void CardInsertState(int* iResult, BSTR* ErrMsg) = 0;
  virtual void GetDevIdAfterOpen(LONG* lDevId, BSTR* ErrMsg) = 0;
  virtual void GetDrugStoreID(BSTR* DrugStoreID, BSTR* ErrMsg) = 0;
  virtual void Close() = 0;
  virtual void GetExRxInfo(const std::wstring& request, std::wstring& reply) = 0;
  virtual void TuvakReceipt_Drugstore(const std::string& version) = 0;
  virtual void GetPersonClass_Multimedia(int errorNo) = 0;
  virtual void GetPersonInfoNation_Multimedia(int errorNo) = 0;
  virtual void DivideNation() = 0;  // also serves EXDivideNation
  virtual void TradeNation() = 0;
  virtual void TuvakReceiptNation(const std::string& version) = 0;
  virtual void RefundmentTradeAllNation(std::wstring HisTradeNo, std::wstring OriginalHisTradeNo,
                                        std::wstring Operator, std::wstring feeno) = 0;
  virtual void TradeCheckNation(std::wstring HisTradeNo) = 0;
  virtual void CommitTradeStateNation(std::wstring HisTradeNo) = 0;

  // The QELN-route operations of the facade's route handlers.
  virtual void ClearQelnPerson(LCYBQELN::Person& person) = 0;
  virtual void ClearQelnTrade(LCYBQELN::Trade& trade) = 0;
  virtual void DivideQeln(int buyMode) = 0;
  virtual void RefundmentDivideQeln(const std::wstring& TradeNo, const std::wstring& Operator) = 0;
  virtual void TradeQeln() = 0;
  virtual void CommitTradeStateQeln(int errorNo, const std::wstring& TradeNo, int* state, LCYBQELN::Trade* trade) = 0;
  virtual void GetExRxInfoQeln(LCYBQELN::EX2Trade& trade) = 0;
  virtual void HISFinishedNotice(std::wstring tradeno) = 0;

  // Result of the last operation: 0 success with a warning (Open), 1 failure
  // with resultMessage, 2 success, 3 card or device failure, 4 service
  // failure with the list, 5 success with a reservation, 6 no network
  // objects, 7 off-site trade cancelled, 8 not a QELN trade.
  int resultState = 2;
  std::string resultMessage;
  // The installed version as Open read it again after it settled an update
  // that was cut off (empty until then): the object's answers carry it from
  // then on, not the version it read when it was made.
  std::string versionAfterRepair;

  LCYB::StatInfoSeq messages;                // the drugstore list
  LCYBQELN::StatInfoSeq qelnMessages;        // the QELN list
  LCYBDSNation::StatInfoSeq nationMessages;  // the off-site list

  // Records the parsers fill and the builders read.
  // The Slice records are value-initialised: their numbers and flags have
  // no constructor of their own.
  chip::CardPersonInfo cardPerson{};
  LCYB::RedListInfo redList{};
  LCYB::Trade divideRequest{}, divideResult{};
  LCYBCountryEC::Person countryRequest{};                    // the card-less QR lookup request
  LCYBDSNation::Person nationPerson{}, nationPersonResult{};  // card-less class record; off-site treatment record
  LCYBQELN::Person qelnPerson{}, qelnPersonResult{};         // as sent to the red-list query; the person of the sale
  LCYBQELN::Trade qelnRequest{}, qelnResult{};
  LCYBDSNation::Trade nationRequest{}, nationResult{};
  std::wstring checkDate, checkFlag;
  int nationTradeState = 0;
  std::string certSerial, signature;
  std::string detailReprintFlag;
  std::string receiptHisTradeNo, receiptInvoiceNo, receiptBusinessInfo, receiptHospType;
  std::string receiptFeeCode, receiptOutpatientNo;
  std::wstring accountCheckState;

  std::string psamNo;  // the PSAM terminal number, kept by Open
  int pb6Mode = 0;    // the facade's PB6 flag, copied before the person reads and receipts
  int routeFlag = 1;  // 1: the QELN route
  int personRead = 0;
};

// The engine of a new COM object, or null when none can be made. Each build
// of the component links one definition.
std::unique_ptr<TradeEngine> CreateTradeEngine();
