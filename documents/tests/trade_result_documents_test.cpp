// The TradeResult and TradeInfo documents.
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

std::string Ansi(const std::wstring& text) { return WStringToString(text); }

// A state entry reduced to what the tests compare: element name, number and text, where "-" stands
// for an attribute that is absent.
struct EntryView {
  std::string kind;
  std::wstring no, info;
  // Needed so that whole vectors of entries can be compared with EXPECT_EQ.
  bool operator==(const EntryView& o) const { return kind == o.kind && no == o.no && info == o.info; }
};

std::vector<EntryView> Entries(const Node& state) {
  std::vector<EntryView> entries;
  for (const Node& e : state.children)
    entries.push_back({e.name, e.HasAttr("no") ? e.Attr("no") : L"-", e.HasAttr("info") ? e.Attr("info") : L"-"});
  // HasAttr is asked first because Attr reports a test failure when the attribute is missing. An
  // absent attribute thus becomes "-" and stays distinct from an empty one.
  return entries;
}

// One entry each of error, warning and level 0, with the numbers 11, 12 and 13. It is a template
// because the LCYB and LCYBQELN lists are separate types.
template <class Seq>
Seq AllLevels() {
  Seq list;
  AddError(11, L"错误", list);
  AddWarning(12, L"警告", list);
  AddStatInfo(L"信息", list, 0, 13);
  return list;
}

// With the flag set, the given text comes first as warning number 1, followed by the list in its
// own order. The level 0 entry is written as a warning too and keeps its number 13 and its text.
TEST(TradeResult, WarningFlagLeadsTheEntries) {
  DoXMLClass codec;
  LCYB::Trade trade{};
  trade.personcountaftersub = 12.5;
  std::u16string out;
  codec.BuildTradeResult(out, true, Ansi(L"打印失败"), trade, AllLevels<LCYB::StatInfoSeq>(), "CERT", "SIGN", "v");
  const Node root = Read(out);
  EXPECT_EQ(root.ChildNames(), (std::vector<std::string>{"state", "output"}));
  EXPECT_EQ(root["state"].Attr("success"), L"true");
  EXPECT_EQ(Entries(root["state"]), (std::vector<EntryView>{{"warning", L"1", L"打印失败"},
                                                           {"error", L"11", L"错误"},
                                                           {"warning", L"12", L"警告"},
                                                           {"warning", L"13", L"信息"}}));
  const Node& output = root["output"];
  EXPECT_EQ(output.ChildNames(), (std::vector<std::string>{"personcountaftersub", "certid", "sign"}));
  EXPECT_EQ(output["personcountaftersub"].text, L"12.50");
  EXPECT_EQ(output["certid"].text, L"CERT");
  EXPECT_EQ(output["sign"].text, L"SIGN");
}

// Without the flag the passed text adds no entry. An empty certificate and signature are still
// written as empty elements, so the shape of the output does not change.
TEST(TradeResult, QelnTwinWithoutWarningAndEmptySignature) {
  DoXMLClass codec;
  LCYBQELN::Trade trade{};
  trade.personcountaftersub = 0;
  std::u16string out;
  codec.BuildTradeResultQeln(out, false, "", trade, {}, "", "", "v");
  const Node root = Read(out);
  EXPECT_TRUE(root["state"].children.empty());
  EXPECT_EQ(root["output"].ChildNames(), (std::vector<std::string>{"personcountaftersub", "certid", "sign"}));
  EXPECT_EQ(root["output"]["personcountaftersub"].text, L"0.00");
  EXPECT_EQ(root["output"]["certid"].text, L"");
}

// In the PB6 form the info texts are Base64, both the leading one and those of the list, while
// numbers, amounts, certid and sign stay plain.
TEST(TradeResult, Pb6ChangesOnlyTheTexts) {
  DoXMLPb6Class codec;
  LCYBQELN::Trade trade{};
  trade.personcountaftersub = 1;
  LCYBQELN::StatInfoSeq list;
  AddWarning(12, L"警告", list);
  std::u16string out;
  codec.BuildTradeResultQeln(out, true, Ansi(L"提示"), trade, list, "CERT", "SIGN", "v");
  const Node root = Read(out);
  EXPECT_EQ(Entries(root["state"]),
            (std::vector<EntryView>{{"warning", L"1", StringToWString(WStringToBase64(L"提示"))},
                                    {"warning", L"12", StringToWString(WStringToBase64(L"警告"))}}));
  EXPECT_EQ(root["output"]["certid"].text, L"CERT");
  EXPECT_EQ(root["output"]["personcountaftersub"].text, L"1.00");
}

