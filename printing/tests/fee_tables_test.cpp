/*
 * Checks how fee categories and detail items are laid out in two side-by-side print tables. Small
 * XML documents built by the helpers go through the preparation calls, which change the document
 * in place; the tests then read back the new rows, the tip text and the output flag. The mapping
 * from fee code to category and the shortening of item names are tested directly.
 */
#include "printing/fee_tables.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "printing/tests/test_support.h"

namespace printing {
namespace {

using testing::ParseUtf8;
using testing::Utf8;

// Items differ only in name and fee type, so the expected "/10g" and "2/盒" come from the fixed
// Standards, Unit and Quantity here.
std::string Item(int feeType, const std::string& name) {
  return "<Item Name=\"" + name + "\" FeeType=\"" + std::to_string(feeType) +
         "\" Standards=\"10g\" Unit=\"盒\" Price=\"1.0000\" Quantity=\"2\" Amount=\"2.0000\" FeeGrade=\"无自付\"/>";
}

// Three categories in use, three detail items.
std::string ThreeCategories(const std::string& prefix = "v133") {
  // Register has a zero amount and must not show up among the categories. The items stand out of
  // category order, with 药一 first, so that the regrouping becomes visible.
  return "<root><OutTextList/><OutTableList>"
         "<OutTable Name=\"" + prefix + "_Amount\">"
         "<Diagnosis CNName=\"诊察费\">1.00</Diagnosis><Examine CNName=\"检查费\">2.00</Examine>"
         "<Medicine CNName=\"西药费\">3.00</Medicine><Register CNName=\"挂号费\">0.00</Register></OutTable>"
         "<OutTable Name=\"Detail\">" + Item(101, "药一") + Item(600, "诊一") + Item(770, "材料") +
         Item(700, "检一") + "</OutTable></OutTableList></root>";
}

// Each RowsOf call adds one list of names per table, hence the index [0] in the tests.
struct Rows {
  std::vector<std::vector<std::wstring>> t1, t2;  // Name attributes
};

Rows RowsOf(xmlDoc* doc, const std::wstring& prefix) {
  Rows r;
  for (int t = 1; t <= 2; ++t) {
    xmlNode* table = xml::SelectNode(doc, L"/root/OutTableList/OutTable[@Name='" + prefix + L"_Detail" +
                                              std::to_wstring(t) + L"']");
    EXPECT_NE(table, nullptr);
    std::vector<std::wstring> names;
    for (xmlNode* item : xml::ChildElements(table)) {
      std::wstring n;
      xml::GetAttributeValue(item, L"Name", n);
      names.push_back(n);
    }
    (t == 1 ? r.t1 : r.t2).push_back(names);
  }
  return r;
}

std::wstring Tip(xmlDoc* doc) {
  return xml::GetNodeText(xml::SelectNode(doc, L"/root/OutTextList/OutText[@Name='RowLimitTip']"));
}

TEST(FeeTablesTest, DetailsThatFitAlternateBetweenTheTables) {
  auto doc = ParseUtf8(ThreeCategories());
  // Neither 0 nor 1, so a call that leaves the flag unwritten is noticed.
  int out = 7;
  PrepareV133Details(doc.get(), 4, 1, &out);
  EXPECT_EQ(out, 1);
  Rows r = RowsOf(doc.get(), L"v133");
  // Used: Diagnosis, Examine, Medicine (+ one empty); lines grouped in
  // amount-table order: 诊一, 检一, 药一. 材料 (770, Material) is not listed.
  EXPECT_EQ(r.t1[0], (std::vector<std::wstring>{L"诊察费", L"西药费", L"诊一/10g", L"药一/10g"}));
  // Three categories fill two rows of two, so the second table gets a blank name. The detail lines
  // then start level, and the second of the three goes here.
  EXPECT_EQ(r.t2[0], (std::vector<std::wstring>{L"检查费", L"", L"检一/10g"}));
  EXPECT_EQ(Tip(doc.get()), L"");
  // XPath counts from 1: after two category rows, Item[3] is the first detail line, 诊一.
  xmlNode* first = xml::SelectNode(doc.get(), L"/root/OutTableList/OutTable[@Name='v133_Detail1']/Item[3]");
  std::wstring quantity, price;
  xml::GetAttributeValue(first, L"Quantity", quantity);
  xml::GetAttributeValue(first, L"Price", price);
  EXPECT_EQ(quantity, L"2/盒");
  EXPECT_EQ(price, L"1.0000");
}

TEST(FeeTablesTest, TooManyDetailsGiveTheTipAndKeepTheCategories) {
  auto doc = ParseUtf8(ThreeCategories());
  int out = 7;
  // The same document as in the test before, with a limit of 3 instead of 4: the two tests
  // together hold the boundary.
  PrepareV133Details(doc.get(), 3, 1, &out);
  EXPECT_EQ(out, 0);
  Rows r = RowsOf(doc.get(), L"v133");
  EXPECT_EQ(r.t1[0], (std::vector<std::wstring>{L"诊察费", L"西药费"}));
  EXPECT_EQ(r.t2[0], (std::vector<std::wstring>{L"检查费", L""}));
  EXPECT_EQ(Tip(doc.get()), L"费用明细条数已超过打印上限，请另行打印。");
}

TEST(FeeTablesTest, NoDetailsWantedGivesTheOtherTip) {
  auto doc = ParseUtf8(ThreeCategories("v318"));
  int out = 7;
  // The limit of 100 is ample, so the tip can only come from the 0 that asks for no details.
  PrepareV318Details(doc.get(), 100, 0, &out);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(Tip(doc.get()), L"您的费用明细将另行打印。");
  xmlNode* row = xml::SelectNode(doc.get(), L"/root/OutTableList/OutTable[@Name='v318_Detail1']/Item[1]");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(xmlHasProp(row, BAD_CAST "Price"), nullptr);  // v318 rows carry no price
}

TEST(FeeTablesTest, FailuresCarryThePreparationText) {
  int out = 7;
  auto noAmounts = ParseUtf8("<root><OutTextList/><OutTableList/></root>");
  try {
    PrepareV133Details(noAmounts.get(), 10, 1, &out);
    // Reached only if nothing was thrown. FAIL records the failure and returns, so the catch below
    // can't swallow it.
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(Utf8(e.what()), "打印预处理时发生错误\r\n");
  }
  // The flag is set to 0 even though the call threw.
  EXPECT_EQ(out, 0);
  std::string bad = ThreeCategories();
  // 13 is the length of FeeType="101" with its quotes. The new code 1x is no whole number, so the
  // cast fails and its message follows the heading.
  bad.replace(bad.find("FeeType=\"101\""), 13, "FeeType=\"1x\"");
  auto badDoc = ParseUtf8(bad);
  try {
    PrepareV133Details(badDoc.get(), 10, 1, &out);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(Utf8(e.what()),
              "打印预处理时发生错误：\r\nbad lexical cast: source type value could not be interpreted as target");
  }
}

// The codes sit on both sides of the range borders, such as 699 and 700, 769 and 770, 889 and 890,
// or 1099 and 1100, so a border moved by one shows up.
TEST(FeeCategoryTest, Codes) {
  const std::pair<int, const wchar_t*> cases[] = {
      {600, L"Diagnosis"}, {699, L"Diagnosis"}, {700, L"Examine"}, {769, L"Examine"}, {770, L"Material"},
      {1000, L"LabExam"},  {1099, L"LabExam"},  {800, L"Treatment"}, {889, L"Treatment"}, {890, L"Material"},
      {939, L"Operation"}, {945, L"Material"},  {950, L"Operation"}, {100, L"Medicine"}, {300, L"THerb"},
      {200, L"TMedicine"}, {400, L"Register"},  {99, L"Other"},     {500, L"Other"},     {1100, L"Other"},
      {-5, L"Other"}};
  for (auto [code, name] : cases) EXPECT_EQ(FeeCategoryOf(std::to_wstring(code)), name) << code;
  EXPECT_THROW(FeeCategoryOf(L""), std::exception);
  EXPECT_THROW(FeeCategoryOf(L"12a"), std::exception);
}

TEST(NameStandardsTest, ShortensTheNameByBytes) {
  auto ansi = [](const std::string& s) { return platform::NarrowToWide(s); };
  // Name 20 bytes, standards 4: 18 bytes kept.
  EXPECT_EQ(JoinNameStandards(ansi("ABCDEFGHIJKLMNOPQRST"), L"10mg"), L"ABCDEFGHIJKLMNOPQR/10mg");
  // Byte 18 would split a character: 17 kept.
  std::wstring name = L"A" + std::wstring(L"阿司匹林肠溶片剂型") + L"X";  // 1 + 18 + 1 bytes
  // A is one byte and each Chinese character two, so 18 bytes would end inside the ninth
  // character; the cut goes down to 17, which is A and eight characters.
  EXPECT_EQ(JoinNameStandards(name, L"10mg"), L"A阿司匹林肠溶片剂/10mg");
  // Standards of 6 or more: 16 bytes, one more when byte 16 splits.
  EXPECT_EQ(JoinNameStandards(ansi("ABCDEFGHIJKLMNOPQRST"), L"100mg*"), L"ABCDEFGHIJKLMNOP/100mg*");
  // Here the cut goes up instead: 16 bytes would end inside the eighth character, so 17 are kept.
  EXPECT_EQ(JoinNameStandards(L"A阿司匹林肠溶片剂型", L"100mg*"), L"A阿司匹林肠溶片剂/100mg*");
  // Name of 10 bytes and standards of 30: the whole name stays.
  EXPECT_EQ(JoinNameStandards(L"0123456789", L"012345678901234567890123456789"),
            L"0123456789/012345678901234567890123456789");
}

}  // namespace
}  // namespace printing
