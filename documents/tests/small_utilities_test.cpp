/*
 * Tests three helpers on their own: naming a split by its two amounts, checking an invoice record
 * against the current trade number, and printf-style formatting. The invoice record is input and
 * output at once, since a set record is cleared whether it was used or refused.
 */
#include <gtest/gtest.h>

#include "support/text_convert.h"
#include "documents/divide_type.h"
#include "documents/invoice_check.h"
#include "documents/string_format.h"

TEST(DivideType, Names) {
  EXPECT_EQ(GetDivideTypeName(1.5, 0), WStringToString(L"无自付"));
  EXPECT_EQ(GetDivideTypeName(0, 2), WStringToString(L"全自付"));
  // A negative second amount still counts as a self-paid share; only zero means none.
  EXPECT_EQ(GetDivideTypeName(1, -2), WStringToString(L"有自付"));
  EXPECT_EQ(GetDivideTypeName(0, 0), WStringToString(L"未知分解类型"));
}

TEST(InvoiceCheck, ClearFlagChangesNothing) {
  InvoiceRecord r{L"T1", L"a", L"b", L"c", L"d", 0};
  std::string msg = "m", first = "f", second = "s";
  EXPECT_EQ(CheckInvoiceInfo(L"T1", r, msg, first, second), 0);
  EXPECT_EQ(msg + first + second, "mfs");
  EXPECT_EQ(r.text1, L"a");
}

TEST(InvoiceCheck, SetRecordIsUsedOrRefusedAndAlwaysCleared) {
  // A text1 of 12 characters fits and 13 is refused. The first expected text is split after its
  // last hex escape, which would otherwise swallow the digit 1.
  const struct {
    InvoiceRecord record;
    int result;
    const wchar_t* message;
    const char* first;
    const char* second;
  } cases[] = {
      {{L"T1", L"发票1", L"b", L"c", L"d", 1}, 0, L"", "\xB7\xA2\xC6\xB1" "1-b", "c-d"},
      {{L"T2", L"a", L"b", L"c", L"d", 1}, 1,
       L"军队接口setInvoiceInfo传入参数中的交易流水号与现交易流水号不匹配，不能进行后续操作。", "", ""},
      {{L"T1", std::wstring(13, L'x'), L"b", L"c", L"d", 1}, 1,
       L"军队接口setInvoiceInfo传入的参数存在数据超长的问题，不能进行后续操作。", "", ""},
      {{L"T1", std::wstring(12, L'x'), std::wstring(8, L'y'), L"c", std::wstring(20, L'z'), 1}, 0, L"",
       "xxxxxxxxxxxx-yyyyyyyy", "c-zzzzzzzzzzzzzzzzzzzz"},
  };
  // Copied on purpose: the call clears the record, and the table is const.
  for (auto c : cases) {
    std::string msg, first, second;
    EXPECT_EQ(CheckInvoiceInfo(L"T1", c.record, msg, first, second), c.result);
    EXPECT_EQ(msg, WStringToString(c.message));
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(c.record.set, 0);
    EXPECT_TRUE(c.record.tradeno.empty() && c.record.text1.empty() && c.record.text4.empty());
  }
}

TEST(StringFormat, FormatsTextsOfAnyLength) {
  EXPECT_EQ(StringFormat("%s-%d", "a", 5), "a-5");
  // A length far beyond a typical fixed buffer shows that nothing is cut off.
  EXPECT_EQ(StringFormat("%s", std::string(50000, 'z').c_str()).size(), 50000u);
}