TEST(CommitStateResult, TradeStateNumbers) {
  // The sign does not decide the outcome: -3 and -5 count as ok just like 1 and 2, while 0, -1, -2
  // and -4 are reported as cancel.
  const std::pair<int, bool> rows[] = {{0, false}, {-1, false}, {-2, false}, {-4, false},
                                       {-3, true},  {1, true},   {2, true},   {-5, true}};
  for (const auto& [number, ok] : rows) {
    DoXMLClass codec;
    LCYB::Trade trade{};
    // Shows the rounding to two decimals: 3.456 is written as 3.46.
    trade.personcountaftersub = 3.456;
    trade.certid = L"C1";
    trade.sign = L"S1";
    std::u16string out;
    codec.BuildCommitStateResult(out, number, trade, {}, "v");
    // Copied, not bound to a reference, because the tree returned by Read is destroyed at the end
    // of this statement.
    const Node output = Read(out)["output"];
    if (ok) {
      EXPECT_EQ(output.ChildNames(), (std::vector<std::string>{"tradestate", "personcountaftersub", "certid", "sign"}))
          << number;
      EXPECT_EQ(output["tradestate"].text, L"ok");
      EXPECT_EQ(output["personcountaftersub"].text, L"3.46");
      EXPECT_EQ(output["certid"].text, L"C1");
      EXPECT_EQ(output["sign"].text, L"S1");
    } else {
      // A cancelled trade carries the state alone; balance, certificate and signature are left out
      // even though the trade has them.
      EXPECT_EQ(output.ChildNames(), (std::vector<std::string>{"tradestate"})) << number;
      EXPECT_EQ(output["tradestate"].text, L"cancel");
    }
  }
}

// The commit answer opens with an error element without attributes, even for an empty list and for
// either outcome tested. Unlike in the trade result, a level 0 entry loses its number and text
// here and becomes a warning with number 0 and an empty info.
TEST(CommitStateResult, EmptyErrorFirstAndLevelZeroAsBlankWarning) {
  DoXMLClass codec;
  LCYBQELN::Trade trade{};
  std::u16string out;
  codec.BuildCommitStateResultQeln(out, -3, trade, AllLevels<LCYBQELN::StatInfoSeq>(), "v");
  Node root = Read(out);
  EXPECT_EQ(root.ChildNames(), (std::vector<std::string>{"state", "output"}));
  EXPECT_EQ(root["state"].Attr("success"), L"true");
  EXPECT_EQ(Entries(root["state"]), (std::vector<EntryView>{{"error", L"-", L"-"},
                                                           {"error", L"11", L"错误"},
                                                           {"warning", L"12", L"警告"},
                                                           {"warning", L"0", L""}}));
  codec.BuildCommitStateResultQeln(out, 0, trade, {}, "v");
  root = Read(out);
  EXPECT_EQ(Entries(root["state"]), (std::vector<EntryView>{{"error", L"-", L"-"}}));
  EXPECT_TRUE(root["state"]["error"].text.empty());
}

