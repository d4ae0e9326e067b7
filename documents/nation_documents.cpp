// The off-site (national) documents: the small inputs of the refund, the
// trade check, the pending-trade rollback and the receipt reprint, and the
// answers of the division, trade and refund, the check, the rollback and the
// receipt.
#include "documents/codec.h"
#include "documents/query_parse_frame.h"
#include "support/ole_date.h"
#include "support/pharmecy_config.h"
#include "support/text_convert.h"

using documents::ParseQuery;

namespace {

// Shared by the refund, the trade check and the rollback inputs; the print query passes its own
// wording.
constexpr wchar_t kIllegal[] = L"传入的串含有非法字符，不能进行后续操作。";
constexpr wchar_t kCheckFailure[] = L"解析对账输入串发生错误，请严格按照接口文档书写输入串。";

// A text read as the services keep it ("YYYY-MM-DD HH:MI:SS"), written as
// fourteen digits; an unreadable one is day 0.
std::string CompactDateTime(const std::wstring& text) {
  return FormatDateTimeCompact(ParseDateTime(WStringToString(text)));
}

// The trade check and the rollback take the same single field, so both share this reader and its
// failure text. GetTextAttr throws on a bad field, which is why its result is not tested. The
// number must not be empty and may take up to 30 bytes in ANSI form, where a Chinese character
// counts as two.
int ParseHisTradeNo(std::u16string_view input, std::string& message, std::wstring& HisTradeNo) {
  return ParseQuery(input, message, kIllegal, kCheckFailure, [&](XMLDoc& doc, XmlNode node) {
    doc.GetTextAttr(node, "HisTradeNo", HisTradeNo, 30, false, 0);
  });
}

}  // namespace

// Fields are read in the order written and the first bad one throws, so after a failure the
// earlier outputs may already hold new values while the later ones are untouched. Callers should
// use the outputs only after success.
int DoXMLClass::ParseRefundInfo(int pb6, std::u16string_view input, std::string& message, std::wstring& HisTradeNo,
                                std::wstring& OriginalHisTradeNo, std::wstring& Operator, std::wstring& feeno) {
  return ParseQuery(input, message, kIllegal, L"解析门诊退费输入串发生错误，请严格按照接口文档书写输入串。",
                    [&](XMLDoc& doc, XmlNode node) {
                      doc.GetTextAttr(node, "HisTradeNo", HisTradeNo, 30, false, 0);
                      doc.GetTextAttr(node, "OriginalHisTradeNo", OriginalHisTradeNo, 30, false, 0);
                      // pb6 is passed as the Base64 switch: with 1 the operator is decoded first,
                      // and the limit of 20 then applies to the decoded text. The other fields are
                      // read as they stand.
                      doc.GetTextAttr(node, "Operator", Operator, 20, true, pb6);
                      // May be empty, but GetTextAttr refuses Chinese characters in a field of
                      // this name.
                      doc.GetTextAttr(node, "feeno", feeno, 20, true, 0);
                    });
}

int DoXMLClass::ParseTradeCheckIn(std::u16string_view input, std::string& message, std::wstring& HisTradeNo) {
  return ParseHisTradeNo(input, message, HisTradeNo);
}

int DoXMLClass::ParseCommitStateIn(std::u16string_view input, std::string& message, std::wstring& HisTradeNo) {
  return ParseHisTradeNo(input, message, HisTradeNo);
}

