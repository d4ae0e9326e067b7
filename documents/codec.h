#pragma once
// The codec through which every document method of the settlement component
// reads its input document and writes its output document. DoXMLClass
// answers in plain text; DoXMLPb6Class, chosen after InitPB6Env, differs only
// in the three text hooks, which hand every human-readable text to the host
// as Base64 of its first 2000 ANSI bytes.
//
// Every output document has one frame: the declaration, `root` with
// `version`, then `state` with `success` and its `error`/`warning` entries
// (`no`, `info`), then the result elements. The builders write the finished
// text (UTF-16, the BSTR text) into the caller's holder.
//
// Message lists are the Slice StatInfoSeq sequences of the service modules
// (`level` 2 error, 1 warning, 0 information; `code` short or int; wide
// `text`); the builders that take a list accept any of them.
#include <string>
#include <string_view>
#include <vector>

#include "CountryMZTrade.h"
#include "DSNationTrade.h"
#include "QELNTrade.h"
#include "Trade.h"
#include "card/records.h"
#include "documents/xml_doc.h"

class DoXMLClass {
 public:
  DoXMLClass() = default;
  virtual ~DoXMLClass() = default;
  DoXMLClass(const DoXMLClass&) = delete;
  DoXMLClass& operator=(const DoXMLClass&) = delete;

  // Number of the warnings that the drugstore DivideInfo parsers add.
  int warningNo = 9999;

  // --- state documents (state_documents.cpp) --------------------------------
  // One entry: an `error` with success "false" when `error` is set, else a
  // `warning` with success "true".
  virtual void BuildStateInfo(std::u16string& out, int number, const std::string& message,
                              const std::string& version, bool error);
  // success "true" with no entry.
  virtual void BuildSuccessState(std::u16string& out, const std::string& version);
  // success "false" with one `error`.
  virtual void BuildErrorState(std::u16string& out, int number, const std::string& message,
                               const std::string& version);
  // success "false"; one entry per error (level 2) or warning (level 1).
  template <class Seq>
  void BuildStateList(std::u16string& out, int number, const Seq& list, const std::string& version);
  // As BuildStateList, without the records of code 0.
  template <class Seq>
  void BuildNationStateList(std::u16string& out, int number, const Seq& list,
                            const std::string& version);
  // success "cancel", the entries of BuildNationStateList.
  template <class Seq>
  void BuildCancelState(std::u16string& out, const std::string& version, const Seq& list);
  // success "true", an optional warning numbered "1", the list's entries and
  // an empty `output`.
  template <class Seq>
  void BuildOutputState(std::u16string& out, bool warning, const std::string& message,
                        const Seq& list, const std::string& version);

  // --- drugstore DivideInfo (divide_info_parser.cpp) ---------------------------
  // Validate a DivideInfo document (the BSTR text) into the divide request.
  // 0 accepted; -1 refused with the reason in `message`. Tolerated faults
  // are appended to `warnings` as warnings numbered warningNo. `pb6` 1: the
  // free-text fields arrive as Base64. `person` gives the ic_no of the signed
  // sender's signature.
  virtual int ParseDivideInfoQeln(int pb6, const std::string& psamNo, const LCYBQELN::Person& person,
                                  LCYBQELN::Trade& trade, std::u16string_view input, int& buyMode,
                                  std::string& message, LCYBQELN::StatInfoSeq& warnings);
  // The same for the MZDivide records.
  virtual int ParseDivideInfo(int pb6, const std::string& psamNo, const chip::CardPersonInfo& person,
                              LCYB::Trade& trade, std::u16string_view input, int& buyMode,
                              std::string& message, LCYB::StatInfoSeq& warnings);

  // The off-site bill (the same walk) into the off-site request; `terminal`
  // is the PSAM terminal text. Warnings go to the off-site list.
  virtual int ParseNationDivideInfo(int pb6, const std::string& terminal, LCYBDSNation::Trade& trade,
                                    std::u16string_view input, std::string& message,
                                    LCYBDSNation::StatInfoSeq& warnings);

