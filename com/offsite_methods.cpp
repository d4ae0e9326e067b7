// The off-site, card-less and reconciliation methods: the sale of an insured
// person from another region at the national service (division, trade,
// receipt, full refund, trade check and pending-trade rollback), the person
// queries from a QR code or another medium instead of the card, and the
// notice with which the HIS ends a drugstore sale.
#include <string>

#include "com/pharmecy.h"
#include "documents/card_person_documents.h"
#include "documents/codec.h"
#include "platform/codepage.h"
#include "platform/com_runtime/bstr.h"
#include "support/message_list.h"
#include "support/text_convert.h"

namespace {

// Views the BSTR without copying, so the result holds only while the caller's string lives. A null
// BSTR counts as empty, as COM has it, and the length comes from the string's own prefix, so an
// embedded zero character does not cut the text short.
std::u16string_view View(BSTR text) {
  if (!text) return std::u16string_view();
  return std::u16string_view(text, SysStringLen(text));
}

std::string Text(const wchar_t* text) { return WStringToString(text); }

// The failure answers of these methods: state 1 a state document and 3 an
// error state with the engine's message, each with its own number; 4 the
// off-site list. False for any other state.
bool AnswerNationFailure(DoXMLClass& codec, TradeEngine& engine, std::u16string& out, int state1No, int state3No,
                         const std::string& version) {
  // Only states 1, 3 and 4 are shared; each caller handles its success and special states first
  // and then falls through to this. The list of state 4 goes out under the state 1 number:
  // GetPersonInfoNation_Multimedia passes 2011 and 2016, so states 1 and 4 answer 2011 and state 3
  // answers 2016.
  switch (engine.resultState) {
    case 1:
      codec.BuildStateInfo(out, state1No, engine.resultMessage, version, true);
      return true;
    case 3:
      codec.BuildErrorState(out, state3No, engine.resultMessage, version);
      return true;
    case 4:
      codec.BuildNationStateList(out, state1No, engine.nationMessages, version);
      return true;
  }
  return false;
}

// What differs between the off-site trade methods.
struct NationTradeMethod {
  int errorNo;          // state 1, state 3, exception
  int noEngineNo;       // no engine
  int refusedNo;        // input refused
  const wchar_t* start;
  const wchar_t* end;
};

// The numbers are errorNo, noEngineNo and refusedNo, and they can differ within a row: a division
// without an engine answers 1912 but refused input 2017, while a trade without an engine answers
// 2018 and refused input 1912.
constexpr NationTradeMethod kDivideNation{2017, 1912, 2017, L"开始进行预结算。", L"预结算结束，耗时："};
constexpr NationTradeMethod kTradeNation{2018, 2018, 1912, L"开始进行结算。", L"结算结束，耗时："};
constexpr NationTradeMethod kRefundNation{2020, 2020, 2020, L"开始进行门诊退费。", L"门诊退费结束，耗时："};
constexpr NationTradeMethod kCheckNation{1912, 1912, 1912, L"开始进行对账。", L"对账结束，耗时："};
constexpr NationTradeMethod kCommitNation{1912, 1912, 1912, L"开始进行挂起回退。", L"挂起回退结束，耗时："};

// The frame of an off-site trade method: the off-site list emptied before
// the parse, the parse before any log line, "交易" + the trade number around
// the timed operation.
CPharmecy::DocumentCall NationTradeCall(const NationTradeMethod& m, BSTR input,
                                        std::function<std::wstring(TradeEngine&)> startTradeNo,
                                        std::function<std::wstring(TradeEngine&)> endTradeNo) {
  CPharmecy::DocumentCall call;
  call.errorNo = m.errorNo;
  call.noEngineErrorNo = m.noEngineNo;
  call.refusedErrorNo = m.refusedNo;
  call.input = input;
  call.logsInput = true;
  // The method entry is captured by value, so the function does not depend on the caller's
  // reference. The trade number is asked for when the line is built, after the parse has supplied
  // it; for kTradeNation and the number 77 the line reads 交易77开始进行结算。
  call.startLineOf = [m, startTradeNo](TradeEngine& engine) {
    return Text(L"交易") + WStringToString(startTradeNo(engine)) + Text(m.start);
  };
  call.endTextOf = [m, endTradeNo](TradeEngine& engine) {
    return Text(L"交易") + WStringToString(endTradeNo(engine)) + Text(m.end);
  };
  return call;
}

}  // namespace

