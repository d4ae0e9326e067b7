// The DivideResult documents of a division and of a refund division.
#include <QELNTrade.h>
#include <Trade.h>
#include <gtest/gtest.h>

#include "support/message_list.h"
#include "support/text_convert.h"
#include "support/base64_text.h"
#include "documents/codec.h"
#include "documents/tests/output_tree.h"

namespace {

using output_tree::Node;
using output_tree::Read;

// Builds one fee line that is the same for both trade types apart from the count. The unit price
// has five decimals so that the output shows where digits are cut: 12.34567 appears as 12.3457 in
// the divide document.
template <class FeeItem>
FeeItem Line(double count) {
  FeeItem item{};
  item.itemno = 1;
  item.recipeno = L"R001";
  item.hiscode = L"H001";
  item.itemcode = L"X001";
  item.itemname = L"阿莫西林";
  item.itemtype = 1;
  item.unitprice = 12.34567;
  item.count = count;
  item.fee = 0;
  item.feein = 1.5;
  item.feeout = 0;
  item.selfpay2 = 0;
  item.state = 3;
  item.fee_type = L"01";
  item.preferentialfee = 0;
  item.preferentialscale = 0;
  item.approval_number = L"国药准字";
  item.EX_RECIPE_DETAIL_NO = L"";
  item.days = 0;
  return item;
}

// Fills the fields that both trade types share, one fee line per entry in counts. The trade date
// is left to the caller because the two types store it differently, as text in one and as a day
// number in the other.
template <class Trade>
Trade ResultTrade(const std::vector<double>& counts, const std::wstring& buymode) {
  Trade t{};
  t.tradeno = L"T0001";
  t.feeno = L"F0001";
  t.curetype = 11;
  // The amounts carry a third decimal so that rounding to two places shows: 100.005 is expected as
  // 100.01 and 20.004 as 20.00.
  t.feeall = 100.005;
  t.feein = 80;
  t.feeout = 20;
  t.bigpay = t.jcbz = t.payfirst = t.outofbig = t.selfpay2 = t.bigselfpay = 0;
  t.fund = 50;
  t.personcountpay = 30;
  t.cash = 20.004;
  // Alone, 10.004 would round to 10.00. Only with the 0.003 of servantpay added before rounding
  // does the sum, 10.007, give the expected 10.01, so the pair detects a part that is dropped or
  // rounded too early.
  t.bcpay = 10.004;
  t.servantpay = 0.003;
  t.buymode = buymode;
  t.medicatalog = {};
  t.medicatalog.medicine = 1.234;
  // The item type is taken from the trade's own list, so one template serves both trade types
  // without naming their fee item classes.
  for (double c : counts) t.feeitems.push_back(Line<typename decltype(t.feeitems)::value_type>(c));
  return t;
}

LCYBQELN::Trade QelnTrade(const std::vector<double>& counts = {1}, const std::wstring& buymode = L"1") {
  LCYBQELN::Trade t = ResultTrade<LCYBQELN::Trade>(counts, buymode);
  t.tradedate = L"2024-03-01 10:20:30";
  return t;
}

// Collects the counts as text in document order. Comparing text rather than numbers keeps "3" and
// "3.00" apart, which is the difference the count tests look for.
std::vector<std::wstring> Counts(const Node& root) {
  std::vector<std::wstring> counts;
  for (const Node& line : root["output"]["feeitemarray"].children) counts.push_back(line.Attr("count"));
  return counts;
}

// Checks names as ordered lists, so a moved, added or missing element fails just as a wrong value
// does.
TEST(DivideResult, DivideDocumentShape) {
  DoXMLClass codec;
  std::u16string out;
  LCYBQELN::StatInfoSeq list;
  AddError(5, L"错误", list);
  AddStatInfo(L"提示", list, 0, 0);  // any other level is a warning
  codec.BuildDivideResultQeln(out, QelnTrade(), list, "1.00.0100");
  const Node root = Read(out);
  EXPECT_EQ(root.Attr("version"), L"1.00.0100");
  EXPECT_EQ(root.ChildNames(), (std::vector<std::string>{"state", "output"}));
  const Node& state = root["state"];
  EXPECT_EQ(state.Attr("success"), L"true");
  // This has to be an ASSERT: the next lines index children[1], which would run past the end if
  // the warning were missing.
  ASSERT_EQ(state.ChildNames(), (std::vector<std::string>{"error", "warning"}));
  EXPECT_EQ(state.children[1].Attr("no"), L"0");
  EXPECT_EQ(state.children[1].Attr("info"), L"提示");
  const Node& output = root["output"];
  EXPECT_EQ(output.ChildNames(),
            (std::vector<std::string>{"tradeinfo", "feeitemarray", "sumpay", "payinfo", "medicatalog"}));
  EXPECT_EQ(output["tradeinfo"].ChildNames(), (std::vector<std::string>{"tradeno", "feeno", "tradedate"}));
  EXPECT_EQ(output["tradeinfo"]["tradedate"].text, L"20240301102030");
  const Node& line = output["feeitemarray"]["feeitem"];
  // The default buymode is "1", so the list ends at approval_number and has no
  // EX_RECIPE_DETAIL_NO.
  EXPECT_EQ(line.AttrNames(),
            (std::vector<std::string>{"itemno", "recipeno", "hiscode", "itemcode", "itemname", "itemtype",
                                      "unitprice", "count", "fee", "feein", "feeout", "selfpay2", "state",
                                      "fee_type", "preferentialfee", "preferentialscale", "approval_number"}));
  EXPECT_EQ(line.Attr("unitprice"), L"12.3457");  // printed, not rounded first
  EXPECT_EQ(line.Attr("fee"), L"0.0000");
  EXPECT_EQ(line.Attr("itemname"), L"阿莫西林");
  EXPECT_EQ(line.Attr("state"), L"3");
  EXPECT_EQ(output["sumpay"].ChildNames(), (std::vector<std::string>{"feeall", "fund", "cash", "personcountpay"}));
  EXPECT_EQ(output["sumpay"]["feeall"].text, L"100.01");
  EXPECT_EQ(output["sumpay"]["cash"].text, L"20.00");
  EXPECT_EQ(output["payinfo"].ChildNames(),
            (std::vector<std::string>{"fee", "feein", "feeout", "payfirst", "selfpay2", "bigpay", "bigselfpay",
                                      "outofbig", "bcpay", "jcbz"}));
  EXPECT_EQ(output["payinfo"]["fee"].text, L"100.01");
  EXPECT_EQ(output["payinfo"]["bcpay"].text, L"10.01");  // 10.004 + 0.003, rounded
  EXPECT_EQ(output["medicatalog"].ChildNames(), (std::vector<std::string>{"medicine", "tmedicine", "therb"}));
  EXPECT_EQ(output["medicatalog"]["medicine"].text, L"1.23");
}

// A non-negative count that is whole within a tiny tolerance is printed without decimals,
// everything else with two. 2.999995 is 0.000005 away from 3 and gives "3", while 2.99999 is
// 0.00001 away and gives "3.00", so the limit lies between those distances. Being whole is not
// enough for a negative count: -3 gives "-3.00".
TEST(DivideResult, DivideCountRule) {
  DoXMLClass codec;
  std::u16string out;
  codec.BuildDivideResultQeln(out, QelnTrade({3, 0, 1.000004, 2.999995, 2.99999, 2.5, -3}), {}, "v");
  EXPECT_EQ(Counts(Read(out)),
            (std::vector<std::wstring>{L"3", L"0", L"1", L"3", L"3.00", L"2.50", L"-3.00"}));
}

// Refund counts are rounded to the nearest whole number, 2.6 to "3" and 1.4 to "1", unlike the
// divide document, where 2.5 stays "2.50".
TEST(DivideResult, RefundCountsAreWholeNumbers) {
  DoXMLClass codec;
  std::u16string out;
  LCYBQELN::Person person;
  person.ic_no = L"123456789012";
  codec.BuildRefundDivideResultQeln(out, person, QelnTrade({2.6, 1.4, 3}), {}, "v");
  EXPECT_EQ(Counts(Read(out)), (std::vector<std::wstring>{L"3", L"1", L"3"}));
}

// Both refund builders must give the same structure from different input types. Compared with the
// divide document, tradeinfo has ic_no and curetype but no feeno, and medicatalog is absent. The
// card number comes from the person argument, so each route gets its own number to show which one
// was used.
TEST(DivideResult, RefundDocumentShapeOnBothRoutes) {
  DoXMLClass codec;
  LCYBQELN::Person person;
  person.ic_no = L"123456789012";
  chip::CardPersonInfo card;
  card.ic_no = "987654321098";
  LCYB::Trade mz = ResultTrade<LCYB::Trade>({1}, L"1");
  // Day 45352 counted from 1899-12-30 is 2024-03-01, and 0.4305555556 of a day is 37200 seconds,
  // or 10:20:00. The fraction is itself rounded, so the conversion must still land on the whole
  // second.
  mz.tradedate = 45352.4305555556;  // 2024-03-01 10:20:00
  std::u16string qelnOut, mzOut;
  codec.BuildRefundDivideResultQeln(qelnOut, person, QelnTrade(), {}, "v");
  codec.BuildRefundDivideResult(mzOut, card, mz, {}, "v");
  for (const auto& [out, icNo, date] :
       {std::tuple{qelnOut, L"123456789012", L"20240301102030"}, std::tuple{mzOut, L"987654321098", L"20240301102000"}}) {
    const Node output = Read(out)["output"];
    EXPECT_EQ(output.ChildNames(), (std::vector<std::string>{"tradeinfo", "feeitemarray", "sumpay", "payinfo"}));
    EXPECT_EQ(output["tradeinfo"].ChildNames(),
              (std::vector<std::string>{"tradeno", "ic_no", "curetype", "tradedate"}));
    EXPECT_EQ(output["tradeinfo"]["ic_no"].text, icNo);
    EXPECT_EQ(output["tradeinfo"]["curetype"].text, L"11");
    EXPECT_EQ(output["tradeinfo"]["tradedate"].text, date);
    EXPECT_EQ(output["payinfo"]["bcpay"].text, L"10.01");
  }
}

// The buymode alone decides whether the attribute is written: of the three values tried, just "2"
// brings it. Two fee lines per trade show that the rule holds beyond the first line. Presence is
// tested apart from the value, since a value comparison would not prove that the attribute exists.
TEST(DivideResult, DetailNumberOnlyForBuyModeTwo) {
  DoXMLClass codec;
  for (const auto& [buymode, present] : {std::pair{L"2", true}, std::pair{L"1", false}, std::pair{L"", false}}) {
    std::u16string out;
    codec.BuildDivideResultQeln(out, QelnTrade({1, 2}, buymode), {}, "v");
    const Node root = Read(out);
    for (const Node& line : root["output"]["feeitemarray"].children) {
      EXPECT_EQ(line.HasAttr("EX_RECIPE_DETAIL_NO"), present);
      if (present) { EXPECT_EQ(line.Attr("EX_RECIPE_DETAIL_NO"), L""); }
    }
  }
}

// A date with slashes is not accepted, but the build does not fail: the document gets day zero at
// midnight, and the state element reports nothing about it.
TEST(DivideResult, UnreadableTradeDateIsDayZero) {
  DoXMLClass codec;
  // The explicit {} replaces the default of one fee line, so this trade has none.
  LCYBQELN::Trade t = QelnTrade({});
  t.tradedate = L"2024/03/01";
  std::u16string out;
  codec.BuildDivideResultQeln(out, t, {}, "v");
  const Node root = Read(out);
  EXPECT_EQ(root["output"]["tradeinfo"]["tradedate"].text, L"18991230000000");
  EXPECT_TRUE(root["output"].Has("feeitemarray"));  // present, empty
  EXPECT_TRUE(root["output"]["feeitemarray"].children.empty());
  EXPECT_TRUE(root["state"].children.empty());
}

// Runs the other trade type through the rules checked above: day number 0 becomes 1899-12-30,
// 2.99999 and 3 print differently, and buymode "2" brings the detail number.
TEST(DivideResult, MzDivideTwinWritesTheSameDocument) {
  DoXMLClass codec;
  LCYB::Trade mz = ResultTrade<LCYB::Trade>({2.99999, 3}, L"2");
  mz.tradedate = 0;
  LCYB::StatInfoSeq list;
  AddWarning(3, L"提示", list);
  std::u16string out;
  codec.BuildDivideResult(out, mz, list, "v");
  const Node root = Read(out);
  EXPECT_EQ(root["output"]["tradeinfo"]["tradedate"].text, L"18991230000000");
  EXPECT_EQ(Counts(root), (std::vector<std::wstring>{L"3.00", L"3"}));
  EXPECT_TRUE(root["output"]["feeitemarray"]["feeitem"].HasAttr("EX_RECIPE_DETAIL_NO"));
  EXPECT_EQ(root["state"]["warning"].Attr("no"), L"3");
}

// The Pb6 codec writes item name, approval number and message text as Base64, while codes and
// numbers stay plain. The expected values come from the same helpers, so the test fixes which
// fields are encoded rather than the encoding itself.
TEST(DivideResult, Pb6HooksOnlyTheTexts) {
  DoXMLPb6Class codec;
  LCYBQELN::StatInfoSeq list;
  AddWarning(3, L"提示", list);
  std::u16string out;
  codec.BuildDivideResultQeln(out, QelnTrade(), list, "v");
  const Node root = Read(out);
  const Node& line = root["output"]["feeitemarray"]["feeitem"];
  EXPECT_EQ(line.Attr("itemname"), StringToWString(WStringToBase64(L"阿莫西林")));
  EXPECT_EQ(line.Attr("approval_number"), StringToWString(WStringToBase64(L"国药准字")));
  EXPECT_EQ(line.Attr("hiscode"), L"H001");
  EXPECT_EQ(line.Attr("unitprice"), L"12.3457");
  EXPECT_EQ(root["state"]["warning"].Attr("info"), StringToWString(WStringToBase64(L"提示")));
}

}  // namespace