// Two trades are built once and written in both the plain and the PB6 form; the expected values
// differ only in the encoded texts.
TEST(TradeHistory, PersonTotalsAndTrades) {
  chip::CardPersonInfo person;
  person.card_no = "A12345678901";
  person.ic_no = "123456789012";
  person.id_no = "110101198005060011";
  person.personname = WStringToString(L"张三");
  person.sex = 1;
  person.birthday = 29347;  // 1980-05-06
  LCYB::Trade first{};
  first.tradeno = L"T1";
  first.tradedate = 45352.5;  // 2024-03-01 12:00:00
  first.trademicode = L"M1";
  first.trademiname = L"药店";
  first.curetype = 11;
  LCYB::Recipe recipe{};
  recipe.diagnoseno = L"1";
  recipe.recipeno = L"R1";
  recipe.recipedate = 45352.5;
  recipe.diagnosename = L"感冒";
  first.recipes.push_back(recipe);
  LCYB::FeeItem item{};
  item.recipeno = L"R1";
  item.itemno = 1;
  item.itemname = L"阿莫西林";
  item.unit = L"盒";
  item.unitprice = 1.23456;
  item.count = 2.6;
  item.days = 3;
  item.fee = item.feein = item.feeout = 0;
  // Two lines here and one in the second trade make the expected feeitemcount of 3, which
  // therefore counts over all trades.
  first.feeitems = {item, item};
  // Copied after first is complete, so the second trade differs only in its number, its missing
  // recipes and its single line.
  LCYB::Trade second = first;
  second.tradeno = L"T2";
  second.recipes.clear();
  second.feeitems = {item};
  LCYB::StatInfoSeq list;
  AddStatInfo(L"信息", list, 0, 4);

  for (bool pb6 : {false, true}) {
    DoXMLClass plain;
    DoXMLPb6Class base64;
    // The call goes through the base class reference in both passes, so the Base64 form depends on
    // the derived class overriding the text handling.
    DoXMLClass& codec = pb6 ? static_cast<DoXMLClass&>(base64) : plain;
    // Gives the expected form of a text for the current pass: Base64 in the PB6 pass, unchanged
    // otherwise.
    auto hooked = [&](const wchar_t* text) { return pb6 ? StringToWString(WStringToBase64(text)) : std::wstring(text); };
    std::u16string out;
    // The query time is 18:00 on 2024-03-01. Going back 30 days over the leap year's February
    // gives the start date 2024-01-31, and the end date is the query day itself.
    codec.BuildTradeHistory(out, 45352.75, person, {first, second}, list, "v", 30);
    const Node root = Read(out);
    EXPECT_EQ(root.ChildNames(), (std::vector<std::string>{"state", "output"}));
    EXPECT_EQ(Entries(root["state"]), (std::vector<EntryView>{{"warning", L"4", hooked(L"信息")}}));
    const Node& output = root["output"];
    EXPECT_EQ(output.ChildNames(), (std::vector<std::string>{"ic", "tradetotal", "tradearray"}));
    EXPECT_EQ(output["ic"].ChildNames(),
              (std::vector<std::string>{"card_no", "ic_no", "id_no", "personname", "sex", "birthday"}));
    EXPECT_EQ(output["ic"]["birthday"].text, L"19800506");
    const Node& total = output["tradetotal"];
    EXPECT_EQ(total["startdate"].text, L"20240131");
    EXPECT_EQ(total["enddate"].text, L"20240301");
    EXPECT_EQ(total["querytime"].text, L"20240301");
    EXPECT_EQ(total["tradecount"].text, L"2");
    EXPECT_EQ(total["feeitemcount"].text, L"3");
    ASSERT_EQ(output["tradearray"].children.size(), 2u);
    const Node& trade = output["tradearray"].children[0];
    EXPECT_EQ(trade.ChildNames(),
              (std::vector<std::string>{"tradeno", "tradedate", "trademicode", "trademiname", "tradecuretype",
                                        "traderecipetype", "recipearray", "feeitemarray"}));
    // The trade date keeps its time of day, while the recipe date below, set from the same value,
    // is written as the day only.
    EXPECT_EQ(trade["tradedate"].text, L"20240301120000");
    EXPECT_EQ(trade["trademiname"].text, hooked(L"药店"));
    EXPECT_EQ(trade["traderecipetype"].text, L"0");
    EXPECT_EQ(trade["recipearray"]["recipe"]["recipedate"].text, L"20240301");
    // The trade number was never set on the recipe or the line; the builder writes it into both
    // from the trade they belong to.
    EXPECT_EQ(trade["recipearray"]["recipe"]["tradeno"].text, L"T1");
    const Node& line = trade["feeitemarray"]["feeitem"];
    EXPECT_EQ(line.Attr("tradeno"), L"T1");
    EXPECT_EQ(line.Attr("unit"), hooked(L"盒"));
    // Unit prices have four decimals, so 1.23456 becomes 1.2346, and the count of 2.6 is rounded
    // to the whole number 3.
    EXPECT_EQ(line.Attr("unitprice"), L"1.2346");
    EXPECT_EQ(line.Attr("count"), L"3");
    EXPECT_EQ(line.Attr("fee"), L"0.0000");
    // A trade without recipes still has its recipearray element; if it were missing, the lookup
    // itself would fail the test.
    EXPECT_TRUE(output["tradearray"].children[1]["recipearray"].children.empty());
  }
}

}  // namespace