// --- off-site division, trade and refund -------------------------------------

namespace {

// Serves both division and trade, which take the same input document. The start line takes
// Histradeno from the parsed request and the end line from nationResult, so the end line shows the
// number the engine left in its result.
CPharmecy::DocumentCall NationDivideCall(const NationTradeMethod& m, BSTR DivideInfo) {
  CPharmecy::DocumentCall call = NationTradeCall(
      m, DivideInfo, [](TradeEngine& e) { return e.nationRequest.fundpayinfo.Histradeno; },
      [](TradeEngine& e) { return e.nationResult.fundpayinfo.Histradeno; });
  call.parse = [DivideInfo](DoXMLClass& codec, TradeEngine& engine) {
    // Emptied first because the parser is handed this list to write to; messages of an earlier
    // call could otherwise be sent with this answer.
    engine.nationMessages.clear();
    // A parser result of 0 means accepted; any other value becomes false, the refused input that
    // answers with refusedErrorNo. The mode passed is the engine's own copy, not pb6Flag;
    // TuvakReceiptNation and GetPersonInfoNation_Multimedia are among the calls that bring that
    // copy up to date.
    return codec.ParseNationDivideInfo(engine.pb6Mode, engine.psamNo, engine.nationRequest, View(DivideInfo),
                                       engine.resultMessage, engine.nationMessages) == 0;
  };
  return call;
}

}  // namespace

HRESULT CPharmecy::DivideNation(BSTR DivideInfo, BSTR* DivideResult) {
  DocumentCall call = NationDivideCall(kDivideNation, DivideInfo);
  call.operation = [this](TradeEngine& engine) {
    engine.DivideNation();
    RemoveParserNotices(engine.nationMessages);
  };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    if (engine.resultState == 2) {
      codec.BuildNationDivideResult(out, engine.nationResult, engine.nationMessages, versionText);
      return true;
    }
    return AnswerNationFailure(codec, engine, out, 2017, 2017, versionText);
  };
  return RunDocumentCall(call, DivideResult);
}

// The same work under a second dispid: error numbers and log lines are those of DivideNation, so
// the log does not tell the two apart.
HRESULT CPharmecy::EXDivideNation(BSTR DivideInfo, BSTR* DivideResult) { return DivideNation(DivideInfo, DivideResult); }

HRESULT CPharmecy::TradeNation(BSTR DivideInfo, BSTR* DivideResult) {
  DocumentCall call = NationDivideCall(kTradeNation, DivideInfo);
  call.operation = [](TradeEngine& engine) { engine.TradeNation(); };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    // State 7 has a document of its own, the cancel state, which DivideNation does not answer
    // with. It and state 2 must be handled before AnswerNationFailure, which returns false for
    // both.
    switch (engine.resultState) {
      case 2:
        codec.BuildNationDivideResult(out, engine.nationResult, engine.nationMessages, versionText);
        return true;
      case 7:
        codec.BuildCancelState(out, versionText, engine.nationMessages);
        return true;
    }
    return AnswerNationFailure(codec, engine, out, 2018, 2018, versionText);
  };
  return RunDocumentCall(call, DivideResult);
}

HRESULT CPharmecy::RefundmentTradeAllNation(BSTR RefundInfo, BSTR* RefundResult) {
  struct Texts {
    std::wstring hisTradeNo, originalHisTradeNo, operatorName, feeno;
  };
  // The texts live in one shared object because the parse writes them and the operation and the
  // log lines read them later. Each lambda is stored in its own std::function; captured as plain
  // strings, each would hold its own empty copy.
  auto texts = std::make_shared<Texts>();
  // Start and end line both carry originalHisTradeNo, so a refund is found in the log under the
  // trade it reverses, not under hisTradeNo.
  DocumentCall call = NationTradeCall(
      kRefundNation, RefundInfo, [texts](TradeEngine&) { return texts->originalHisTradeNo; },
      [texts](TradeEngine&) { return texts->originalHisTradeNo; });
  call.parse = [RefundInfo, texts](DoXMLClass& codec, TradeEngine& engine) {
    engine.nationMessages.clear();
    return codec.ParseRefundInfo(engine.pb6Mode, View(RefundInfo), engine.resultMessage, texts->hisTradeNo,
                                 texts->originalHisTradeNo, texts->operatorName, texts->feeno) == 0;
  };
  call.operation = [this, texts](TradeEngine& engine) {
    engine.RefundmentTradeAllNation(texts->hisTradeNo, texts->originalHisTradeNo, texts->operatorName,
                                    texts->feeno);
    RemoveParserNotices(engine.nationMessages);
  };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2:
        codec.BuildNationDivideResult(out, engine.nationResult, engine.nationMessages, versionText);
        return true;
      case 7:
        codec.BuildCancelState(out, versionText, engine.nationMessages);
        return true;
    }
    return AnswerNationFailure(codec, engine, out, 2020, 2020, versionText);
  };
  return RunDocumentCall(call, RefundResult);
}

