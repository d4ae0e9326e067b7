// Insurance-type names, fee categories and the value forms of the receipt
// documents.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "receipt_data/fee_categories.h"
#include "receipt_data/insurance_type_name.h"
#include "receipt_data/local_receipt_data.h"
#include "receipt_data/nation_receipt_data.h"
#include "receipt_data/receipt_document.h"
#include "receipt_data/tests/receipt_test_support.h"

namespace receipt_data {
namespace {

using testing::W;

// Only the trade date is filled in, because the name depends on the code and, for the resident
// schemes, on the date. The default date lies in 2022, after the change of names tested below.
std::string Name(const std::string& code, const std::string& date = "2022-10-11 09:30:00") {
  LCYBQELN::Trade t;
  t.tradedate = W(date);
  return platform::WideToUtf8(platform::NarrowToWide(GetInsuranceTypeName(t, code)));
}

// Codes without an entry of their own, such as 0, 9 and the empty text, fall back to the name of
// code 3.
TEST(InsuranceTypeName, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "基本养老保险"}, {"2", "失业保险"}, {"3", "城镇职工"}, {"4", "工伤保险"}, {"5", "生育保险"},
      {"6", "企业补充养老保险"}, {"7", "个人储蓄性养老保险"}, {"8", "预提补充医疗保险"},
      {"81", "退休人员统一补充医疗保险"}, {"20", "大额医疗互助"}, {"30", "公务员医疗补助"},
      {"31", "离休统筹"}, {"32", "公疗医照"}, {"33", "超转人员"}, {"300", "城镇职工"}, {"0", "城镇职工"},
      {"9", "城镇职工"}, {"", "城镇职工"}, {"91", "城乡居民"}, {"92", "城乡居民"}, {"93", "城乡居民"},
      {"911", "城乡居民"},
  };
  for (const auto& c : cases) EXPECT_EQ(Name(c.first), c.second) << c.first;
}

// The new name starts with the first second of 2018. A date that cannot be read gets the old name,
// in line with the zero date, whose year 1899 lies before 2018.
TEST(InsuranceTypeName, ResidentSchemesByTheYearOfTheTrade) {
  EXPECT_EQ(Name("911", "2017-12-31 23:59:59"), "城镇居民");
  EXPECT_EQ(Name("911", "2018-01-01 00:00:00"), "城乡居民");
  EXPECT_EQ(Name("92", "not a date"), "城镇居民");
  EXPECT_EQ(Name("92", ""), "城镇居民");
}

// Single codes win over the ranges around them: 724 is CT and 725 MRI although 720 to 729 is Xray,
// and 945 is Material inside Operation. Moving a range test ahead of them would change these
// results. Leading blanks and trailing letters are tolerated, so " 150" and "101A" count as 150
// and 101. The round values 100, 200 and 1000 belong to no range and give Other.
TEST(FeeCategory, CodesTestedInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"101", "Medicine"},  {"199", "Medicine"},   {"101A", "Medicine"},  {" 150", "Medicine"},
      {"201", "TMedicine"}, {"301", "THerb"},      {"399", "THerb"},      {"1001", "LabExam"},
      {"1099", "LabExam"},  {"724", "CT"},         {"725", "MRI"},        {"720", "Xray"},
      {"729", "Xray"},      {"730", "Ultrasonic"}, {"815", "BloodT"},     {"816", "Oxygen"},
      {"770", "Material"},  {"895", "Material"},   {"945", "Material"},   {"700", "Examine"},
      {"799", "Examine"},   {"900", "Operation"},  {"950", "Operation"},  {"800", "Treatment"},
      {"889", "Treatment"}, {"100", "Other"},      {"200", "Other"},      {"400", "Other"},
      {"1000", "Other"},    {"1100", "Other"},     {"abc", "Other"},      {"-101", "Other"},
      {"", "Other"},        {"600", "Other"},      {"9950", "Other"},     {"99999999999999999999", "Other"},
  };
  // Compares the characters; a plain equality check on two C strings would compare their
  // addresses.
  for (const auto& c : cases) EXPECT_STREQ(FeeCategoryOf(W(c.first)), c.second) << c.first;
}

