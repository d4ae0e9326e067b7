// The drugstore sale methods: the person read, the external prescriptions,
// the divide, the confirmation, the trade-state query, the refund divide and
// the receipt, each with its QELN-route handler where the person's service
// may be QELN. The handler answers the call when the sale runs on the QELN
// route; otherwise the method goes on with the MZDivide route.
#include <memory>
#include <string>

#include "support/message_list.h"
#include "com/pharmecy.h"
#include "support/text_convert.h"
#include "documents/card_person_documents.h"
#include "documents/codec.h"
#include "platform/codepage.h"
#include "platform/com_runtime/bstr.h"

namespace {

// The failure answers every sale method shares: state 1 a state document
// with the engine's message, 3 an error state, 4 the engine's message list.
// False for any other state (the frame then answers it as unlisted).
bool AnswerFailureState(DoXMLClass& codec, TradeEngine& engine, std::u16string& out, int errorNo,
                        const std::string& version) {
  // Callers test their own success states first, so a 2 or 5 that arrives here is one the calling
  // method does not list, and it gets false with `out` untouched.
  switch (engine.resultState) {
    case 1:
      codec.BuildStateInfo(out, errorNo, engine.resultMessage, version, true);
      return true;
    case 3:
      codec.BuildErrorState(out, errorNo, engine.resultMessage, version);
      return true;
    case 4:
      codec.BuildStateList(out, errorNo, engine.messages, version);
      return true;
  }
  return false;
}

// Makes an owned copy; a null BSTR becomes an empty string, so callers that need to tell null from
// empty must test the BSTR before this. The length comes from SysStringLen, so embedded null
// characters do not cut the text.
std::wstring Wide(BSTR text) {
  if (!text) return std::wstring();
  return platform::Utf16ToWide(std::u16string_view(text, SysStringLen(text)));
}

// Borrows the BSTR's characters without copying. The view is good only while the HIS's string
// lives, which COM grants for the length of the call, so it must not be kept in the engine or the
// object.
std::u16string_view View(BSTR text) {
  if (!text) return std::u16string_view();
  return std::u16string_view(text, SysStringLen(text));
}

std::string Narrow(const std::wstring& text) { return WStringToString(text); }

std::string Text(const wchar_t* text) { return WStringToString(text); }

}  // namespace

// Serves both routes with one engine operation. The route handler slot is used here as a null
// check, and the choice between the MZDivide and QELN records is made afterwards, in the answer.
HRESULT CPharmecy::GetPersonInfo_Drugstore(BSTR QueryInfo, BSTR* PersonInfo) {
  DocumentCall call;
  call.errorNo = 5001;
  call.startLine = Text(L"GetPersonInfo_Drugstore开始。");
  call.endText = Text(L"GetPersonInfo_Drugstore结束，耗时：");
  // With the start line written ahead of the route handler, even a call refused for a null
  // document leaves its start in the log.
  call.startLineFirst = true;
  call.input = QueryInfo;
  call.logsInput = true;
  // A null document is refused before the parse, with its own text.
  call.routeHandler = [this, QueryInfo](DoXMLClass& codec, TradeEngine&, std::u16string& out) {
    // Only a null pointer is refused; an empty but allocated string goes on to the parser.
    if (QueryInfo) return false;
    codec.BuildStateInfo(out, 5001,
                         Text(L"GetPersonInfo_Drugstore接口中的输入参数不符合医保相关接口规范，接口定义为空字符串，"
                              L"不能为空值，请联系相关HIS开发人员进行修改。"),
                         versionText, true);
    return true;
  };
  call.parse = [this, QueryInfo](DoXMLClass& codec, TradeEngine& engine) {
    // The parser reports success as 0, while the frame expects true. On any other result the frame
    // refuses the call with the text the parser left in resultMessage.
    return codec.ParsePersonQuery(View(QueryInfo), queryBuyMode, engine.resultMessage) == 0;
  };
  call.operation = [this](TradeEngine& engine) {
    // The engine outlives this call, and the mode stays in it: DivideQeln later hands
    // engine.pb6Mode to its parser without setting it again.
    engine.pb6Mode = pb6Flag;
    engine.GetPersonInfo_Drugstore(queryBuyMode);
    // The state 4 answer is built from engine.messages alone, so QELN messages have to be copied
    // there to reach the HIS when the read fails.
    if (!engine.qelnMessages.empty()) CopyStatInfos(engine.messages, engine.qelnMessages);
  };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2:
        // The flag selects the whole record set: 0 takes cardPerson, redList and messages, any
        // other value takes qelnPersonResult and qelnMessages. Mixing the two would answer with
        // records the operation did not fill for this person.
        if (engine.routeFlag == 0)
          BuildPersonInfo(codec, out, engine.cardPerson, engine.redList, engine.messages, versionText);
        else
          BuildPersonInfoQeln(codec, out, engine.qelnPersonResult, engine.qelnMessages, versionText);
        return true;
    }
    return AnswerFailureState(codec, engine, out, 5001, versionText);
  };
  return RunDocumentCall(call, PersonInfo);
}