  // --- card-less person documents (cardless_person_documents.cpp) ------------
  // MultimediaInfo: the buy mode (1 when unreadable), the medium into the
  // QELN person's first text and, for a QR code, the credential lookup.
  virtual int ParseMultimediaInfo(int pb6, int& buyMode, LCYBQELN::Person& person, std::u16string_view input,
                                  std::string& message, LCYBQELN::StatInfoSeq& list,
                                  LCYBCountryEC::Person& request);
  virtual void BuildPersonClassInfo(std::u16string& out, const chip::CardPersonInfo& card,
                                    const std::string& version);
  virtual void BuildPersonClassState(std::u16string& out, const LCYBDSNation::Person& person,
                                     const std::string& version);
  // `medium` "2": the person was found by QR code, the card is not read.
  virtual void BuildTreatmentInfo(std::u16string& out, const chip::CardPersonInfo& card,
                                  const LCYBDSNation::Person& person, const LCYBDSNation::StatInfoSeq& messages,
                                  const std::string& version, const std::wstring& medium);

  // --- off-site query and result documents (nation_documents.cpp) ------------
  virtual void BuildNationDivideResult(std::u16string& out, const LCYBDSNation::Trade& trade,
                                       const LCYBDSNation::StatInfoSeq& messages, const std::string& version);
  virtual void BuildTradeCheckResult(std::u16string& out, const std::wstring& checkFlag,
                                     const std::wstring& checkDate, const LCYBDSNation::StatInfoSeq& messages,
                                     const std::string& version);
  virtual void BuildCommitStateNationResult(std::u16string& out, int tradeState,
                                            const LCYBDSNation::StatInfoSeq& messages, const std::string& version);
  virtual void BuildNationPrintState(std::u16string& out, const std::string& reprintFlag,
                                     const LCYBDSNation::StatInfoSeq& messages, const std::string& version);
  virtual int ParseRefundInfo(int pb6, std::u16string_view input, std::string& message, std::wstring& HisTradeNo,
                              std::wstring& OriginalHisTradeNo, std::wstring& Operator, std::wstring& feeno);
  virtual int ParseTradeCheckIn(std::u16string_view input, std::string& message, std::wstring& HisTradeNo);
  virtual int ParseCommitStateIn(std::u16string_view input, std::string& message, std::wstring& HisTradeNo);
  virtual int ParseNationPrintQuery(int pb6, std::u16string_view input, std::string& message,
                                    std::string& HisTradeNo, std::string& invoiceno, std::string& businessinfo,
                                    std::string& hosptype, std::string& Feecode, std::string& Outpatientno);

  // --- drugstore query, print and notice documents (query_documents.cpp) ------
  // Each parser answers 0, or -1 with the reason in `message`.
  virtual int ParsePersonQuery(std::u16string_view input, int& buyMode, std::string& message);
  virtual int ParsePrintQuery(int pb6, std::u16string_view input, std::string& message,
                              std::string& tradeno, std::string& invoiceno, std::string& businessinfo,
                              std::string& hosptype);
  virtual int ParseFinishedNotice(std::u16string_view input, std::string& message, std::wstring& tradeno);
  virtual void BuildPrintState(std::u16string& out, const std::string& detailReprintFlag,
                               const LCYB::StatInfoSeq& messages, const std::string& version);
  virtual void BuildFinishedNoticeResult(std::u16string& out, const std::wstring& receiveFlag,
                                         const LCYBQELN::StatInfoSeq& messages, const std::string& version);

