// The small documents of the drugstore road: the person query (buy mode),
// the print query (which trade to print), the finished notice (which trade
// the HIS has finished), and the answers of the print and the notice.
#include "support/text_convert.h"
#include "documents/codec.h"
#include "documents/query_parse_frame.h"

using documents::ParseQuery;

namespace {

// Throws out of the reader lambda, so reading stops at the first refusal; ParseQuery catches it,
// copies the text to `message` and returns -1.
[[noreturn]] void Refuse(const wchar_t* text) { documents::RefuseQuery(text); }

}  // namespace

// The number goes straight into the caller's `buyMode` and is tested afterwards, so a document
// with buymode 3 returns -1 and leaves the refused 3 behind. Use `buyMode` only after a result of
// 0.
int DoXMLClass::ParsePersonQuery(std::u16string_view input, int& buyMode, std::string& message) {
  return ParseQuery(input, message, L"传入的分解串含有非法字符，不能进行费用分解的后续操作。",
                    L"解析获取人员信息输入串发生错误，请严格按照接口文档书写输入串。",
                    [&](XMLDoc& doc, XmlNode node) {
                      doc.GetIntAttr(node, "buymode", buyMode, 1, false);
                      if (buyMode != 1 && buyMode != 2) Refuse(L"购药方式字段的值不能为空，且只能为1或者2。");
                    });
}

// Each output is filled as soon as its attribute is read. A refusal further on returns -1 but
// leaves the earlier outputs changed, so the caller must test the result before using them.
int DoXMLClass::ParsePrintQuery(int pb6, std::u16string_view input, std::string& message, std::string& tradeno,
                                std::string& invoiceno, std::string& businessinfo, std::string& hosptype) {
  return ParseQuery(input, message, L"传入的打印串含有非法字符，不能进行费用分解的后续操作。",
                    L"解析打印输入串发生错误，请严格按照接口文档书写输入串。", [&](XMLDoc& doc, XmlNode node) {
                      // One wide buffer serves the four reads, so each value must be converted
                      // into its narrow output before the next read reuses the buffer.
                      std::wstring value;
                      doc.GetTextAttr(node, "tradeno", value, 22, false, 0);
                      tradeno = WStringToString(value);
                      doc.GetTextAttr(node, "invoiceno", value, 20, false, 0);
                      invoiceno = WStringToString(value);
                      doc.GetTextAttr(node, "businessinfo", value, 30, true, 0);
                      businessinfo = WStringToString(value);
                      // The caller's `pb6` reaches this read alone; the three reads above pass 0
                      // whatever the mode.
                      doc.GetTextAttr(node, "hosptype", value, 30, true, pb6);
                      hosptype = WStringToString(value);
                      // The two tests for emptiness come after all the reads, so a fault that
                      // GetTextAttr throws for hosptype is reported before an empty businessinfo.
                      // When both are empty the message names businessinfo.
                      if (businessinfo.empty()) Refuse(L"打印新票据时业务流水号字段不能为空。");
                      if (hosptype.empty()) Refuse(L"打印新票据时医疗机构类型不能为空。");
                    });
}

// The trade number stays wide and is read directly into the caller's string, without the narrow
// conversion of the print query.
int DoXMLClass::ParseFinishedNotice(std::u16string_view input, std::string& message, std::wstring& tradeno) {
  return ParseQuery(input, message, L"传入的串含有非法字符，不能进行后续操作。",
                    L"解析对账输入串发生错误，请严格按照接口文档书写输入串。", [&](XMLDoc& doc, XmlNode node) {
                      doc.GetTextAttr(node, "tradeno", tradeno, 30, false, 0);
                    });
}

// The state is a success whatever `messages` holds; the list only adds entries to it.
void DoXMLClass::BuildPrintState(std::u16string& out, const std::string& detailReprintFlag,
                                 const LCYB::StatInfoSeq& messages, const std::string& version) {
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode state = NewState(doc, true);
  AddListEntries(doc, state, messages, false);
  // Children keep the order in which they are added, so `state` has to go in before the flag to
  // stay the first child of the root.
  doc.AddChild(root, state);
  doc.AddChild(root, doc.NewElement("detailreprintflag", detailReprintFlag));
  FinishOutput(doc, out);
}

void DoXMLClass::BuildFinishedNoticeResult(std::u16string& out, const std::wstring& receiveFlag,
                                           const LCYBQELN::StatInfoSeq& messages, const std::string& version) {
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode state = NewState(doc, true);
  AddListEntries(doc, state, messages, false);
  XmlNode output = doc.NewElement("output");
  // Only the exact text "1" is answered with 1. An empty flag, "01" or "true" gives 0, and the
  // state still says success.
  doc.AddChild(output, doc.NewElement("receivestate", std::string(receiveFlag == L"1" ? "1" : "0")));
  // `receivestate` sits inside `output`, which follows `state` as its sibling.
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  FinishOutput(doc, out);
}