// 2.999996 plus 0.00005 truncates to 3 and lies within 0.00001 of it, so it is written as 3. For
// -2 the sum is -1.99995, which truncates to -1, so the decimals stay. The value 1e12 is beyond a
// 32-bit integer and also keeps its decimals.
TEST(ValueForms, Quantity) {
  const std::pair<double, const char*> cases[] = {
      {3, "3"},         {2, "2"},         {2.999996, "3"}, {2.9999999, "3"}, {2.5, "2.50"},
      {0.333333, "0.33"}, {-2, "-2.00"}, {-3, "-3.00"},   {0, "0"},         {1e12, "1000000000000.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuantityText(c.first), c.second) << c.first;
}

// A detail row's amount stands beside the totals and is money like them;
// its unit price keeps four places. Both receipts write it the same way.
TEST(ValueForms, DetailAmountIsMoneyBesideAFourPlacePrice) {
  struct Case {
    double price, amount;
    const char *priceText, *amountText;
  };
  // Amounts round half up to two places: 0.0975 gives 0.10, 2.345 gives 2.35 and -2.345 gives
  // -2.34, while 0.004 disappears into 0.00.
  const Case cases[] = {
      {12.5, 25, "12.5000", "25.00"},       {1.23456, 3.0864, "1.2346", "3.09"},
      {0.0325, 0.0975, "0.0325", "0.10"},   {1.0, 2.345, "1.0000", "2.35"},
      {1.0, -2.345, "1.0000", "-2.34"},     {0, 0.004, "0.0000", "0.00"},
      {123456.1234, 24.69, "123456.1234", "24.69"},
  };
  LCYBQELN::Trade local = testing::LocalTrade();
  LCYBDSNation::Trade nation = testing::NationTrade();
  // Resizing keeps the fixture's items and fills the added places with copies of the first, so
  // each case has an item in both trades.
  local.feeitems.resize(std::size(cases), local.feeitems[0]);
  nation.feeitems.resize(std::size(cases), nation.feeitems[0]);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Quantities are left alone, so price times quantity need not match the amount. The expected
    // Amount follows fee alone, which shows that the builders do not recompute it.
    local.feeitems[i].unitprice = nation.feeitems[i].unitprice = cases[i].price;
    local.feeitems[i].fee = nation.feeitems[i].fee = cases[i].amount;
  }
  const testing::ReceiptDoc documents[] = {
      testing::ReceiptDoc(BuildLocalReceiptData(local, {"1", "", "", "B", "T"})),
      testing::ReceiptDoc(BuildNationReceiptData(nation, {"1", "", "B", "T", "", ""})),
  };
  for (const auto& d : documents) {
    ASSERT_EQ(d.ItemCount("Detail"), static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(d.Item("Detail", static_cast<int>(i), "Price"), cases[i].priceText) << cases[i].price;
      EXPECT_EQ(d.Item("Detail", static_cast<int>(i), "Amount"), cases[i].amountText) << cases[i].amount;
    }
  }
}

// The first six characters stay, eight asterisks follow, and the rest resumes after the fourteenth
// character. Eighteen characters therefore show their last four, fifteen only the last one and
// fourteen none. Anything shorter throws.
TEST(ValueForms, IdNumberMask) {
  EXPECT_EQ(MaskedIdNumber(L"123456789012345678"), L"123456********5678");
  EXPECT_EQ(MaskedIdNumber(L"123456789012345"), L"123456********5");
  EXPECT_EQ(MaskedIdNumber(L"12345678901234"), L"123456********");
  EXPECT_THROW(MaskedIdNumber(L"1234567890123"), std::out_of_range);
  EXPECT_THROW(MaskedIdNumber(L""), std::out_of_range);
}

// Zero is the value that stands for an unreadable date, and the text and the three number parts
// must agree on it.
TEST(ValueForms, UnparsableDateIsTheZeroDate) {
  TradeDate d = DateOf(0);
  EXPECT_EQ(d.text, "1899-12-30");
  EXPECT_EQ(d.year, 1899);
  EXPECT_EQ(d.month, 12);
  EXPECT_EQ(d.day, 30);
}

}  // namespace
}  // namespace receipt_data
