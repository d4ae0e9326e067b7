#pragma once
// A settlement engine that answers from a script instead of the card and the
// central services: for the facade's tests and for driving the component
// before the real engine is wired in.
//
// The script is a JSON file (UTF-8):
//   { "engine": true,                      false: the component gets no engine
//     "operations": {
//       "<Operation>": <outcome> | [<outcome>, ...] } }   a list is used in turn, its last entry repeating
// An outcome:
//   "state": int (default 2), "message": text,
//   "messages": [{"level": 2, "code": 5009, "text": "..."}],  the drugstore message list
//   "throw": text (a standard exception) | "throwUnknown": true,
//   "cardPerson": {"card_no": ..., "personname": ..., "sex": 1, "birthday": "1980-05-06", ...},
//   "iResult", "lDevId", "drugStoreID", "errMsg": the out-parameters of the value methods
//     (an absent one is left as the caller passed it),
//   "qelnMessages": the QELN message list, as "messages",
//   "routeFlag", "personRead": the engine's flags (kept until changed),
//   "certid", "sign": the confirmed trade's certificate and signature,
//   "divideResult", "qelnRequest", "qelnResult": trade records {"tradeno", "feeno",
//     "certid", "sign", "feeall", "fund", "personcountpay", "personcountaftersub", "cash"},
//   "tradeState", "trade": the trade-state number and record of the trade-state queries.
//   "qelnRoute": the route text of the QELN person of the sale,
//   "qelnPersonResult": the QELN person of the sale {"card_no", "ic_no", "id_no",
//     "personname", "sex", "birthday", "persontype", "personcount"},
//   "detailReprintFlag": the receipt's detail-reprint flag,
//   "reply": the answer text of GetExRxInfo; "echo": true answers its request instead,
//   "nationMessages": the off-site list, as "messages",
//   "nationPerson", "nationPersonResult": off-site person records {"card_no", "personname",
//     "id_no", "Id_Type", "medium", "sex", "birthday", "persontype", "personcount",
//     "AreaCode", "Person_manage", "fundtype", "PoorFlag", "InHospitalNumber", ...},
//   "nationResult": the off-site result trade {"tradeno", "feeno", "tradedate", "Histradeno",
//     "tradestate", "feeall", "cash", "fund", "feeitems": [{"itemno", "count", "feein", ...}]},
//   "checkFlag", "checkDate": the trade check's answer; "nationTradeState": the off-site
//     trade-state number; "accountCheckState": the finished notice's receive flag,
//   "echoPrintQuery": true makes TuvakReceipt_Drugstore's message the four print-query
//     fields the facade gave it, joined by "|".
// An operation without a script entry ends in state 2 with no message;
// GetDrugStoreID then answers the configured code with "成功". The
// operations of the other method families take their state, message and
// lists from the script the same way.
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "engine/trade_engine.h"

class StandinEngine : public TradeEngine {
 public:
  explicit StandinEngine(Json::Value operations);

  void GetCardInfo() override;
  void Open() override;
  void GetPersonInfo_DSMultimedia(int) override { Next("GetPersonInfo_DSMultimedia"); }
  void GetPersonInfo_Drugstore(int) override { Next("GetPersonInfo_Drugstore"); }
  void RefundmentDivide_Drugstore(const std::wstring&, const std::wstring&) override {
    Next("RefundmentDivide_Drugstore");
  }
  void Trade_Drugstore() override { Next("Trade_Drugstore"); }
  void CommitTradeState_Drugstore(const std::wstring& TradeNo, int* state, LCYB::Trade* trade) override;
  void CardInsertState(int* iResult, BSTR* ErrMsg) override;
  void GetDevIdAfterOpen(LONG* lDevId, BSTR* ErrMsg) override;
  void GetDrugStoreID(BSTR* DrugStoreID, BSTR* ErrMsg) override;
  void Close() override;
  void GetExRxInfo(const std::wstring& request, std::wstring& reply) override;
  void TuvakReceipt_Drugstore(const std::string& version) override;
  void GetPersonClass_Multimedia(int) override { Next("GetPersonClass_Multimedia"); }
  void GetPersonInfoNation_Multimedia(int) override { Next("GetPersonInfoNation_Multimedia"); }
  void DivideNation() override { Next("DivideNation"); }
  void TradeNation() override { Next("TradeNation"); }
  void TuvakReceiptNation(const std::string&) override { Next("TuvakReceiptNation"); }
  void RefundmentTradeAllNation(std::wstring, std::wstring, std::wstring, std::wstring) override {
    Next("RefundmentTradeAllNation");
  }
  void TradeCheckNation(std::wstring) override { Next("TradeCheckNation"); }
  void CommitTradeStateNation(std::wstring) override { Next("CommitTradeStateNation"); }
  // The resets leave the records to the script.
  void ClearQelnPerson(LCYBQELN::Person&) override {}
  void ClearQelnTrade(LCYBQELN::Trade&) override {}
  void DivideQeln(int) override { Next("DivideQeln"); }
  void RefundmentDivideQeln(const std::wstring&, const std::wstring&) override { Next("RefundmentDivideQeln"); }
  void TradeQeln() override { Next("TradeQeln"); }
  void CommitTradeStateQeln(int, const std::wstring& TradeNo, int* state, LCYBQELN::Trade* trade) override;
  void GetExRxInfoQeln(LCYBQELN::EX2Trade&) override { Next("GetExRxInfoQeln"); }
  void HISFinishedNotice(std::wstring) override { Next("HISFinishedNotice"); }

 private:
  // The next outcome of an operation; applies state, message, lists and
  // records, and throws what it says.
  Json::Value Next(const std::string& operation);

  Json::Value operations_;
  std::map<std::string, unsigned> calls_;
};

// Reads the script named by TUVAK_STANDIN_ENGINE (none: every operation
// succeeds). Throws std::runtime_error for a script that cannot be read.
Json::Value LoadStandinScript();