// Takes the call without looking at routeFlag and sets no declineAfter, so it never hands the call
// back to Divide_Drugstore. The division it leaves in engine.qelnResult is what TradeQeln later
// names and answers with.
bool CPharmecy::DivideQeln(BSTR DivideInfo, DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
  RouteCall call;
  call.errorNo = 5002;
  call.input = DivideInfo;
  call.logsInput = true;
  call.parse = [this, DivideInfo](DoXMLClass& codec, TradeEngine& engine) {
    // One engine serves the object for its whole life, so messages and trades of an earlier divide
    // are still here. They are emptied before the parse, which receives qelnRequest and
    // qelnMessages; clearing later would wipe what it has just written.
    engine.qelnMessages.clear();
    engine.messages.clear();
    engine.ClearQelnTrade(engine.qelnRequest);
    engine.ClearQelnTrade(engine.qelnResult);
    // The document alone is not enough: the parser is also given the person held in
    // engine.qelnPersonResult, so the person has to be read before a divide.
    return codec.ParseDivideInfoQeln(engine.pb6Mode, engine.psamNo, engine.qelnPersonResult, engine.qelnRequest,
                                     View(DivideInfo), divideBuyMode, engine.resultMessage,
                                     engine.qelnMessages) == 0;
  };
  // The start line is made before the operation, when only the request has been parsed, so it
  // takes the number from qelnRequest. The end line runs after the operation and takes it from
  // qelnResult.
  call.startLine = [](TradeEngine& engine) {
    return Text(L"交易") + Narrow(engine.qelnRequest.tradeno) + Text(L"开始进行分解");
  };
  call.endText = [](TradeEngine& engine) {
    return Text(L"交易") + Narrow(engine.qelnResult.tradeno) + Text(L"分解结束，耗时：");
  };
  call.operation = [this](TradeEngine& engine) {
    engine.DivideQeln(divideBuyMode);
    CopyStatInfos(engine.messages, engine.qelnMessages);
    // Filters the copy, not qelnMessages. With divideBuyMode 0 and messages of levels 1 and 2, a
    // state 4 failure lists only the level 2 one, while a state 2 answer still carries both. With
    // divideBuyMode 1 RemoveWarnings returns at once and nothing is dropped.
    RemoveWarnings(engine.messages);
  };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2:
        codec.BuildDivideResultQeln(out, engine.qelnResult, engine.qelnMessages, versionText);
        return true;
      case 5: {
        // Divided for cash payment: the division stands, the reason leads
        // the messages as a warning.
        LCYBQELN::StatInfoSeq messages;
        // A local list is used so that engine.qelnMessages stays as the engine left it. The order
        // of the two steps puts the reason first: with two engine messages the HIS gets the 5002
        // warning, then those two.
        AddWarning(5002, StringToWString(engine.resultMessage), messages);
        messages.insert(messages.end(), engine.qelnMessages.begin(), engine.qelnMessages.end());
        codec.BuildDivideResultQeln(out, engine.qelnResult, messages, versionText);
        return true;
      }
    }
    return AnswerFailureState(codec, engine, out, 5002, versionText);
  };
  return RunRouteCall(call, codec, engine, out);
}