int DoXMLClass::ParseNationPrintQuery(int pb6, std::u16string_view input, std::string& message,
                                      std::string& HisTradeNo, std::string& invoiceno, std::string& businessinfo,
                                      std::string& hosptype, std::string& Feecode, std::string& Outpatientno) {
  return ParseQuery(input, message, L"传入的打印串含有非法字符，不能进行后续操作。",
                    L"解析打印输入串发生错误，请严格按照接口文档书写输入串。", [&](XMLDoc& doc, XmlNode node) {
                      // Reads into a local wide text and converts it to ANSI only after
                      // GetTextAttr returns, so a refused field leaves its target unchanged. The
                      // limit has been checked on the ANSI length, which is the form stored here.
                      auto read = [&](const char* name, std::string& target, int limit, bool mayBeEmpty,
                                      int base64) {
                        std::wstring value;
                        doc.GetTextAttr(node, name, value, limit, mayBeEmpty, base64);
                        target = WStringToString(value);
                      };
                      // The print mode is read anew: the reprint form may change between calls.
                      const PharmecyConfig config;
                      read("HisTradeNo", HisTradeNo, 30, false, 0);
                      read("invoiceno", invoiceno, 20, false, 0);
                      read("businessinfo", businessinfo, 30, false, 0);
                      // The only field of this query that pb6 can mark as Base64.
                      read("hosptype", hosptype, 30, false, pb6);
                      // Only mode "2" asks for these two fields; there Feecode must be filled
                      // while Outpatientno may be empty.
                      if (config.PrintTypeFlag == "2") {
                        read("Feecode", Feecode, 20, false, 0);
                        read("Outpatientno", Outpatientno, 30, true, 0);
                      } else {
                        // In the other modes the elements are not even looked at; clearing keeps
                        // values of an earlier call from passing as part of this query.
                        Feecode.clear();
                        Outpatientno.clear();
                      }
                    });
}