  // --- divide and refund-divide results (divide_result_documents.cpp) -------
  virtual void BuildDivideResultQeln(std::u16string& out, const LCYBQELN::Trade& trade,
                                     const LCYBQELN::StatInfoSeq& messages, const std::string& version);
  virtual void BuildDivideResult(std::u16string& out, const LCYB::Trade& trade,
                                 const LCYB::StatInfoSeq& messages, const std::string& version);
  virtual void BuildRefundDivideResultQeln(std::u16string& out, const LCYBQELN::Person& person,
                                           const LCYBQELN::Trade& trade, const LCYBQELN::StatInfoSeq& messages,
                                           const std::string& version);
  virtual void BuildRefundDivideResult(std::u16string& out, const chip::CardPersonInfo& person,
                                       const LCYB::Trade& trade, const LCYB::StatInfoSeq& messages,
                                       const std::string& version);

  // --- trade and commit-state results (trade_result_documents.cpp) ----------
  // `warning` set: a warning numbered "1" with `warningText` leads the entries.
  virtual void BuildTradeResult(std::u16string& out, bool warning, const std::string& warningText,
                                const LCYB::Trade& trade, const LCYB::StatInfoSeq& messages,
                                const std::string& certid, const std::string& sign, const std::string& version);
  virtual void BuildTradeResultQeln(std::u16string& out, bool warning, const std::string& warningText,
                                    const LCYBQELN::Trade& trade, const LCYBQELN::StatInfoSeq& messages,
                                    const std::string& certid, const std::string& sign,
                                    const std::string& version);
  // `tradeState` 0, -1, -2 and -4 answer "cancel", every other number "ok".
  virtual void BuildCommitStateResult(std::u16string& out, int tradeState, const LCYB::Trade& trade,
                                      const LCYB::StatInfoSeq& messages, const std::string& version);
  virtual void BuildCommitStateResultQeln(std::u16string& out, int tradeState, const LCYBQELN::Trade& trade,
                                          const LCYBQELN::StatInfoSeq& messages, const std::string& version);
  // The person's trades of the `days` days up to `queryTime` (OLE date).
  virtual void BuildTradeHistory(std::u16string& out, double queryTime, const chip::CardPersonInfo& person,
                                 const std::vector<LCYB::Trade>& trades, const LCYB::StatInfoSeq& messages,
                                 const std::string& version, int days);

  // --- external prescriptions (ex_rx_documents.cpp) -------------------------
  // The RxInfoList of the QELN route. A failure while building answers a
  // failure document numbered 5008 with the reason instead; false then.
  virtual bool BuildRxInfoList(std::u16string& out, const LCYBQELN::ExRxDiagnosisSeq& diagnoses,
                               const LCYBQELN::ExRxFeeItemSeq& feeitems, const std::string& version);
  // The request the MZDivide service answers with the RxInfoList.
  virtual void BuildExRxRequest(std::u16string& out, int pb6, const chip::CardPersonInfo& person,
                                const LCYB::RedListInfo& redList, const std::string& version);
  // The same request without the three in-hospital elements.
  virtual void BuildPersonQueryRequest(std::u16string& out, int pb6, const chip::CardPersonInfo& person,
                                       const LCYB::RedListInfo& redList, const std::string& version);

  // --- text hooks: every human-readable output text passes one ------------
  virtual std::string ConvertOutText(const std::string& text);
  virtual std::string ConvertOutWText(const std::wstring& text);
  virtual std::wstring ConvertOutTextToW(const std::string& text);

