#pragma once
// The settlement engine as the COM object sees it: the operations it calls
// (in the engine's order of virtual operations) and the members it reads
// afterwards. The engine (`TradeBase`) implements this; until it exists, and
// in the facade's tests, a scriptable stand-in does.
//
// Every operation leaves its outcome in `resultState` and `resultMessage`,
// in the message lists and in the records; the facade reads them right after
// the call.
#include <memory>
#include <string>

#include "card/records.h"
#include "platform/com/bstr.h"
#include "platform/com/interfaces.h"
#include "Trade.h"
#include "QELNTrade.h"

class TradeEngine {
 public:
  virtual ~TradeEngine() = default;

  // Device and card family.
  virtual void GetCardInfo() = 0;
  virtual void Open() = 0;
  virtual void CardInsertState(int* iResult, BSTR* ErrMsg) = 0;
  virtual void GetDevIdAfterOpen(LONG* lDevId, BSTR* ErrMsg) = 0;
  virtual void GetDrugStoreID(BSTR* DrugStoreID, BSTR* ErrMsg) = 0;
  virtual void Close() = 0;

  // Result of the last operation (states as the facade reads them: 0 success
  // with a warning, 1 failure with resultMessage, 2 success, 3 card or device
  // failure, 4 service failure with the list, 5 success with a reservation,
  // 6 no network objects, 7 off-site trade cancelled, 8 not a QELN trade).
  int resultState = 2;
  std::string resultMessage;  // narrow (ANSI) text

  LCYB::StatInfoSeq messages;
  LCYBQELN::StatInfoSeq qelnMessages;

  chip::CardPersonInfo cardPerson;
  LCYB::RedListInfo redList;
  LCYBQELN::Person qelnPersonResult;

  int pb6Mode = 0;    // the facade's PB6 flag, copied before the person reads and receipts
  int routeFlag = 1;  // 1: the QELN route
  int personRead = 0;
};

// The engine of a new COM object, or null when none can be made. Each build
// of the component links one definition.
std::unique_ptr<TradeEngine> CreateTradeEngine();
