// The device and card methods: open and close the devices, read the card,
// switch to the PB6 text form, and the three methods that answer in a value
// and a message instead of a document.
#include "com/pharmecy.h"
#include "com/text_convert.h"
#include "documents/card_person_documents.h"
#include "documents/codec.h"

HRESULT CPharmecy::Open(BSTR* OutInfo) {
  DocumentCall call;
  call.errorNo = 5004;
  call.startLine = WStringToString(L"Open 开始。");
  call.endText = WStringToString(L"Open结束，耗时：");
  call.operation = [](TradeEngine& engine) { engine.Open(); };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 0:  // devices open, PSAM check failed: success with the warning
        codec.BuildStateInfo(out, 5004, engine.resultMessage, versionText, false);
        return true;
      case 1:
        codec.BuildStateInfo(out, 5004, engine.resultMessage, versionText, true);
        return true;
      case 2:
        codec.BuildSuccessState(out, versionText);
        return true;
    }
    return false;
  };
  return RunDocumentCall(call, OutInfo);
}

HRESULT CPharmecy::Close(BSTR* OutInfo) {
  DocumentCall call;
  call.errorNo = 5005;
  call.startLine = WStringToString(L"CloseDev开始。");
  call.endText = WStringToString(L"CloseDev结束，耗时：");
  call.operation = [](TradeEngine& engine) { engine.Close(); };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 1:
        codec.BuildStateInfo(out, 5005, engine.resultMessage, versionText, true);
        return true;
      case 2:
        codec.BuildSuccessState(out, versionText);
        return true;
    }
    return false;
  };
  return RunDocumentCall(call, OutInfo);
}

HRESULT CPharmecy::GetCardInfo(BSTR* CardInfo) {
  DocumentCall call;
  call.errorNo = 5009;
  call.startLine = WStringToString(L"GetCardInfo开始。");
  call.endText = WStringToString(L"GetCardInfo结束，耗时：");
  call.operation = [](TradeEngine& engine) { engine.GetCardInfo(); };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 1:
        codec.BuildStateInfo(out, 5009, engine.resultMessage, versionText, true);
        return true;
      case 2:
        BuildCardInfo(codec, out, engine.cardPerson, versionText);
        return true;
      case 3:
        codec.BuildErrorState(out, 5009, engine.resultMessage, versionText);
        return true;
      case 4:
        codec.BuildStateList(out, 5009, engine.messages, versionText);
        return true;
    }
    return false;
  };
  return RunDocumentCall(call, CardInfo);
}

HRESULT CPharmecy::CardInsertState(int* iResult, BSTR* ErrMsg) {
  if (!iResult) return E_POINTER;
  ValueCall call;
  call.startLine = WStringToString(L"CardInsertState开始。");
  call.endText = WStringToString(L"CardInsertState结束，耗时：");
  call.unknownErrorText = WStringToString(L"未知错误。");
  call.operation = [=](TradeEngine& engine) { engine.CardInsertState(iResult, ErrMsg); };
  call.setFailureValue = [=] { *iResult = -1; };
  return RunValueCall(call, ErrMsg);
}

HRESULT CPharmecy::GetDevIdAfterOpen(LONG* lDevId, BSTR* ErrMsg) {
  if (!lDevId) return E_POINTER;
  ValueCall call;
  call.startLine = WStringToString(L"GetDevIdAfterOpen开始。");
  call.endText = WStringToString(L"GetDevIdAfterOpen结束，耗时：");
  call.unknownErrorText = WStringToString(L"未知错误");
  call.operation = [=](TradeEngine& engine) { engine.GetDevIdAfterOpen(lDevId, ErrMsg); };
  call.setFailureValue = [=] { *lDevId = 0; };
  return RunValueCall(call, ErrMsg);
}

HRESULT CPharmecy::GetDrugStoreID(BSTR* DrugStoreID, BSTR* ErrMsg) {
  if (!DrugStoreID) return E_POINTER;
  *DrugStoreID = nullptr;
  ValueCall call;
  call.startLine = WStringToString(L"GetDrugStoreID开始。");
  call.endText = WStringToString(L"GetDrugStoreID结束，耗时：");
  call.unknownErrorText = WStringToString(L"未知错误");
  call.operation = [=](TradeEngine& engine) { engine.GetDrugStoreID(DrugStoreID, ErrMsg); };
  call.setFailureValue = [=] {
    SysFreeString(*DrugStoreID);
    *DrugStoreID = SysAllocString(u"");
  };
  return RunValueCall(call, ErrMsg);
}