// --- trade check and pending-trade rollback ------------------------------------

HRESULT CPharmecy::TradeCheckNation(BSTR TradeCheckIn, BSTR* TradeResult) {
  auto tradeNo = std::make_shared<std::wstring>();
  // The string is still empty here; the lambda reads it each time a log line is built, after the
  // parse has filled it. One lambda serves both lines, as both show the parsed number.
  auto number = [tradeNo](TradeEngine&) { return *tradeNo; };
  DocumentCall call = NationTradeCall(kCheckNation, TradeCheckIn, number, number);
  call.parse = [TradeCheckIn, tradeNo](DoXMLClass& codec, TradeEngine& engine) {
    engine.nationMessages.clear();
    return codec.ParseTradeCheckIn(View(TradeCheckIn), engine.resultMessage, *tradeNo) == 0;
  };
  call.operation = [tradeNo](TradeEngine& engine) { engine.TradeCheckNation(*tradeNo); };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    // Only state 2 reports checkFlag and checkDate. States 1, 3 and 4 all answer with 1912, so a
    // host tells them apart by the kind of document, not by the number.
    if (engine.resultState == 2) {
      codec.BuildTradeCheckResult(out, engine.checkFlag, engine.checkDate, engine.nationMessages, versionText);
      return true;
    }
    return AnswerNationFailure(codec, engine, out, 1912, 1912, versionText);
  };
  return RunDocumentCall(call, TradeResult);
}

// Built like TradeCheckNation, with the shared trade number that the parse writes and the
// operation reads; the parser, the engine method and the state 2 document differ. It also uses
// 1912 for refused input as for engine failures, just as the check does, so the number does not
// tell which of the two methods failed.
HRESULT CPharmecy::CommitTradeStateNation(BSTR TradeCheckIn, BSTR* TradeInfo) {
  auto tradeNo = std::make_shared<std::wstring>();
  auto number = [tradeNo](TradeEngine&) { return *tradeNo; };
  DocumentCall call = NationTradeCall(kCommitNation, TradeCheckIn, number, number);
  call.parse = [TradeCheckIn, tradeNo](DoXMLClass& codec, TradeEngine& engine) {
    engine.nationMessages.clear();
    return codec.ParseCommitStateIn(View(TradeCheckIn), engine.resultMessage, *tradeNo) == 0;
  };
  call.operation = [tradeNo](TradeEngine& engine) { engine.CommitTradeStateNation(*tradeNo); };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    if (engine.resultState == 2) {
      codec.BuildCommitStateNationResult(out, engine.nationTradeState, engine.nationMessages, versionText);
      return true;
    }
    return AnswerNationFailure(codec, engine, out, 1912, 1912, versionText);
  };
  return RunDocumentCall(call, TradeInfo);
}

// --- off-site receipt ----------------------------------------------------------

HRESULT CPharmecy::TuvakReceiptNation(BSTR QueryInfo, BSTR* StateInfo) {
  DocumentCall call;
  call.errorNo = 2019;
  call.startLine = Text(L"TuvakReceiptNation开始。");
  call.endText = Text(L"TuvakReceiptNation结束，耗时：");
  call.input = QueryInfo;
  call.logsInput = true;
  call.parse = [this, QueryInfo](DoXMLClass& codec, TradeEngine& engine) {
    // Must precede the parser call, which is given engine.pb6Mode: after InitPB6Env this line
    // makes 1 reach the parser even if the engine still held 0.
    engine.pb6Mode = pb6Flag;
    return codec.ParseNationPrintQuery(engine.pb6Mode, View(QueryInfo), engine.resultMessage,
                                       engine.receiptHisTradeNo, engine.receiptInvoiceNo,
                                       engine.receiptBusinessInfo, engine.receiptHospType, engine.receiptFeeCode,
                                       engine.receiptOutpatientNo) == 0;
  };
  call.operation = [this](TradeEngine& engine) { engine.TuvakReceiptNation(versionText); };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 2:
        codec.BuildNationPrintState(out, engine.detailReprintFlag, engine.nationMessages, versionText);
        return true;
      // State 5 answers as state 1 does, with the same builder, number and final flag.
      // AnswerNationFailure does not know it, so without this case the answer would return false.
      case 5:
        codec.BuildStateInfo(out, 2019, engine.resultMessage, versionText, true);
        return true;
    }
    return AnswerNationFailure(codec, engine, out, 2019, 2019, versionText);
  };
  return RunDocumentCall(call, StateInfo);
}