HRESULT CPharmecy::Divide_Drugstore(BSTR DivideInfo, BSTR* DivideResult) {
  DocumentCall call;
  call.errorNo = 5002;
  // The frame gets no operation, answer or log texts of its own, because DivideQeln supplies them
  // all in its RouteCall. If that handler ever began to decline calls, this method would need its
  // own operation and answer.
  call.routeHandler = [this, DivideInfo](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    return DivideQeln(DivideInfo, codec, engine, out);
  };
  return RunDocumentCall(call, DivideResult);
}

bool CPharmecy::TradeQeln(DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
  // Returning false before anything is logged or run lets Trade_Drugstore go on with the MZDivide
  // confirmation.
  if (engine.routeFlag != 1) return false;
  // There is no parse because the method receives no document. What is confirmed is the division
  // the engine already holds, so a divide has to come first on the same object.
  RouteCall call;
  call.errorNo = 5003;
  call.startLine = [](TradeEngine& engine) {
    return Text(L"交易") + Narrow(engine.qelnResult.tradeno) + Text(L"开始进行确认");
  };
  call.endText = [](TradeEngine& engine) {
    return Text(L"交易") + Narrow(engine.qelnResult.tradeno) + Text(L"确认结束，耗时：");
  };
  call.operation = [this](TradeEngine& engine) {
    engine.TradeQeln();
    CopyStatInfos(engine.messages, engine.qelnMessages);
    // Errors are dropped only after a success. On a failure they must stay, since the state 4 list
    // would otherwise lose the reason.
    if (engine.resultState == 2) RemoveErrors(engine.messages);
  };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2: {
        // The success answer reads qelnMessages, which the filter on engine.messages did not
        // touch, so a copy is filtered again here. Messages of levels 1, 2 and 2 go out as the
        // single level 1 message.
        LCYBQELN::StatInfoSeq messages = engine.qelnMessages;
        RemoveErrors(messages);
        // This route lists no state 5, so the reservation flag and its text are fixed to false and
        // empty; compare Trade_Drugstore.
        codec.BuildTradeResultQeln(out, false, std::string(), engine.qelnResult, messages, engine.certSerial,
                                   engine.signature, versionText);
        return true;
      }
    }
    return AnswerFailureState(codec, engine, out, 5003, versionText);
  };
  return RunRouteCall(call, codec, engine, out);
}

HRESULT CPharmecy::Trade_Drugstore(BSTR* TradeResult) {
  DocumentCall call;
  call.errorNo = 5003;
  call.routeHandler = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    return TradeQeln(codec, engine, out);
  };
  // This runs before the frame has checked for an engine, so the pointer must be tested here.
  // Without an engine both texts stay empty and the frame gives its no-engine answer.
  if (tradeBase) {
    // The number is taken before the confirmation runs, from the MZDivide result. When TradeQeln
    // takes the call, its RouteCall brings its own lines with the QELN number.
    const std::string tradeno = Narrow(tradeBase->divideResult.tradeno);
    call.startLine = Text(L"交易") + tradeno + Text(L"开始进行确认");
    call.endText = Text(L"交易") + tradeno + Text(L"确认结束，耗时：");
  }
  call.operation = [this](TradeEngine& engine) {
    engine.Trade_Drugstore();
    // State 5 also counts as confirmed below, but it is not filtered: its level 2 messages reach
    // the HIS together with the reservation.
    if (engine.resultState == 2) RemoveErrors(engine.messages);
  };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2:
      case 5:  // confirmed, with a reservation the HIS must see
        // State 2 sends false with an empty text, state 5 sends true with resultMessage, so a
        // leftover message is never attached to a plain success.
        codec.BuildTradeResult(out, engine.resultState == 5,
                               engine.resultState == 5 ? engine.resultMessage : std::string(), engine.divideResult,
                               engine.messages, engine.certSerial, engine.signature, versionText);
        return true;
    }
    return AnswerFailureState(codec, engine, out, 5003, versionText);
  };
  return RunDocumentCall(call, TradeResult);
}

