#pragma once
// CPharmecy: the coclass Pharmecy, the one object through which the HIS
// reaches the settlement. It owns one settlement engine for its whole life,
// makes one codec per call, and runs every document method through the same
// call frame (call_frame.cpp).
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "com/ipharmecy.h"
#include "engine/trade_engine.h"
#include "platform/com_runtime/object.h"

class DoXMLClass;

class CPharmecy : public IPharmecy, public ISupportErrorInfo, public platform::com::ObjectRoot {
 public:
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv);

  HRESULT FinalConstruct();
  void FinalRelease();
  void* InterfaceFor(REFIID riid);

  // ISupportErrorInfo: rich error information for IPharmecy only (no method
  // ever sets any).
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // IDispatch without a type library: names resolve through the dispid table.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, uint32_t lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, const OLECHAR** names, UINT count, uint32_t lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, uint32_t lcid, uint16_t flags, void* params, void* result, void* exception,
                 UINT* argError) override;

  // IPharmecy, in dispid order.
  HRESULT Open(BSTR* OutInfo) override;
  HRESULT Close(BSTR* OutInfo) override;
  HRESULT GetCardInfo(BSTR* CardInfo) override;
  HRESULT InitPB6Env() override;
  HRESULT RefundmentDivide_Drugstore(BSTR TradeNo, BSTR Operator, BSTR* DivideResult) override;
  HRESULT TuvakReceipt_Drugstore(BSTR QueryInfo, BSTR* StateInfo) override;
  HRESULT GetPersonInfo_Drugstore(BSTR QueryInfo, BSTR* PersonInfo) override;
  HRESULT Divide_Drugstore(BSTR DivideInfo, BSTR* DivideResult) override;
  HRESULT Trade_Drugstore(BSTR* TradeResult) override;
  HRESULT CommitTradeState_Drugstore(BSTR TradeNo, BSTR* TradeInfo) override;
  HRESULT GetExRxInfo(BSTR* RxInfoList) override;
  HRESULT CardInsertState(int* iResult, BSTR* ErrMsg) override;
  HRESULT GetDevIdAfterOpen(LONG* lDevId, BSTR* ErrMsg) override;
  HRESULT GetDrugStoreID(BSTR* DrugStoreID, BSTR* ErrMsg) override;
  HRESULT GetPersonClass_Multimedia(BSTR MultimediaInfo, BSTR* PersonClassInfo) override;
  HRESULT GetPersonInfoNation_Multimedia(BSTR MultimediaInfo, BSTR* TreatmentInfo) override;
  HRESULT DivideNation(BSTR DivideInfo, BSTR* DivideResult) override;
  HRESULT TradeNation(BSTR DivideInfo, BSTR* DivideResult) override;
  HRESULT TuvakReceiptNation(BSTR QueryInfo, BSTR* StateInfo) override;
  HRESULT RefundmentTradeAllNation(BSTR RefundInfo, BSTR* RefundResult) override;
  HRESULT TradeCheckNation(BSTR TradeCheckIn, BSTR* TradeResult) override;
  HRESULT CommitTradeStateNation(BSTR TradeCheckIn, BSTR* TradeInfo) override;
  HRESULT EXDivideNation(BSTR DivideInfo, BSTR* DivideResult) override;
  HRESULT GetPersonInfo_DSMultimedia(BSTR MultimediaInfo, BSTR* TreatmentInfo) override;
  HRESULT HISFinishedNotice(BSTR QueryInfo, BSTR* StateInfo) override;

  // What one document method does inside the shared frame.
  struct DocumentCall {
    int errorNo = 0;
    std::string startLine;  // narrow (ANSI)
    std::string endText;    // narrow (ANSI)
    // The input document, logged as "HIS传入串：" when logsInput is set.
    BSTR input = nullptr;
    bool logsInput = false;
    // The start line is written before the route handler and the parse.
    bool startLineFirst = false;
    // Numbers of their own for the no-engine answer and the refused input (0:
    // errorNo).
    int noEngineErrorNo = 0;
    int refusedErrorNo = 0;
    // The start line made after the parse from what it read (else startLine);
    // the end text made after the operation (else endText).
    std::function<std::string(TradeEngine& engine)> startLineOf;
    std::function<std::string(TradeEngine& engine)> endTextOf;
    // The start line (when not empty) and the input are logged before the
    // parse, which then runs just before the timed operation.
    bool parseAfterInputLine = false;
    // The start and input lines come before the codec and engine checks, and
    // the no-codec, no-engine and refused answers are logged as output too.
    bool logsBeforeChecks = false;
    // Runs right before the parse (with parseAfterInputLine).
    std::function<void(TradeEngine& engine)> beforeParse;
    // Refuses the call before anything is logged: true when it has answered.
    std::function<bool(DoXMLClass& codec, TradeEngine& engine, std::u16string& out)> refuseFirst;
    // The QELN-route handler: true when it has answered the call itself.
    std::function<bool(DoXMLClass& codec, TradeEngine& engine, std::u16string& out)> routeHandler;
    // Parses the input into the engine's records; false refuses it with the
    // engine's message. Empty for methods without a parser.
    std::function<bool(DoXMLClass& codec, TradeEngine& engine)> parse;
    // The engine operation, with its list filters.
    std::function<void(TradeEngine& engine)> operation;
    // Builds the answer of the engine's result state into `out` (the
    // document text); false when the method has no answer for that state.
    std::function<bool(DoXMLClass& codec, TradeEngine& engine, std::u16string& out)> answer;
  };
  // The call frame of every document method.
  HRESULT RunDocumentCall(const DocumentCall& call, BSTR* out);
  // What a QELN-route handler does once it has taken the call: its own log
  // lines, timing, answer and exception guard, with its own number.
  struct RouteCall {
    int errorNo = 0;
    // Parses the input; false refuses it with the engine's message and
    // logs nothing. Empty for handlers without a parser.
    std::function<bool(DoXMLClass& codec, TradeEngine& engine)> parse;
    std::function<std::string(TradeEngine& engine)> startLine;  // narrow, read before the operation
    std::function<std::string(TradeEngine& engine)> endText;    // narrow, read after it
    BSTR input = nullptr;
    bool logsInput = false;
    std::function<void(TradeEngine& engine)> operation;
    // True when the handler gives the call back after its operation.
    std::function<bool(TradeEngine& engine)> declineAfter;
    std::function<bool(DoXMLClass& codec, TradeEngine& engine, std::u16string& out)> answer;
  };
  // Runs a handler that has taken the call; false when it declined after its
  // operation.
  bool RunRouteCall(const RouteCall& call, DoXMLClass& codec, TradeEngine& engine, std::u16string& out);
  // The QELN-route handlers of the sale methods.
  bool DivideQeln(BSTR DivideInfo, DoXMLClass& codec, TradeEngine& engine, std::u16string& out);
  bool TradeQeln(DoXMLClass& codec, TradeEngine& engine, std::u16string& out);
  bool CommitTradeStateQeln(BSTR TradeNo, DoXMLClass& codec, TradeEngine& engine, std::u16string& out);
  bool RefundmentDivideQeln(BSTR TradeNo, BSTR Operator, DoXMLClass& codec, TradeEngine& engine,
                            std::u16string& out);
  bool ProcessQELNPutExRxInfo(DoXMLClass& codec, TradeEngine& engine, std::u16string& out);
  // The shorter frame of the methods that answer in a value and ErrMsg.
  struct ValueCall {
    std::string startLine;
    std::string endText;
    std::string unknownErrorText;  // narrow (ANSI)
    std::function<void(TradeEngine& engine)> operation;
    std::function<void()> setFailureValue;
  };
  HRESULT RunValueCall(const ValueCall& call, BSTR* ErrMsg);

  // Helpers of the frame.
  // The failure answer with the method's number; never throws.
  void AnswerFailure(DoXMLClass& codec, int errorNo, const std::string& message, std::u16string& out);
  // The guard of the frames: anything the steps throw becomes the failure
  // answer; the answer is logged as the output unless the steps ended the
  // call without that (false).
  template <class Steps>
  void Guarded(DoXMLClass& codec, int errorNo, std::u16string& out, Steps&& steps);
  // The timed middle of the frames: the input logged when asked, the
  // operation, the answer of its result state, the end line with the time.
  // False when the handler gave the call back after its operation.
  struct Operation {
    int errorNo;
    BSTR input;
    bool logsInput;
    std::function<void(TradeEngine& engine)> operation;
    std::function<bool(TradeEngine& engine)> declineAfter;
    std::function<bool(DoXMLClass& codec, TradeEngine& engine, std::u16string& out)> answer;
    std::function<std::string(TradeEngine& engine)> endText;
  };
  bool TimedOperation(const Operation& step, DoXMLClass& codec, TradeEngine& engine, std::ostringstream& log,
                      std::u16string& out);
  std::unique_ptr<DoXMLClass> CreateXmlCodec();
  void LogText(std::ostringstream& log);
  void LogHisInput(std::ostringstream& log, BSTR input);
  void LogComOutput(const std::string& output);
  void LogComOutput(std::u16string_view output);
  template <class Seq>
  void RemoveWarnings(Seq& list);
  template <class Seq>
  void RemoveErrors(Seq& list);
  template <class Seq>
  void RemoveParserNotices(Seq& list);

 protected:
  CPharmecy() = default;
  ~CPharmecy() = default;

 private:
  int pb6Flag = 0;
  std::string versionText;
  std::string tradeFileLog;
  int queryBuyMode = 0;
  int divideBuyMode = 0;
  // Declared last: destruction deletes the engine before the object's texts.
  std::unique_ptr<TradeEngine> tradeBase;
};

template <class Seq>
void CPharmecy::RemoveWarnings(Seq& list) {
  if (divideBuyMode == 1) return;
  for (auto it = list.begin(); it != list.end();) it = it->level == 1 ? list.erase(it) : it + 1;
}

template <class Seq>
void CPharmecy::RemoveErrors(Seq& list) {
  for (auto it = list.begin(); it != list.end();) it = it->level == 2 ? list.erase(it) : it + 1;
}

template <class Seq>
void CPharmecy::RemoveParserNotices(Seq& list) {
  for (auto it = list.begin(); it != list.end();) {
    switch (it->code) {
      case 9008: case 9011: case 9012: case 9013: case 9998: case 9999:
        it = list.erase(it);
        break;
      default:
        ++it;
    }
  }
}