// --- card-less person queries ----------------------------------------------------

namespace {

// The parse of MultimediaInfo into the buy mode, the lookup person and the
// credential request.
bool ParseMedium(DoXMLClass& codec, TradeEngine& engine, BSTR input, int pb6, int& buyMode) {
  // buyMode refers to the object's queryBuyMode, so the parse leaves the value there, where
  // GetPersonInfo_DSMultimedia picks it up for the engine. A parser result of 0 means the input
  // was accepted.
  return codec.ParseMultimediaInfo(pb6, buyMode, engine.qelnPerson, View(input), engine.resultMessage,
                                   engine.qelnMessages, engine.countryRequest) == 0;
}

}  // namespace

HRESULT CPharmecy::GetPersonClass_Multimedia(BSTR MultimediaInfo, BSTR* PersonClassInfo) {
  DocumentCall call;
  call.errorNo = 2015;
  call.startLine = Text(L"GetPersonClass_Multimedia开始。");
  call.endText = Text(L"GetPersonClass_Multimedia结束，耗时：");
  call.input = MultimediaInfo;
  call.logsInput = true;
  call.parseAfterInputLine = true;
  call.parse = [this, MultimediaInfo](DoXMLClass& codec, TradeEngine& engine) {
    return ParseMedium(codec, engine, MultimediaInfo, pb6Flag, queryBuyMode);
  };
  call.operation = [](TradeEngine& engine) { engine.GetPersonClass_Multimedia(2015); };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    if (engine.resultState == 2) {
      // The lookup person's text1 picks both the builder and the record: "1" answers from
      // cardPerson, and any other text, an empty one included, answers from nationPerson.
      if (engine.qelnPerson.text1 == L"1")
        codec.BuildPersonClassInfo(out, engine.cardPerson, versionText);
      else
        codec.BuildPersonClassState(out, engine.nationPerson, versionText);
      return true;
    }
    return AnswerNationFailure(codec, engine, out, 2015, 2015, versionText);
  };
  return RunDocumentCall(call, PersonClassInfo);
}

HRESULT CPharmecy::GetPersonInfoNation_Multimedia(BSTR MultimediaInfo, BSTR* TreatmentInfo) {
  DocumentCall call;
  call.errorNo = 2016;
  call.refusedErrorNo = 2011;
  call.startLine = Text(L"GetPersonInfoNation_Multimedia开始。");
  call.endText = Text(L"GetPersonInfoNation_Multimedia结束，耗时：");
  call.input = MultimediaInfo;
  call.logsInput = true;
  call.parseAfterInputLine = true;
  call.parse = [this, MultimediaInfo](DoXMLClass& codec, TradeEngine& engine) {
    if (!ParseMedium(codec, engine, MultimediaInfo, pb6Flag, queryBuyMode)) return false;
    // Set only once the input is accepted: refused input returns above and leaves the engine's
    // mode as it was, unlike in GetPersonInfo_DSMultimedia, which sets it in beforeParse.
    engine.pb6Mode = pb6Flag;
    return true;
  };
  call.operation = [](TradeEngine& engine) { engine.GetPersonInfoNation_Multimedia(2016); };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    if (engine.resultState == 2) {
      codec.BuildTreatmentInfo(out, engine.cardPerson, engine.nationPersonResult, engine.nationMessages,
                               versionText, engine.nationPerson.text19);
      return true;
    }
    return AnswerNationFailure(codec, engine, out, 2011, 2016, versionText);
  };
  return RunDocumentCall(call, TreatmentInfo);
}