// Has no routeFlag test; whether the call belongs here is known only after the operation. Its
// answers carry 9007, those of the MZDivide query 5010, so the number tells the HIS which of the
// two answered.
bool CPharmecy::CommitTradeStateQeln(BSTR TradeNo, DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
  // Asked on every call: the QELN service is the first to know a trade.
  auto tradeState = std::make_shared<int>(0);
  auto trade = std::make_shared<LCYBQELN::Trade>();
  const std::wstring tradeno = Wide(TradeNo);
  RouteCall call;
  call.errorNo = 9007;
  call.startLine = [&](TradeEngine&) { return Text(L"CommitTradeState") + Narrow(tradeno) + Text(L"开始。"); };
  call.endText = [](TradeEngine&) { return Text(L"CommitTradeState结束，耗时："); };
  // The lambdas capture locals by reference, which holds because RunRouteCall finishes with them
  // before this method returns. They must not be stored for later use.
  call.operation = [&](TradeEngine& engine) {
    engine.CommitTradeStateQeln(9007, tradeno, tradeState.get(), trade.get());
    if (!engine.qelnMessages.empty()) CopyStatInfos(engine.messages, engine.qelnMessages);
  };
  // State 8 hands the call back: RunRouteCall returns false, and CommitTradeState_Drugstore then
  // runs its own query for the same trade number. Other states, failures included, are answered
  // here and end the call.
  call.declineAfter = [](TradeEngine& engine) { return engine.resultState == 8; };
  call.answer = [&](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2:
        codec.BuildCommitStateResultQeln(out, *tradeState, *trade, engine.qelnMessages, versionText);
        return true;
    }
    return AnswerFailureState(codec, engine, out, 9007, versionText);
  };
  return RunRouteCall(call, codec, engine, out);
}

HRESULT CPharmecy::CommitTradeState_Drugstore(BSTR TradeNo, BSTR* TradeInfo) {
  auto tradeState = std::make_shared<int>(0);
  auto trade = std::make_shared<LCYB::Trade>();
  DocumentCall call;
  call.errorNo = 5010;
  // A null TradeNo is not refused; it gives an empty number both in this line and in the engine
  // call.
  call.startLine = Text(L"CommitTradeState") + Narrow(Wide(TradeNo)) + Text(L"开始。");
  call.endText = Text(L"CommitTradeState结束，耗时：");
  call.routeHandler = [this, TradeNo](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    return CommitTradeStateQeln(TradeNo, codec, engine, out);
  };
  // Copies of the shared pointers are captured, so the operation fills the same state and trade
  // that the answer reads later. Plain values captured by copy would leave the answer with the
  // initial 0 and an empty trade.
  call.operation = [=](TradeEngine& engine) {
    engine.CommitTradeState_Drugstore(Wide(TradeNo), tradeState.get(), trade.get());
  };
  call.answer = [=](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2:
        codec.BuildCommitStateResult(out, *tradeState, *trade, engine.messages, versionText);
        return true;
    }
    return AnswerFailureState(codec, engine, out, 5010, versionText);
  };
  return RunDocumentCall(call, TradeInfo);
}

