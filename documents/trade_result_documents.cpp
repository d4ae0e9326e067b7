// The TradeResult document (a confirmed sale) and the TradeInfo document (a
// trade looked up and, where needed, rolled back), on both record sets.
#include "documents/codec.h"

namespace {

template <class Trade, class Seq>
void BuildTradeResultOf(DoXMLClass& codec, std::u16string& out, bool warning, const std::string& warningText,
                        const Trade& trade, const Seq& messages, const std::string& certid, const std::string& sign,
                        const std::string& version) {
  XMLDoc doc;
  XmlNode root = DoXMLClass::StartOutput(doc, version);
  XmlNode output = doc.NewElement("output");
  XmlNode state = doc.NewElement("state");
  doc.AddChild(output, doc.NewElement("personcountaftersub", trade.personcountaftersub, 2));
  doc.AddChild(output, doc.NewElement("certid", certid));
  doc.AddChild(output, doc.NewElement("sign", sign));
  doc.AttachAttribute(state, doc.NewAttribute("success", true));
  if (warning) {
    XmlNode entry = doc.NewElement("warning");
    doc.AttachAttribute(entry, doc.NewAttribute("no", "1"));
    doc.AttachAttribute(entry, doc.NewAttribute("info", codec.ConvertOutText(warningText)));
    doc.AddChild(state, entry);
  }
  codec.AddEveryEntry(doc, state, messages);
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  DoXMLClass::FinishOutput(doc, out);
}

bool IsCancelled(int tradeState) {
  return tradeState == 0 || tradeState == -1 || tradeState == -2 || tradeState == -4;
}

template <class Trade, class Seq>
void BuildCommitStateOf(DoXMLClass& codec, std::u16string& out, int tradeState, const Trade& trade,
                        const Seq& messages, const std::string& version) {
  XMLDoc doc;
  XmlNode root = DoXMLClass::StartOutput(doc, version);
  XmlNode output = doc.NewElement("output");
  XmlNode state = doc.NewElement("state");
  const bool cancelled = IsCancelled(tradeState);
  doc.AddChild(output, doc.NewElement("tradestate", std::string(cancelled ? "cancel" : "ok")));
  if (!cancelled) {
    doc.AddChild(output, doc.NewElement("personcountaftersub", trade.personcountaftersub, 2));
    doc.AddChild(output, doc.NewElement("certid", trade.certid));
    doc.AddChild(output, doc.NewElement("sign", trade.sign));
  }
  doc.AttachAttribute(state, doc.NewAttribute("success", true));
  doc.AddChild(state, doc.NewElement("error"));
  for (const auto& info : messages) {
    if (info.level == 2 || info.level == 1) {
      DoXMLClass::AddEntry(doc, state, info.level == 2, static_cast<int>(info.code),
                           codec.ConvertOutWText(info.text));
    } else {
      XmlNode entry = doc.NewElement("warning");
      doc.AttachAttribute(entry, doc.NewAttribute("no", "0"));
      doc.AttachAttribute(entry, doc.NewAttribute("info", ""));
      doc.AddChild(state, entry);
    }
  }
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  DoXMLClass::FinishOutput(doc, out);
}

}  // namespace

void DoXMLClass::BuildTradeResult(std::u16string& out, bool warning, const std::string& warningText,
                                  const LCYB::Trade& trade, const LCYB::StatInfoSeq& messages,
                                  const std::string& certid, const std::string& sign, const std::string& version) {
  BuildTradeResultOf(*this, out, warning, warningText, trade, messages, certid, sign, version);
}

void DoXMLClass::BuildTradeResultQeln(std::u16string& out, bool warning, const std::string& warningText,
                                      const LCYBQELN::Trade& trade, const LCYBQELN::StatInfoSeq& messages,
                                      const std::string& certid, const std::string& sign,
                                      const std::string& version) {
  BuildTradeResultOf(*this, out, warning, warningText, trade, messages, certid, sign, version);
}

void DoXMLClass::BuildCommitStateResult(std::u16string& out, int tradeState, const LCYB::Trade& trade,
                                        const LCYB::StatInfoSeq& messages, const std::string& version) {
  BuildCommitStateOf(*this, out, tradeState, trade, messages, version);
}

void DoXMLClass::BuildCommitStateResultQeln(std::u16string& out, int tradeState, const LCYBQELN::Trade& trade,
                                            const LCYBQELN::StatInfoSeq& messages, const std::string& version) {
  BuildCommitStateOf(*this, out, tradeState, trade, messages, version);
}