HRESULT CPharmecy::GetPersonInfo_DSMultimedia(BSTR MultimediaInfo, BSTR* TreatmentInfo) {
  DocumentCall call;
  call.errorNo = 9024;
  call.refusedErrorNo = 9020;
  call.startLine = Text(L"GetPersonInfo_Multimedia开始。");
  call.endText = Text(L"GetPersonInfo_Multimedia结束，耗时：");
  call.input = MultimediaInfo;
  call.logsInput = true;
  call.logsBeforeChecks = true;
  call.parseAfterInputLine = true;
  // Clears both records, the one the parse fills and the one the state 2 document is built from,
  // so that an earlier query does not show through. It has to run before the parse; afterwards it
  // would wipe the person just read from the input.
  call.beforeParse = [this](TradeEngine& engine) {
    engine.personRead = 0;
    engine.pb6Mode = pb6Flag;
    engine.ClearQelnPerson(engine.qelnPerson);
    engine.ClearQelnPerson(engine.qelnPersonResult);
  };
  call.parse = [this, MultimediaInfo](DoXMLClass& codec, TradeEngine& engine) {
    return ParseMedium(codec, engine, MultimediaInfo, pb6Flag, queryBuyMode);
  };
  call.operation = [this](TradeEngine& engine) {
    // queryBuyMode is read when the operation runs, so it holds what the parse has just stored.
    engine.GetPersonInfo_DSMultimedia(queryBuyMode);
    // The answer needs both lists, qelnMessages for state 2 and messages for state 4. Each copy
    // runs only if the list named in its test has entries; the second test sees messages as the
    // first copy left it, and with both empty nothing is copied.
    if (!engine.qelnMessages.empty()) CopyStatInfos(engine.messages, engine.qelnMessages);
    if (!engine.messages.empty()) CopyStatInfos(engine.qelnMessages, engine.messages);
  };
  // AnswerNationFailure does not fit here: its state 4 sends nationMessages through
  // BuildNationStateList, while this query reports engine.messages through BuildStateList. The
  // failure states answer 9024; 9020 is for refused input.
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 1:
        codec.BuildStateInfo(out, 9024, engine.resultMessage, versionText, true);
        return true;
      case 2:
        BuildPersonInfoQeln(codec, out, engine.qelnPersonResult, engine.qelnMessages, versionText);
        return true;
      case 3:
        codec.BuildErrorState(out, 9024, engine.resultMessage, versionText);
        return true;
      case 4:
        codec.BuildStateList(out, 9024, engine.messages, versionText);
        return true;
    }
    return false;
  };
  return RunDocumentCall(call, TreatmentInfo);
}

// --- the end of a drugstore sale ---------------------------------------------------

HRESULT CPharmecy::HISFinishedNotice(BSTR QueryInfo, BSTR* StateInfo) {
  auto tradeNo = std::make_shared<std::wstring>();
  DocumentCall call;
  call.errorNo = 2025;
  call.input = QueryInfo;
  call.logsInput = true;
  call.parseAfterInputLine = true;  // no start line: the input line comes first
  // Used for its side effect: it empties qelnMessages, writes no document and returns false so
  // that the call goes on. Messages of earlier calls could otherwise stay in the list that the
  // state 2 answer sends.
  call.refuseFirst = [](DoXMLClass&, TradeEngine& engine, std::u16string&) {
    engine.qelnMessages.clear();
    return false;
  };
  call.parse = [QueryInfo, tradeNo](DoXMLClass& codec, TradeEngine& engine) {
    return codec.ParseFinishedNotice(View(QueryInfo), engine.resultMessage, *tradeNo) == 0;
  };
  call.operation = [tradeNo](TradeEngine& engine) {
    engine.HISFinishedNotice(*tradeNo);
    CopyStatInfos(engine.messages, engine.qelnMessages);
  };
  // Built only when the end line is due, since the number is unknown until the parse has run. The
  // number 77 gives 交易77对账结束，耗时：, the same wording as the end line of TradeCheckNation.
  call.endTextOf = [tradeNo](TradeEngine&) {
    return Text(L"交易") + WStringToString(*tradeNo) + Text(L"对账结束，耗时：");
  };
  call.answer = [this](DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
    switch (engine.resultState) {
      case 1:
        codec.BuildStateInfo(out, 2025, engine.resultMessage, versionText, true);
        return true;
      case 2:
        codec.BuildFinishedNoticeResult(out, engine.accountCheckState, engine.qelnMessages, versionText);
        return true;
      case 3:
        codec.BuildErrorState(out, 2025, engine.resultMessage, versionText);
        return true;
      case 4:
        codec.BuildStateList(out, 2025, engine.messages, versionText);
        return true;
    }
    return false;
  };
  return RunDocumentCall(call, StateInfo);
}