void DoXMLClass::BuildNationDivideResult(std::u16string& out, const LCYBDSNation::Trade& trade,
                                         const LCYBDSNation::StatInfoSeq& messages, const std::string& version) {
  // The sections are created up front, filled one after another and hung into the tree as each is
  // done. out is not touched before FinishOutput, so whatever belongs in the answer must be in the
  // tree by then.
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode output = doc.NewElement("output");
  XmlNode tradeinfo = doc.NewElement("tradeinfo");
  XmlNode feeitemarray = doc.NewElement("feeitemarray");
  XmlNode sumpay = doc.NewElement("sumpay");
  XmlNode payinfo = doc.NewElement("payinfo");
  XmlNode fundpaylist = doc.NewElement("fundpaylist");
  XmlNode medicatalog = doc.NewElement("medicatalog");
  XmlNode state = doc.NewElement("state");

  doc.AddChild(tradeinfo, doc.NewElement("tradeno", trade.tradeno));
  doc.AddChild(tradeinfo, doc.NewElement("feeno", trade.feeno));
  doc.AddChild(tradeinfo, doc.NewElement("tradedate", CompactDateTime(trade.tradedate)));
  doc.AddChild(tradeinfo, doc.NewElement("depatradeno", trade.depatradeno));
  doc.AddChild(tradeinfo, doc.NewElement("nationtradedate", CompactDateTime(trade.fundpayinfo.nationtradedate)));
  doc.AddChild(output, tradeinfo);

  // These two totals are not taken from the trade but summed from its lines, so they are complete
  // only after the loop and must be written after it.
  double selFeeAll = 0, selfPayFirst = 0;
  for (const auto& item : trade.feeitems) {
    // A line wholly outside adds to selFeeAll, a line partly outside to selfPayFirst. Lines with
    // feein 0 and feeout 10, feein 80 and feeout 20, feein 50 and feeout 0 give selFeeAll 10 and
    // selfPayFirst 20; the last adds to neither. The tests against 0 are exact, so even a tiny
    // feein moves a line to the second group.
    if (item.feein == 0 && item.feeout != 0) selFeeAll += item.feeout;
    if (item.feein != 0 && item.feeout != 0) selfPayFirst += item.feeout;
    XmlNode line = doc.NewElement("feeitem");
    // Defined inside the loop because it captures the line of the current round.
    auto attach = [&](XmlAttr attr) { doc.AttachAttribute(line, attr); };
    attach(doc.NewAttribute("itemno", item.itemno));
    attach(doc.NewAttribute("recipeno", item.recipeno));
    attach(doc.NewAttribute("hiscode", item.hiscode));
    attach(doc.NewAttribute("itemcode", item.itemcode));
    attach(doc.NewAttribute("itemname", ConvertOutWText(item.itemname)));
    attach(doc.NewAttribute("itemtype", static_cast<int>(item.itemtype)));
    attach(doc.NewAttribute("unitprice", item.unitprice, 4));
    attach(doc.NewAttribute("count", DivideCount(item.count)));
    attach(doc.NewAttribute("fee", item.fee, 4));
    attach(doc.NewAttribute("feein", item.feein, 4));
    attach(doc.NewAttribute("feeout", item.feeout, 4));
    attach(doc.NewAttribute("selfpay2", item.selfpay2, 4));
    attach(doc.NewAttribute("state", static_cast<int>(item.state)));
    attach(doc.NewAttribute("fee_type", item.fee_type));
    attach(doc.NewAttribute("preferentialfee", item.preferentialfee, 4));
    attach(doc.NewAttribute("preferentialscale", item.preferentialscale));
    // Stays the last step of the round: the line is handed over only when all its attributes are
    // attached.
    doc.AddWrittenChild(feeitemarray, line);
  }
  doc.AddChild(output, feeitemarray);

  auto amount = [&](XmlNode parent, const char* name, double value) {
    doc.AddChild(parent, doc.NewElement(name, value, 2));
  };
  amount(sumpay, "feeall", trade.feeall);
  // Copied from amount55, not added up from the fund items written further down.
  amount(sumpay, "fund", trade.amount55);
  amount(sumpay, "cash", trade.cash);
  amount(sumpay, "personcountpay", trade.personcountpay);
  amount(sumpay, "selFeeAll", selFeeAll);
  amount(sumpay, "selfPayFirst", selfPayFirst);
  doc.AddChild(output, sumpay);

  amount(payinfo, "mzpayfirst", trade.mzpayfirst);
  // Comes from the same feeall as in sumpay, as Cash below comes from the same cash, so the two
  // sections show equal amounts.
  amount(payinfo, "mzfee", trade.feeall);
  amount(payinfo, "mzfeein", trade.mzfeein);
  amount(payinfo, "mzfeeout", trade.mzfeeout);
  amount(payinfo, "BasePay", trade.BasePay);
  amount(payinfo, "GwybzPay", trade.GwybzPay);
  amount(payinfo, "bcpay", trade.bcpay);
  amount(payinfo, "mzbigpay", trade.mzbigpay);
  amount(payinfo, "jcbz", trade.jcbz);
  amount(payinfo, "MzbzPay", trade.MzbzPay);
  amount(payinfo, "OtherPay", trade.OtherPay);
  amount(payinfo, "Cash", trade.cash);
  amount(payinfo, "PersonCountPay", trade.personcountpay);
  amount(payinfo, "PersonCountBalance", trade.PersonCountBalance);
  doc.AddChild(payinfo, doc.NewElement("PromptMessage", trade.fundpayinfo.PromptMessage));
  doc.AddChild(payinfo, doc.NewElement("SelfPayFlag", trade.SelfPayFlag));
  doc.AddChild(output, payinfo);

  // A trade without fund items still gets its fundpaylist element, only an empty one.
  for (const auto& fund : trade.fundpayinfo.fundpayitems) {
    XmlNode item = doc.NewElement("fundpayitem");
    doc.AttachAttribute(item, doc.NewAttribute("FundCode", fund.FundCode));
    doc.AttachAttribute(item, doc.NewAttribute("FundName", ConvertOutWText(fund.FundName)));
    doc.AttachAttribute(item, doc.NewAttribute("FundPay", fund.FundPay, 2));
    doc.AddChild(fundpaylist, item);
  }
  doc.AddChild(output, fundpaylist);

  const auto& m = trade.medicatalog;
  amount(medicatalog, "diagnosis", m.diagnosis);
  amount(medicatalog, "examine", m.examine);
  amount(medicatalog, "labexam", m.labexam);
  amount(medicatalog, "treatment", m.treatment);
  amount(medicatalog, "operation", m.operation);
  amount(medicatalog, "material", m.material);
  amount(medicatalog, "medicine", m.medicine);
  amount(medicatalog, "therb", m.therb);
  amount(medicatalog, "tmedicine", m.tmedicine);
  // This and the next amount are constant zeros; no field of the trade feeds them.
  amount(medicatalog, "medicalservice", 0.0);
  amount(medicatalog, "commonservice", 0.0);
  amount(medicatalog, "registfee", m.registfee);
  amount(medicatalog, "otheropfee", m.otheropfee);
  doc.AddChild(output, medicatalog);

  // Success is fixed here: the service messages are added as entries but do not change it, so the
  // caller must choose this builder only for a division that went through.
  doc.AttachAttribute(state, doc.NewAttribute("success", "true"));
  AddNonZeroEntries(doc, state, messages);
  // The state is filled last, since it takes the messages, yet it is added to the root ahead of
  // the output.
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  FinishOutput(doc, out);
}

