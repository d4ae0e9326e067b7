// The person query, print query and finished notice, and the print and
// notice answers.
#include <QELNTrade.h>
#include <Trade.h>
#include <gtest/gtest.h>

#include "support/message_list.h"
#include "support/text_convert.h"
#include "support/base64_text.h"
#include "documents/codec.h"
#include "documents/tests/output_tree.h"
#include "platform/codepage.h"

namespace {

using output_tree::Read;

std::string Ansi(const std::wstring& text) { return WStringToString(text); }
// The parsers take UTF-16, while the width of wchar_t depends on the platform, so the literals are
// converted and not cast.
std::u16string U16(const std::wstring& text) { return platform::WideToUtf16(text); }

// Wraps the fields in the input element the readers look for; a field placed directly under the
// root is not found.
std::wstring Query(const std::wstring& inner) { return L"<QueryInfo><input>" + inner + L"</input></QueryInfo>"; }

TEST(PersonQuery, BuyModes) {
  struct Row {
    std::wstring document;
    int result;
    int buyMode;
    std::wstring message;
  };
  // Built from FieldLabel, so the expectation follows the label if that is changed.
  const std::wstring empty = StringToWString(FieldLabel("buymode")) + L"输入数据不能为空！";
  // Element names match regardless of case, as BUYMODE shows. The value 3 fits the length but is
  // outside the two allowed modes, whereas 12 is already refused as too long. An apostrophe in an
  // unrelated element refuses the whole document even though its buymode is valid.
  const Row rows[] = {
      {Query(L"<buymode>1</buymode>"), 0, 1, L""},
      {Query(L"<BUYMODE>2</BUYMODE>"), 0, 2, L""},
      {Query(L"<buymode>3</buymode>"), -1, 3, L"购药方式字段的值不能为空，且只能为1或者2。"},
      {Query(L"<buymode>12</buymode>"), -1, 0, StringToWString(FieldLabel("buymode")) + L"输入数据超长！"},
      {Query(L"<buymode></buymode>"), -1, 0, empty},
      {Query(L"<buymode>1</buymode><x>'</x>"), -1, 0, L"传入的分解串含有非法字符，不能进行费用分解的后续操作。"},
      {L"<QueryInfo><buymode>1</buymode></QueryInfo>", -1, 0, L"解析xml错误：未找到input"},
      {L"<QueryInfo>", -1, 0, L"解析xml错误："},
  };
  for (const Row& row : rows) {
    DoXMLClass codec;
    int buyMode = 0;
    std::string message;
    EXPECT_EQ(codec.ParsePersonQuery(U16(row.document), buyMode, message), row.result) << Ansi(row.document);
    // The mode is compared for accepted documents only, since after a refusal the result and
    // message are what count.
    if (row.result == 0) {
      EXPECT_EQ(buyMode, row.buyMode);
      EXPECT_TRUE(message.empty());
    } else {
      // Only the start of the message is compared, so that the XML error may be followed by
      // details of the parser.
      EXPECT_EQ(message.rfind(Ansi(row.message), 0), 0u) << message;
    }
  }
}

struct PrintFields {
  std::string tradeno, invoiceno, businessinfo, hosptype, message;
  int result = 0;
};

// Runs one print query with a new codec and collects all outputs, including those filled before a
// refusal. pb6 is 0 for plain texts and 1 for the Base64 form.
PrintFields ParsePrint(const std::wstring& document, int pb6 = 0) {
  DoXMLClass codec;
  PrintFields f;
  f.result = codec.ParsePrintQuery(pb6, U16(document), f.message, f.tradeno, f.invoiceno, f.businessinfo, f.hosptype);
  return f;
}

// The invoice number is constant, so a test can tell from it whether reading got as far as that
// field.
std::wstring PrintQuery(const std::wstring& tradeno, const std::wstring& businessinfo, const std::wstring& hosptype) {
  return Query(L"<tradeno>" + tradeno + L"</tradeno><invoiceno>INV0001</invoiceno><businessinfo>" + businessinfo +
               L"</businessinfo><hosptype>" + hosptype + L"</hosptype>");
}

// The trade number has 22 characters, the longest accepted; the refusals below include one of 23.
TEST(PrintQuery, ReadsTheFourFields) {
  PrintFields f = ParsePrint(PrintQuery(std::wstring(22, L'1'), L"B01", L"药店"));
  ASSERT_EQ(f.result, 0) << f.message;
  EXPECT_EQ(f.tradeno, std::string(22, '1'));
  EXPECT_EQ(f.invoiceno, "INV0001");
  EXPECT_EQ(f.businessinfo, "B01");
  EXPECT_EQ(f.hosptype, Ansi(L"药店"));
}

TEST(PrintQuery, Refusals) {
  struct Row {
    std::wstring document;
    std::wstring message;
  };
  // The first row leaves both businessinfo and hosptype empty and expects the message about
  // businessinfo, so that field is checked first. The messages are compared in full.
  const Row rows[] = {
      {PrintQuery(L"T1", L"", L""), L"打印新票据时业务流水号字段不能为空。"},
      {PrintQuery(L"T1", L"B01", L""), L"打印新票据时医疗机构类型不能为空。"},
      {PrintQuery(std::wstring(23, L'1'), L"B01", L"H"), StringToWString(FieldLabel("tradeno")) + L"输入数据超长！"},
      {PrintQuery(L"T'1", L"B01", L"H"), L"传入的打印串含有非法字符，不能进行费用分解的后续操作。"},
  };
  for (const Row& row : rows) {
    PrintFields f = ParsePrint(row.document);
    EXPECT_EQ(f.result, -1);
    EXPECT_EQ(f.message, Ansi(row.message));
  }
  // The too-long trade number is refused before the invoice number is read.
  EXPECT_TRUE(ParsePrint(PrintQuery(std::wstring(23, L'1'), L"B01", L"H")).invoiceno.empty());
}

// Here businessinfo is itself well-formed Base64, so decoding it by mistake would change the value
// and fail the comparison.
TEST(PrintQuery, Pb6DecodesOnlyTheInstitutionType) {
  const std::wstring encoded = StringToWString(WStringToBase64(L"药店"));
  PrintFields f = ParsePrint(PrintQuery(L"T1", L"QjAx", encoded), 1);
  ASSERT_EQ(f.result, 0) << f.message;
  EXPECT_EQ(f.businessinfo, "QjAx");  // plain in both modes
  EXPECT_EQ(f.hosptype, Ansi(L"药店"));
}

// A trade number of 31 characters is too long here, while the print query already refuses 23, so
// the two limits must not be merged.
TEST(FinishedNotice, ReadsTheTradeNumber) {
  DoXMLClass codec;
  std::string message;
  std::wstring tradeno;
  EXPECT_EQ(codec.ParseFinishedNotice(U16(Query(L"<tradeno>T0001</tradeno>")), message, tradeno), 0);
  EXPECT_EQ(tradeno, L"T0001");
  EXPECT_EQ(codec.ParseFinishedNotice(U16(Query(L"<tradeno>" + std::wstring(31, L'1') + L"</tradeno>")), message,
                                      tradeno),
            -1);
  EXPECT_EQ(message, FieldLabel("tradeno") + Ansi(L"输入数据超长！"));
  EXPECT_EQ(codec.ParseFinishedNotice(U16(Query(L"<tradeno>T|1</tradeno>")), message, tradeno), -1);
  EXPECT_EQ(message, Ansi(L"传入的串含有非法字符，不能进行后续操作。"));
}

// The success attribute stays true even with an error in the list, so a reader has to look at the
// entries.
TEST(PrintState, StateThenReprintFlag) {
  DoXMLClass codec;
  std::u16string out;
  LCYB::StatInfoSeq list;
  AddError(7, L"错误", list);
  AddInfo(8, L"信息", list);  // skipped
  AddWarning(0, L"提示", list);
  codec.BuildPrintState(out, "1", list, "1.00.0100");
  output_tree::Node root = Read(out);
  EXPECT_EQ(root.Attr("version"), L"1.00.0100");
  EXPECT_EQ(root.ChildNames(), (std::vector<std::string>{"state", "detailreprintflag"}));
  const auto& state = root["state"];
  EXPECT_EQ(state.Attr("success"), L"true");
  // The entries keep the order of the list, and a number of 0 is still written.
  ASSERT_EQ(state.ChildNames(), (std::vector<std::string>{"error", "warning"}));
  EXPECT_EQ(state.children[0].Attr("no"), L"7");
  EXPECT_EQ(state.children[1].Attr("no"), L"0");
  EXPECT_EQ(state.children[1].Attr("info"), L"提示");
  EXPECT_EQ(root["detailreprintflag"].text, L"1");

  codec.BuildPrintState(out, "0", {}, "v");
  // Assigning root replaces the tree that the reference state points into, so state must not be
  // used from here on.
  root = Read(out);
  EXPECT_TRUE(root["state"].children.empty());
  EXPECT_EQ(root["detailreprintflag"].text, L"0");
}

// The flag is compared as text and not as a number: "01" and " 1" would both convert to 1 but are
// reported as 0, as is an empty flag.
TEST(FinishedNoticeResult, ReceiveStateIsOneOnlyForExactlyOne) {
  const std::pair<std::wstring, std::wstring> rows[] = {
      {L"1", L"1"}, {L"01", L"0"}, {L" 1", L"0"}, {L"", L"0"}, {L"0", L"0"}};
  for (const auto& [flag, expected] : rows) {
    DoXMLClass codec;
    std::u16string out;
    LCYBQELN::StatInfoSeq list;
    AddWarning(9001, L"对账提示", list);
    codec.BuildFinishedNoticeResult(out, flag, list, "v");
    output_tree::Node root = Read(out);
    EXPECT_EQ(root.ChildNames(), (std::vector<std::string>{"state", "output"}));
    EXPECT_EQ(root["state"]["warning"].Attr("no"), L"9001");
    EXPECT_EQ(root["output"]["receivestate"].text, expected) << Ansi(flag);
  }
}

}  // namespace
