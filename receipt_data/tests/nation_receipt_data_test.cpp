// The off-site receipt's print-data document.
#include "receipt_data/nation_receipt_data.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "receipt_data/tests/receipt_test_support.h"

namespace receipt_data {
namespace {

using namespace receipt_data::testing;

// Again filled by position: document version, invoice selector, BusinessNo, OrganizationTypeName,
// FeeCode and the MZNo of Row1. The default empty selector leads to InvoiceVersion 3.
NationReceiptTexts Texts(const std::string& selector = "") {
  return {"3.2.1", selector, "BIZ-9", platform::WideToNarrow(W("异地药店")), "FC-1", "MZ-42"};
}

ReceiptDoc Build(const LCYBDSNation::Trade& t, const std::string& selector = "") {
  return ReceiptDoc(BuildNationReceiptData(t, Texts(selector)));
}

TEST(NationReceipt, EveryTextAndTableOfAFinishedTrade) {
  ReceiptDoc d = Build(NationTrade());
  EXPECT_EQ(d.RootVersion(), "3.2.1");
  EXPECT_EQ(d.Root("InsuranceType"), "999");
  EXPECT_EQ(d.Root("TradeSource"), "1");
  EXPECT_EQ(d.Root("IsMedicalServiceFee"), "0");
  EXPECT_EQ(d.Root("InvoiceVersion"), "3");

  // The array is in writing order, because its names are compared as a sequence after the loop.
  // InvoiceNo and FeeNo carry the same number. Both PLACode entries are the word true here,
  // whereas the local receipt takes them from its texts. The three refund entries stay in the
  // document with empty text when the trade has no original trade number.
  const std::pair<const char*, const char*> texts[] = {
      {"PayerName", "王五"},
      {"InvoiceNo", "F-0099"},
      {"MaxInjuryID", "0"},
      {"Sex", "女"},
      {"InsuranceTypeName", "异地保险"},
      {"ICNo", "IC998877"},
      {"AmountNum", "2.35"},
      {"Operator", "操作员乙"},
      {"TradeType", ""},
      {"OriText", ""},
      {"OriTradeNo", ""},
      {"No", "N20221011009"},
      {"Date", "2022-10-11"},
      {"DateYear", "2022"},
      {"DateMonth", "10"},
      {"DateDay", "11"},
      {"PLACode1", "true"},
      {"PLACode2", "true"},
      {"ExpenseAccountFlag1", "医保已实时结算"},
      {"ExpenseAccountFlag2", "医保已实时结算"},
      {"Subheading", "医保已实时结算"},
      {"BusinessNo", "BIZ-9"},
      {"OrganizationTypeName", "异地药店"},
      {"FeeCode", "FC-1"},
      {"FeeNo", "F-0099"},
      {"IDCard", "123456********5678"},
  };
  std::vector<std::string> names;
  for (const auto& t : texts) {
    names.push_back(t.first);
    EXPECT_EQ(d.Text(t.first), t.second) << t.first;
  }
  EXPECT_EQ(d.TextNames(), names);
  EXPECT_EQ(d.TableNames(),
            (std::vector<std::string>{"v133_Amount", "v318_Amount", "AmountYB", "Row1", "Row2", "Row8", "Detail",
                                      "JJFXName", "JJFXAmount", "v318_JJFXName", "v318_JJFXAmount",
                                      "AmountNation"}));

  // Both tables must show the same category rows and amounts, so one loop checks them against a
  // single set of values.
  for (const char* table : {"v133_Amount", "v318_Amount"}) {
    EXPECT_EQ(d.RowNames(table).size(), 13u);
    EXPECT_EQ(d.Row(table, "Medicine"), "1.50");
    EXPECT_EQ(d.RowAttr(table, "Medicine", "CNName"), "西药费");
    EXPECT_EQ(d.Row(table, "Register"), "2.50");
    EXPECT_EQ(d.Row(table, "Other"), "3.50");
    EXPECT_EQ(d.Row(table, "GeneralDiagnosis"), "0.00");
  }

  // The first twenty rows have the same names and order as the local receipt's AmountYB table, and
  // the seven after them exist only here. Keep new rows in writing order, since the names are
  // compared as a sequence below.
  const std::pair<const char*, const char*> yb[] = {
      {"Trade_CashPay", "40.00"},        {"Trade_FundPay", "70.00"},         {"Trade_SelfFee", "3.00"},
      {"TradeGL_SelfFee", "3.00"},       {"Trade_PersonCountPay", "10.00"},  {"Trade_BigPay", "4.00"},
      {"Trade_SelfPay1", "30.00"},       {"Trade_PersonCountAfter", "99.00"}, {"Trade_BCPay", "1.00"},
      {"Trade_FirstPay", "6.00"},        {"Trade_FeeIn", "100.00"},          {"TradeGL_FeeIn", "100.00"},
      {"Trade_JCPay", "2.00"},           {"Trade_BeyondBig", "7.00"},        {"Treatment_FeeIn", "16.00"},
      {"Trade_ServantPay", "9.00"},      {"Trade_SelfPay2", "5.00"},         {"Treatment_BigPay", "17.00"},
      {"Treatment_BigPayLeft", "8.00"},  {"Trade_FeeOut", "45.00"},          {"Trade_2FeeOut", "27.00"},
      {"Trade_PoolingFund", "13.00"},    {"Trade_OtherPay", "100.00"},       {"Trade_2OtherPay", "45.00"},
      {"Trade_SelfPay", "0.00"},         {"Trade_2SelfPay", "23.00"},        {"Trade_OutPay", "4.00"},
  };
  std::vector<std::string> ybNames;
  for (const auto& r : yb) {
    ybNames.push_back(r.first);
    EXPECT_EQ(d.Row("AmountYB", r.first), r.second) << r.first;
  }
  EXPECT_EQ(d.RowNames("AmountYB"), ybNames);

  // Row1, Row2 and Row8 repeat values that are also named texts, such as the date, the sex and the
  // trade number. A change to one of these values has to reach both places.
  EXPECT_EQ(d.RowNames("Row1"), (std::vector<std::string>{"BusinessNo", "MZNo", "TradeDate"}));
  EXPECT_EQ(d.Row("Row1", "MZNo"), "MZ-42");
  EXPECT_EQ(d.Row("Row1", "TradeDate"), "2022-10-11");
  EXPECT_EQ(d.RowNames("Row2"), (std::vector<std::string>{"OrganizationTypeName", "InsuranceTypeName", "ICNo", "Sex"}));
  EXPECT_EQ(d.Row("Row2", "Sex"), "女");
  EXPECT_EQ(d.Row("Row8", "No"), "N20221011009");

  ASSERT_EQ(d.ItemCount("Detail"), 2);
  EXPECT_EQ(d.Item("Detail", 0, "Name"), "布洛芬缓释胶囊");
  EXPECT_EQ(d.Item("Detail", 0, "Price"), "1.2346");
  EXPECT_EQ(d.Item("Detail", 0, "Quantity"), "2.50");
  EXPECT_EQ(d.Item("Detail", 0, "Amount"), "3.09");
  EXPECT_EQ(d.Item("Detail", 0, "FeeGrade"), "有自付");
  EXPECT_EQ(d.Item("Detail", 1, "Quantity"), "3");
  EXPECT_EQ(d.Item("Detail", 1, "FeeGrade"), "未知分解类型");

  EXPECT_EQ(d.RowNames("AmountNation"),
            (std::vector<std::string>{"Trade_SelfPay1", "Trade_Out2Scale", "Trade_Out2Price", "Trade_FeeOut"}));
  // The same row name can hold another amount in another table: Trade_SelfPay1 is 30.00 in
  // AmountYB but 27.00 here, and Trade_FeeOut is 45.00 there. A lookup therefore needs the table
  // name as well.
  EXPECT_EQ(d.Row("AmountNation", "Trade_SelfPay1"), "27.00");
  EXPECT_EQ(d.Row("AmountNation", "Trade_FeeOut"), "27.00");
}

// The original trade number decides whether the trade is shown as linked to an earlier one. Only
// then does text47 matter: empty gives the refund wording, any text gives the re-charge wording.
// In the last case text47 is set without a number, and all three entries stay empty.
TEST(NationReceipt, RefundTexts) {
  struct Case {
    const char* ori;
    const char* text47;
    const char* type;
    const char* caption;
  } cases[] = {
      {"OLD-1", "", "退费交易", "被退交易流水号："},
      {"OLD-1", "x", "重收交易", "被退交易流水号："},
      {"", "x", "", ""},
  };
  for (const auto& c : cases) {
    LCYBDSNation::Trade t = NationTrade();
    t.oritradeno = W(c.ori);
    t.text47 = W(c.text47);
    ReceiptDoc d = Build(t);
    EXPECT_EQ(d.Text("TradeType"), c.type);
    EXPECT_EQ(d.Text("OriText"), c.caption);
    EXPECT_EQ(d.Text("OriTradeNo"), c.ori);
  }
}

TEST(NationReceipt, SelectorCuretypeSexAndMoney) {
  EXPECT_EQ(Build(NationTrade(), "1").Root("InvoiceVersion"), "2");
  // Only "1" selects version 2 in these cases; other digits and the empty selector give 3.
  for (const char* s : {"2", "0", ""}) EXPECT_EQ(Build(NationTrade(), s).Root("InvoiceVersion"), "3") << s;

  LCYBDSNation::Trade t = NationTrade();
  t.curetype = 12;
  t.person.sex = 3;
  // Half up means towards the larger number, so -2.345 gives -2.34, whereas 2.345 would give 2.35.
  t.feeall = -2.345;
  ReceiptDoc d = Build(t);
  // Cure type 12 adds the suffix to the note, and the three entries must stay the same text.
  for (const char* name : {"ExpenseAccountFlag1", "ExpenseAccountFlag2", "Subheading"})
    EXPECT_EQ(d.Text(name), "医保已实时结算（门慢特）");
  EXPECT_EQ(d.Text("Sex"), "未说明");
  EXPECT_EQ(d.Row("Row2", "Sex"), "未说明");
  EXPECT_EQ(d.Text("AmountNum"), "-2.34");
}

// The fixture has five funds. Fund k sits in row (k-1)/3, column (k-1)%3+1 of the JJFX tables, and
// the v318 tables use 4 in place of 3. Fund 5 is thus row 1, column 2 in the first layout and row
// 1, column 1 in the second. The number of rows is fixed at four and three, so unused rows are
// written with empty cells.
TEST(NationReceipt, FundTablesInRowsOfThreeAndFour) {
  ReceiptDoc d = Build(NationTrade());
  // Joins the numbered cells of one row, numbering from 1, with a bar after each. An empty cell
  // shows up as two adjacent bars, so "基金4|基金5||" means that the third cell is blank.
  auto row = [&](const char* table, int r, const char* prefix, int columns) {
    std::string s;
    for (int k = 1; k <= columns; ++k) s += d.Item(table, r, prefix + std::to_string(k)) + "|";
    return s;
  };
  ASSERT_EQ(d.ItemCount("JJFXName"), 4);
  ASSERT_EQ(d.ItemCount("JJFXAmount"), 4);
  EXPECT_EQ(row("JJFXName", 0, "Name", 3), "基金1|基金2|基金3|");
  EXPECT_EQ(row("JJFXName", 1, "Name", 3), "基金4|基金5||");
  EXPECT_EQ(row("JJFXName", 3, "Name", 3), "|||");
  EXPECT_EQ(row("JJFXAmount", 0, "Amount", 3), "1.00|2.00|3.00|");  // 2 decimals, not rounded half up
  ASSERT_EQ(d.ItemCount("v318_JJFXName"), 3);
  EXPECT_EQ(row("v318_JJFXName", 0, "Name", 4), "基金1|基金2|基金3|基金4|");
  EXPECT_EQ(row("v318_JJFXName", 1, "Name", 4), "基金5||||");
  EXPECT_EQ(row("v318_JJFXAmount", 2, "Amount", 4), "||||");

  LCYBDSNation::Trade t = NationTrade();
  t.fundpayinfo.fundpayitems.clear();
  // Fourteen funds are more than either layout can show, and the long names force the cut as well.
  // Each amount equals its fund's number, so a cell tells at once which fund landed in it.
  for (int i = 1; i <= 14; ++i) {
    LCYBDSNation::FundPayItem f;
    f.FundName = W("很长很长的基金名称第") + std::to_wstring(i) + W("号共计二十个字符");
    f.FundPay = i;
    t.fundpayinfo.fundpayitems.push_back(f);
  }
  ReceiptDoc many = Build(t);
  // The cut counts wide characters, not bytes: the digit takes one place, just as a Chinese
  // character does.
  EXPECT_EQ(many.Item("JJFXName", 0, "Name1"), "很长很长的基金名称第1号共");  // 13 characters
  // Fund 12 fills the last cell of the last row, 3 * 3 + 3.
  EXPECT_EQ(many.Item("JJFXAmount", 3, "Amount3"), "12.00");
  EXPECT_EQ(many.Item("v318_JJFXAmount", 2, "Amount2"), "10.00");
  // Fund 11 would belong in this cell, but the v318 tables stop after ten funds, although their
  // three rows of four have room for twelve.
  EXPECT_EQ(many.Item("v318_JJFXAmount", 2, "Amount3"), "");
}

TEST(NationReceipt, ShortIdNumberFailsTheBuildAndNoFeeItemsIsComplete) {
  LCYBDSNation::Trade t = NationTrade();
  t.person.id_no = L"1234567890123";
  // The mask needs at least 14 characters, and with 13 the exception leaves the builder instead of
  // a document with a partly masked number.
  EXPECT_THROW(BuildNationReceiptData(t, Texts()), std::out_of_range);
  // The trade has to be renewed, because the short number would make the next build throw as well.
  t = NationTrade();
  t.feeitems.clear();
  t.tradedate = L"";
  ReceiptDoc d = Build(t);
  EXPECT_EQ(d.ItemCount("Detail"), 0);
  // A trade without items still gives the full set of twelve tables and 26 texts, so a layout
  // finds each name it refers to.
  EXPECT_EQ(d.TableNames().size(), 12u);
  EXPECT_EQ(d.TextNames().size(), 26u);
  EXPECT_EQ(d.Text("Date"), "1899-12-30");
  EXPECT_EQ(d.Row("Row1", "TradeDate"), "1899-12-30");
}

}  // namespace
}  // namespace receipt_data