  // --- the output frame, shared by every builder ------------------------------
  // Starts the document (declaration and `root` with `version`); returns root.
  static XmlNode StartOutput(XMLDoc& doc, const std::string& version);
  // A `state` element with `success` "true" or "false" (not yet placed).
  static XmlNode NewState(XMLDoc& doc, bool success);
  // An `error` or `warning` entry appended to `state`; `info` is the text as
  // given (already through its hook).
  static void AddEntry(XMLDoc& doc, XmlNode state, bool error, int number, const std::string& info);
  // One entry per record of level 2 or 1, its text through ConvertOutWText;
  // with `skipCodeZero` the records of code 0 are left out.
  template <class Seq>
  void AddListEntries(XMLDoc& doc, XmlNode state, const Seq& list, bool skipCodeZero);
  // One entry per record of any level: level 2 an `error`, every other
  // level a `warning`; its text through ConvertOutWText.
  template <class Seq>
  void AddEveryEntry(XMLDoc& doc, XmlNode state, const Seq& list);
  // The list form of the off-site answers: every record of non-zero code,
  // level 2 an `error` and every other level a `warning`.
  template <class Seq>
  void AddNonZeroEntries(XMLDoc& doc, XmlNode state, const Seq& list);
  // Serialises the document into the caller's holder.
  static void FinishOutput(XMLDoc& doc, std::u16string& out);
  // A division's count: a whole number (within 0.00001) without a decimal
  // point, any other with two decimals, not rounded first.
  static std::string DivideCount(double count);

 private:
  template <class Seq>
  void BuildListState(std::u16string& out, const char* success, const Seq& list,
                      const std::string& version, bool skipCodeZero);
};

class DoXMLPb6Class : public DoXMLClass {
 public:
  std::string ConvertOutText(const std::string& text) override;
  std::string ConvertOutWText(const std::wstring& text) override;
  std::wstring ConvertOutTextToW(const std::string& text) override;
};

// --- templates -----------------------------------------------------------------

template <class Seq>
void DoXMLClass::AddListEntries(XMLDoc& doc, XmlNode state, const Seq& list, bool skipCodeZero) {
  for (const auto& info : list) {
    if (info.level != 2 && info.level != 1) continue;
    if (skipCodeZero && info.code == 0) continue;
    AddEntry(doc, state, info.level == 2, static_cast<int>(info.code), ConvertOutWText(info.text));
  }
}

template <class Seq>
void DoXMLClass::AddEveryEntry(XMLDoc& doc, XmlNode state, const Seq& list) {
  for (const auto& info : list)
    AddEntry(doc, state, info.level == 2, static_cast<int>(info.code), ConvertOutWText(info.text));
}

template <class Seq>
void DoXMLClass::AddNonZeroEntries(XMLDoc& doc, XmlNode state, const Seq& list) {
  for (const auto& info : list)
    if (info.code != 0)
      AddEntry(doc, state, info.level == 2, static_cast<int>(info.code), ConvertOutWText(info.text));
}

template <class Seq>
void DoXMLClass::BuildListState(std::u16string& out, const char* success, const Seq& list,
                                const std::string& version, bool skipCodeZero) {
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode state = doc.NewElement("state");
  doc.AttachAttribute(state, doc.NewAttribute("success", success));
  AddListEntries(doc, state, list, skipCodeZero);
  doc.AddChild(root, state);
  FinishOutput(doc, out);
}

template <class Seq>
void DoXMLClass::BuildStateList(std::u16string& out, int, const Seq& list,
                                const std::string& version) {
  BuildListState(out, "false", list, version, false);
}

template <class Seq>
void DoXMLClass::BuildNationStateList(std::u16string& out, int, const Seq& list,
                                      const std::string& version) {
  BuildListState(out, "false", list, version, true);
}

template <class Seq>
void DoXMLClass::BuildCancelState(std::u16string& out, const std::string& version, const Seq& list) {
  BuildListState(out, "cancel", list, version, true);
}

template <class Seq>
void DoXMLClass::BuildOutputState(std::u16string& out, bool warning, const std::string& message,
                                  const Seq& list, const std::string& version) {
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode state = NewState(doc, true);
  if (warning) {
    XmlNode entry = doc.NewElement("warning");
    doc.AttachAttribute(entry, doc.NewAttribute("no", "1"));
    doc.AttachAttribute(entry, doc.NewAttribute("info", ConvertOutText(message)));
    doc.AddChild(state, entry);
  }
  AddListEntries(doc, state, list, false);
  doc.AddChild(root, state);
  doc.AddChild(root, doc.NewElement("output"));
  FinishOutput(doc, out);
}