// Checks routeFlag first, like TradeQeln, and otherwise leaves the refund to the MZDivide route.
// The trade to refund is named by the HIS, so the log lines use the argument and not a number held
// in the engine.
bool CPharmecy::RefundmentDivideQeln(BSTR TradeNo, BSTR Operator, DoXMLClass& codec, TradeEngine& engine,
                                     std::u16string& out) {
  if (engine.routeFlag != 1) return false;
  const std::wstring tradeno = Wide(TradeNo);
  RouteCall call;
  call.errorNo = 5006;
  call.startLine = [&](TradeEngine&) { return Text(L"交易") + Narrow(tradeno) + Text(L"开始进行退费分解"); };
  call.endText = [&](TradeEngine&) { return Text(L"交易") + Narrow(tradeno) + Text(L"退费分解结束，耗时："); };
  call.operation = [&](TradeEngine& engine) {
    engine.RefundmentDivideQeln(tradeno, Wide(Operator));
    // No level is filtered here, unlike in the divide and the confirmation, so warnings and errors
    // both stay in the lists.
    CopyStatInfos(engine.messages, engine.qelnMessages);
  };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2:
        codec.BuildRefundDivideResultQeln(out, engine.qelnPersonResult, engine.qelnResult, engine.qelnMessages,
                                          versionText);
        return true;
    }
    return AnswerFailureState(codec, engine, out, 5006, versionText);
  };
  return RunRouteCall(call, codec, engine, out);
}

// Both routes use 5006 and the same log wording, so neither the number nor the log line shows
// which one ran. The answers differ in source: cardPerson and divideResult here, qelnPersonResult
// and qelnResult in the handler.
HRESULT CPharmecy::RefundmentDivide_Drugstore(BSTR TradeNo, BSTR Operator, BSTR* DivideResult) {
  const std::string tradeno = Narrow(Wide(TradeNo));
  DocumentCall call;
  call.errorNo = 5006;
  call.startLine = Text(L"交易") + tradeno + Text(L"开始进行退费分解");
  call.endText = Text(L"交易") + tradeno + Text(L"退费分解结束，耗时：");
  call.routeHandler = [this, TradeNo, Operator](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    return RefundmentDivideQeln(TradeNo, Operator, codec, engine, out);
  };
  call.operation = [=](TradeEngine& engine) { engine.RefundmentDivide_Drugstore(Wide(TradeNo), Wide(Operator)); };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2:
        codec.BuildRefundDivideResult(out, engine.cardPerson, engine.divideResult, engine.messages, versionText);
        return true;
    }
    return AnswerFailureState(codec, engine, out, 5006, versionText);
  };
  return RunDocumentCall(call, DivideResult);
}

bool CPharmecy::ProcessQELNPutExRxInfo(DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
  // The test is on the text route in the person result, not on engine.routeFlag as in the other
  // handlers; anything but "1", an empty route included, declines the call.
  if (engine.qelnPersonResult.route != L"1") return false;
  // The operation fills this object and the answer reads it; it belongs to this one call and is
  // not kept in the engine.
  auto prescriptions = std::make_shared<LCYBQELN::EX2Trade>();
  RouteCall call;
  call.errorNo = 5008;
  call.startLine = [](TradeEngine&) { return Text(L"PutExRxInfo-ProcessQELNPutExRxInfo开始。"); };
  call.endText = [](TradeEngine& engine) {
    return Text(L"交易") + Narrow(engine.divideResult.tradeno) + Text(L"PutExRxInfo-ProcessQELNPutExRxInfo结束，耗时：");
  };
  call.operation = [prescriptions](TradeEngine& engine) {
    engine.GetExRxInfoQeln(*prescriptions);
    CopyStatInfos(engine.messages, engine.qelnMessages);
  };
  call.answer = [this, prescriptions](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2:
        codec.BuildRxInfoList(out, prescriptions->diagnoses, prescriptions->feeitems, versionText);
        return true;
    }
    return AnswerFailureState(codec, engine, out, 5008, versionText);
  };
  return RunRouteCall(call, codec, engine, out);
}