// The message list is an unnamed parameter and is not used; the answer carries one empty error and
// one empty warning element instead.
void DoXMLClass::BuildTradeCheckResult(std::u16string& out, const std::wstring& checkFlag,
                                       const std::wstring& checkDate, const LCYBDSNation::StatInfoSeq&,
                                       const std::string& version) {
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode state = NewState(doc, true);
  doc.AddChild(state, doc.NewElement("error"));
  doc.AddChild(state, doc.NewElement("warning"));
  XmlNode output = doc.NewElement("output");
  doc.AddChild(output, doc.NewElement("checkflag", checkFlag));
  doc.AddChild(output, doc.NewElement("checkdate", CompactDateTime(checkDate)));
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  FinishOutput(doc, out);
}

// Every service record is written, the first one included: the rollback's
// first message is often the one that says why the trade stood.
void DoXMLClass::BuildCommitStateNationResult(std::u16string& out, int tradeState,
                                              const LCYBDSNation::StatInfoSeq& messages, const std::string& version) {
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode state = NewState(doc, true);
  // Added before the loop, so the state has an error element even when there are no messages.
  doc.AddChild(state, doc.NewElement("error"));
  for (const auto& info : messages) {
    // Level 2 is written as an error and level 1 as a warning, both with code and text. Any other
    // level still yields a warning, but with number 0 and empty info, so the count of entries
    // follows the count of messages.
    if (info.level == 2 || info.level == 1) {
      AddEntry(doc, state, info.level == 2, info.code, ConvertOutWText(info.text));
    } else {
      XmlNode entry = doc.NewElement("warning");
      doc.AttachAttribute(entry, doc.NewAttribute("no", "0"));
      doc.AttachAttribute(entry, doc.NewAttribute("info", ""));
      doc.AddChild(state, entry);
    }
  }
  XmlNode output = doc.NewElement("output");
  // Only 2 gives FORBID; every other value, 0 included, is reported as CANCEL.
  doc.AddChild(output, doc.NewElement("tradestate", tradeState == 2 ? "FORBID" : "CANCEL"));
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  FinishOutput(doc, out);
}

void DoXMLClass::BuildNationPrintState(std::u16string& out, const std::string& reprintFlag,
                                       const LCYBDSNation::StatInfoSeq& messages, const std::string& version) {
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode state = NewState(doc, true);
  AddNonZeroEntries(doc, state, messages);
  doc.AddChild(root, state);
  // Hangs directly under the root, as this answer has no output element; the flag is passed on
  // without a check of its value.
  doc.AddChild(root, doc.NewElement("DetailReprintFlag", reprintFlag));
  FinishOutput(doc, out);
}
