// The device and card methods: open and close the devices, read the card,
// switch to the PB6 text form, and the three methods that answer in a value
// and a message instead of a document.
#include "com/pharmecy.h"
#include "support/text_convert.h"
#include "documents/card_person_documents.h"
#include "documents/codec.h"

namespace {

// What one document-answering device method differs in.
struct DeviceMethod {
  int errorNo;
  const wchar_t* startLine;
  const wchar_t* endText;
  void (TradeEngine::*operation)();
  unsigned states;  // the result states answered: bit n for state n
  // The document of state 2.
  void (*success)(DoXMLClass& codec, TradeEngine& engine, std::u16string& out, const std::string& version);
};

constexpr unsigned State(int n) { return 1u << n; }

void SuccessState(DoXMLClass& codec, TradeEngine&, std::u16string& out, const std::string& version) {
  codec.BuildSuccessState(out, version);
}

void CardInfo(DoXMLClass& codec, TradeEngine& engine, std::u16string& out, const std::string& version) {
  BuildCardInfo(codec, out, engine.cardPerson, version);
}

// Open's state 0: the devices are open but the PSAM check failed, which
// answers as success with the warning.
const DeviceMethod kOpen{5004, L"Open 开始。", L"Open结束，耗时：", &TradeEngine::Open,
                         State(0) | State(1) | State(2), SuccessState};
const DeviceMethod kClose{5005, L"CloseDev开始。", L"CloseDev结束，耗时：", &TradeEngine::Close,
                          State(1) | State(2), SuccessState};
const DeviceMethod kGetCardInfo{5009, L"GetCardInfo开始。", L"GetCardInfo结束，耗时：", &TradeEngine::GetCardInfo,
                                State(1) | State(2) | State(3) | State(4), CardInfo};

// The document call of a device method; version is the object's version
// text, read when the answer is built.
CPharmecy::DocumentCall DeviceCall(const DeviceMethod& method, const std::string& version) {
  CPharmecy::DocumentCall call;
  call.errorNo = method.errorNo;
  call.startLine = WStringToString(method.startLine);
  call.endText = WStringToString(method.endText);
  call.operation = [&method](TradeEngine& engine) { (engine.*method.operation)(); };
  call.answer = [&method, &version](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    const int state = engine.resultState;
    if (state < 0 || state > 31 || !(method.states & State(state))) return false;
    switch (state) {
      case 0:
      case 1:
        codec.BuildStateInfo(out, method.errorNo, engine.resultMessage, version, state == 1);
        return true;
      case 2:
        method.success(codec, engine, out, version);
        return true;
      case 3:
        codec.BuildErrorState(out, method.errorNo, engine.resultMessage, version);
        return true;
      case 4:
        codec.BuildStateList(out, method.errorNo, engine.messages, version);
        return true;
    }
    return false;
  };
  return call;
}

// The frame of a value-answering method: its log texts are its name with
// "开始。" and "结束，耗时：".
CPharmecy::ValueCall ValueCallOf(const wchar_t* name, const wchar_t* unknownErrorText,
                                 std::function<void(TradeEngine& engine)> operation,
                                 std::function<void()> setFailureValue) {
  CPharmecy::ValueCall call;
  call.startLine = WStringToString(std::wstring(name) + L"开始。");
  call.endText = WStringToString(std::wstring(name) + L"结束，耗时：");
  call.unknownErrorText = WStringToString(unknownErrorText);
  call.operation = std::move(operation);
  call.setFailureValue = std::move(setFailureValue);
  return call;
}

}  // namespace

HRESULT CPharmecy::Open(BSTR* OutInfo) {
  DocumentCall call = DeviceCall(kOpen, versionText);
  // An Open that settled a cut-off update answers, as every call after it
  // does, with the version installed now.
  call.operation = [this](TradeEngine& engine) {
    engine.Open();
    if (!engine.versionAfterRepair.empty()) versionText = engine.versionAfterRepair;
  };
  return RunDocumentCall(call, OutInfo);
}

HRESULT CPharmecy::Close(BSTR* OutInfo) { return RunDocumentCall(DeviceCall(kClose, versionText), OutInfo); }

HRESULT CPharmecy::GetCardInfo(BSTR* CardInfo) {
  return RunDocumentCall(DeviceCall(kGetCardInfo, versionText), CardInfo);
}

HRESULT CPharmecy::CardInsertState(int* iResult, BSTR* ErrMsg) {
  if (!iResult) return E_POINTER;
  *iResult = -1;  // until the engine answers; never the caller's own value
  return RunValueCall(
      ValueCallOf(
          L"CardInsertState", L"未知错误。", [=](TradeEngine& engine) { engine.CardInsertState(iResult, ErrMsg); },
          [=] { *iResult = -1; }),
      ErrMsg);
}

HRESULT CPharmecy::GetDevIdAfterOpen(LONG* lDevId, BSTR* ErrMsg) {
  if (!lDevId) return E_POINTER;
  *lDevId = 0;  // until the engine answers; never the caller's own value
  return RunValueCall(
      ValueCallOf(
          L"GetDevIdAfterOpen", L"未知错误", [=](TradeEngine& engine) { engine.GetDevIdAfterOpen(lDevId, ErrMsg); },
          [=] { *lDevId = 0; }),
      ErrMsg);
}

HRESULT CPharmecy::GetDrugStoreID(BSTR* DrugStoreID, BSTR* ErrMsg) {
  if (!DrugStoreID) return E_POINTER;
  *DrugStoreID = nullptr;
  return RunValueCall(ValueCallOf(
                          L"GetDrugStoreID", L"未知错误",
                          [=](TradeEngine& engine) { engine.GetDrugStoreID(DrugStoreID, ErrMsg); },
                          [=] {
                            SysFreeString(*DrugStoreID);
                            *DrugStoreID = SysAllocString(u"");
                          }),
                      ErrMsg);
}