// Chains three steps: refuse when no person has been read, offer the call to the QELN handler,
// then build a request from the person and send it. The method takes no input document, so all it
// asks with comes from the engine's state.
HRESULT CPharmecy::GetExRxInfo(BSTR* RxInfoList) {
  // The request document lives until the engine has answered.
  auto request = std::make_shared<std::u16string>();
  auto reply = std::make_shared<std::wstring>();
  DocumentCall call;
  call.errorNo = 5008;
  // The request below is built from engine.cardPerson and engine.redList, which mean nothing until
  // a person has been read. The check comes ahead of the route handler too, since that one reads
  // qelnPersonResult.
  call.refuseFirst = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    if (engine.personRead != 0) return false;
    codec.BuildStateInfo(out, 5008, Text(L"请先调用，GetPersonInfo_DrugStore方法！"), versionText, true);
    return true;
  };
  call.startLine = Text(L"GetExRxInfo开始。");
  call.startLineFirst = true;
  call.routeHandler = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    return ProcessQELNPutExRxInfo(codec, engine, out);
  };
  // The parse slot is used to write the request, not to read one. It always returns true, so it
  // cannot refuse the call, and it must run before the operation, which converts *request to wide
  // text.
  call.parse = [this, request](DoXMLClass& codec, TradeEngine& engine) {
    codec.BuildExRxRequest(*request, pb6Flag, engine.cardPerson, engine.redList, versionText);
    return true;
  };
  call.operation = [request, reply](TradeEngine& engine) {
    engine.GetExRxInfo(platform::Utf16ToWide(*request), *reply);
  };
  // As in Trade_Drugstore, the engine may be absent at this point; the end text then stays empty.
  if (tradeBase)
    call.endText = Text(L"交易") + Narrow(tradeBase->divideResult.tradeno) + Text(L"GetExRxInfo结束，耗时：");
  call.answer = [this, reply](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2:
        // The service's document goes out as it came: the answer is UTF-16, so
        // characters outside the ANSI code page are kept.
        out = platform::WideToUtf16(*reply);
        return true;
    }
    return AnswerFailureState(codec, engine, out, 5008, versionText);
  };
  return RunDocumentCall(call, RxInfoList);
}

// Has no route handler: one engine operation serves the receipt whatever the route.
HRESULT CPharmecy::TuvakReceipt_Drugstore(BSTR QueryInfo, BSTR* StateInfo) {
  DocumentCall call;
  call.errorNo = 5007;
  call.startLine = Text(L"TuvakReceipt开始。");
  call.endText = Text(L"TuvakReceipt结束，耗时：");
  call.input = QueryInfo;
  call.logsInput = true;
  call.parse = [this, QueryInfo](DoXMLClass& codec, TradeEngine& engine) {
    // Set before the parse because the parser takes the mode as its first argument; set later, the
    // document would be read with the mode of an earlier call.
    engine.pb6Mode = pb6Flag;
    // The parsed values go into the engine's receipt fields, not into locals. The operation is
    // passed only the version text, so these fields are how the query reaches it.
    return codec.ParsePrintQuery(engine.pb6Mode, View(QueryInfo), engine.resultMessage, engine.receiptHisTradeNo,
                                 engine.receiptInvoiceNo, engine.receiptBusinessInfo, engine.receiptHospType) == 0;
  };
  call.operation = [this](TradeEngine& engine) { engine.TuvakReceipt_Drugstore(versionText); };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2:
        codec.BuildPrintState(out, engine.detailReprintFlag, engine.messages, versionText);
        return true;
      case 5:  // the trade stands; only the receipt is missing
        // Goes out in the same form as a state 1 failure, number 5007 with a message, so only the
        // message text tells the HIS that the trade itself stands.
        codec.BuildStateInfo(out, 5007, engine.resultMessage, versionText, true);
        return true;
    }
    return AnswerFailureState(codec, engine, out, 5007, versionText);
  };
  return RunDocumentCall(call, StateInfo);
}
