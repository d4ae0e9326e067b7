// The local receipt's print-data document.
#include "receipt_data/local_receipt_data.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "receipt_data/tests/receipt_test_support.h"

namespace receipt_data {
namespace {

using namespace receipt_data::testing;

// The fields are filled by position, and the assertions below show where they end up: document
// version, PLACode1, PLACode2, BusinessNo, OrganizationTypeName. Neighbours of the same type can
// be swapped without a compile error, so keep this order in step with the struct. The Chinese
// texts are converted because narrow texts are ANSI.
LocalReceiptTexts Texts() {
  return {"3.2.1", platform::WideToNarrow(L"军1"), "PLA-2", "BIZ-1", platform::WideToNarrow(W("药店"))};
}

// The tests in this file share these texts, so only the trade differs from case to case. Wrapping
// the result in ReceiptDoc lets assertions look entries up by name rather than compare raw XML.
ReceiptDoc Build(const LCYBQELN::Trade& t) { return ReceiptDoc(BuildLocalReceiptData(t, Texts())); }

TEST(LocalReceipt, DocumentOfAFinishedTrade) {
  ReceiptDoc d = Build(LocalTrade());
  EXPECT_EQ(d.RootVersion(), "3.2.1");
  EXPECT_EQ(d.Root("InsuranceType"), "3");
  EXPECT_EQ(d.Root("TradeSource"), "0");
  // The helper answers <missing> for an entry that is not in the document, which differs from one
  // that is present with empty text. The off-site receipt does write this value, as 0.
  EXPECT_EQ(d.Root("IsMedicalServiceFee"), "<missing>");
  EXPECT_EQ(d.Root("InvoiceVersion"), "2");
  // Comparing the whole vector fixes the set of names and their order together, so a text that is
  // added, dropped or moved fails here.
  EXPECT_EQ(d.TextNames(),
            (std::vector<std::string>{"PayerName", "InvoiceNo", "Sex", "InsuranceTypeName", "ICNo", "AmountNum",
                                      "Operator", "No", "Date", "DateYear", "DateMonth", "DateDay", "PLACode1",
                                      "PLACode2", "CZTitle", "ExpenseAccountFlag1", "ExpenseAccountFlag2",
                                      "BusinessNo", "OrganizationTypeName"}));
  EXPECT_EQ(d.TableNames(), (std::vector<std::string>{"v133_Amount", "Amount", "AmountYB", "Detail"}));
  EXPECT_EQ(d.Text("PayerName"), "张三");
  EXPECT_EQ(d.Text("InvoiceNo"), "INV-7788");
  EXPECT_EQ(d.Text("Sex"), "男");
  EXPECT_EQ(d.Text("InsuranceTypeName"), "城镇职工");
  EXPECT_EQ(d.Text("ICNo"), "C12345678");
  EXPECT_EQ(d.Text("AmountNum"), "128.35");
  EXPECT_EQ(d.Text("Operator"), "收费员甲");  // member 41, not the HIS version
  EXPECT_EQ(d.Text("No"), "T20221011001");
  EXPECT_EQ(d.Text("Date"), "2022-10-11");
  EXPECT_EQ(d.Text("DateYear"), "2022");
  EXPECT_EQ(d.Text("DateMonth"), "10");
  EXPECT_EQ(d.Text("DateDay"), "11");
  EXPECT_EQ(d.Text("PLACode1"), "军1");
  EXPECT_EQ(d.Text("PLACode2"), "PLA-2");
  // The entry is still written when it has no title, since TextNames lists it above.
  // InsuranceTypeRules covers the case that fills it.
  EXPECT_EQ(d.Text("CZTitle"), "");
  EXPECT_EQ(d.Text("ExpenseAccountFlag1"), "医保已实时结算");
  EXPECT_EQ(d.Text("BusinessNo"), "BIZ-1");
  EXPECT_EQ(d.Text("OrganizationTypeName"), "药店");

  EXPECT_EQ(d.RowNames("v133_Amount"),
            (std::vector<std::string>{"Diagnosis", "Examine", "LabExam", "Treatment", "Operation", "Material",
                                      "Medicine", "THerb", "TMedicine", "MedicineService", "GeneralDiagnosis",
                                      "Register", "Other"}));
  EXPECT_EQ(d.Row("v133_Amount", "Diagnosis"), "1.01");
  EXPECT_EQ(d.RowAttr("v133_Amount", "Diagnosis", "CNName"), "诊察费");
  EXPECT_EQ(d.Row("v133_Amount", "Medicine"), "60.00");
  EXPECT_EQ(d.Row("v133_Amount", "TMedicine"), "30.00");
  EXPECT_EQ(d.Row("v133_Amount", "MedicineService"), "0.00");
  EXPECT_EQ(d.Row("v133_Amount", "Register"), "2.00");
  EXPECT_EQ(d.RowAttr("v133_Amount", "Other", "CNName"), "其他门诊收费");
  EXPECT_EQ(d.Row("v133_Amount", "Other"), "3.00");

  EXPECT_EQ(d.RowNames("Amount").size(), 18u);
  // These rows follow the fee items, not the trade's own category amounts. The first Detail item
  // has fee type 101, which counts as Medicine, and its 25.00 is the value here, while v133_Amount
  // shows 60.00 for the same category. Without items the rows drop to 0.00, as
  // NoFeeItemsAndOddValues checks.
  EXPECT_EQ(d.Row("Amount", "Medicine"), "25.00");
  EXPECT_EQ(d.Row("Amount", "LabExam"), "3.09");
  EXPECT_EQ(d.Row("Amount", "Other"), "0.00");

  // One table gives both the expected values and the expected row order. The numbers tie in with
  // AmountNum: 38.35 cash, 70.00 fund and 20.00 in Trade_PersonCountPay make 128.35. Each TradeGL
  // row repeats the amount of the Trade row with the same ending.
  const std::pair<const char*, const char*> yb[] = {
      {"Trade_CashPay", "38.35"},        {"Trade_FundPay", "70.00"},          {"Trade_SelfFee", "7.00"},
      {"TradeGL_SelfFee", "7.00"},       {"Trade_PersonCountPay", "20.00"},   {"Trade_BigPay", "1.00"},
      {"Trade_SelfPay1", "5.00"},        {"Trade_PersonCountAfter", "300.50"}, {"Trade_BCPay", "2.00"},
      {"Trade_FirstPay", "4.00"},        {"Trade_FeeIn", "100.00"},           {"TradeGL_FeeIn", "100.00"},
      {"Trade_JCPay", "3.00"},           {"Trade_BeyondBig", "5.00"},         {"Treatment_FeeIn", "11.00"},
      {"Trade_ServantPay", "9.00"},      {"Trade_SelfPay2", "6.00"},          {"Treatment_BigPay", "12.00"},
      {"Treatment_BigPayLeft", "8.00"},  {"Trade_FeeOut", "22.35"},
  };
  std::vector<std::string> ybNames;
  for (const auto& r : yb) {
    ybNames.push_back(r.first);
    EXPECT_EQ(d.Row("AmountYB", r.first), r.second) << r.first;
  }
  // The loop alone would not notice an extra or misplaced row; this comparison does.
  EXPECT_EQ(d.RowNames("AmountYB"), ybNames);

  // An assertion that stops the test is used here, because the lookups below need both rows to
  // exist.
  ASSERT_EQ(d.ItemCount("Detail"), 2);
  EXPECT_EQ(d.Item("Detail", 0, "Name"), "阿莫西林胶囊");
  EXPECT_EQ(d.Item("Detail", 0, "FeeType"), "101");
  EXPECT_EQ(d.Item("Detail", 0, "Standards"), "0.25g*24");
  EXPECT_EQ(d.Item("Detail", 0, "Unit"), "盒");
  EXPECT_EQ(d.Item("Detail", 0, "Price"), "12.5000");
  EXPECT_EQ(d.Item("Detail", 0, "Quantity"), "2");
  EXPECT_EQ(d.Item("Detail", 0, "Amount"), "25.00");
  EXPECT_EQ(d.Item("Detail", 0, "FeeGrade"), "无自付");
  EXPECT_EQ(d.Item("Detail", 1, "Price"), "1.2346");
  // A count of 2.5 is half a unit away from its truncation 2, so it gets two decimals, while the
  // first item's whole count is written as a plain 2.
  EXPECT_EQ(d.Item("Detail", 1, "Quantity"), "2.50");
  EXPECT_EQ(d.Item("Detail", 1, "FeeGrade"), "全自付");
}

// The flag goes into person.text10, accountPay into personcountpay and accountBalance into
// personcountaftersub. The last two members are the expected InsuranceType and InsuranceTypeName.
struct TypeCase {
  int fundtype;
  const char* civilServantFlag;
  double accountPay, accountBalance;
  const char* type;
  const char* name;
};

// Fund type 3 becomes 300 unless the flag is exactly "0", so an empty flag also gives 300. Types
// 92 and 93 become 911 as soon as the payment or the balance is not zero, and a negative balance
// of -1 counts too. Type 31 keeps its code even with both amounts set, and the flag does not
// change 92.
TEST(LocalReceipt, InsuranceTypeRules) {
  const TypeCase cases[] = {
      {3, "1", 0, 0, "300", "城镇职工"},   {3, "", 0, 0, "300", "城镇职工"},   {3, "0", 0, 0, "3", "城镇职工"},
      {92, "1", 0, 0, "92", "城乡居民"},   {92, "0", 1, 0, "911", "城乡居民"}, {93, "0", 0, -1, "911", "城乡居民"},
      {91, "0", 0, 0, "91", "城乡居民"},   {31, "0", 5, 5, "31", "离休统筹"},  {33, "0", 0, 0, "33", "超转人员"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new fixture trade, so no value set for an earlier case carries over.
    LCYBQELN::Trade t = LocalTrade();
    t.person.fundtype = c.fundtype;
    t.person.text10 = W(c.civilServantFlag);
    t.personcountpay = c.accountPay;
    t.personcountaftersub = c.accountBalance;
    ReceiptDoc d = Build(t);
    SCOPED_TRACE(c.fundtype);
    EXPECT_EQ(d.Root("InsuranceType"), c.type);
    EXPECT_EQ(d.Text("InsuranceTypeName"), c.name);
    EXPECT_EQ(d.Text("CZTitle"), c.fundtype == 33 ? "[征地超转]" : "");
  }
}

// The reasons are codes separated by ^. The buy mode drives the note and is also expected
// unchanged as TradeSource.
struct NoteCase {
  int fundtype;
  int inRedList;
  const char* reasons;
  const char* buyMode;
  const char* note;
};

// For types 31 and 32 the list flag decides whether the arrears suffix appears, and the reasons
// are ignored. For types 1 and 3 the reasons decide, even with the flag at 0. Buy mode 1 gives the
// plain note in each case here. Empty parts add nothing, but "^" still yields empty brackets, and
// the unknown code 9 in "1^9" leaves only its separator. Order and duplicates of the codes are
// kept.
TEST(LocalReceipt, SettlementNote) {
  const NoteCase cases[] = {
      {32, 0, "", "0", "医照已实时结算（欠费）"},
      {32, 1, "1", "0", "医照已实时结算"},
      {32, 0, "", "1", "医保已实时结算"},
      {31, 0, "", "2", "离休统筹已实时结算（欠费）"},
      {31, 1, "", "0", "离休统筹已实时结算"},
      {3, 0, "1^4", "0", "医保已实时结算(重点监督检查人员/欠费)"},
      {3, 1, "^1^^4^", "0", "医保已实时结算(重点监督检查人员/欠费)"},
      {3, 1, "1^9", "0", "医保已实时结算(重点监督检查人员/)"},
      {3, 1, "^", "0", "医保已实时结算()"},
      {3, 1, "", "0", "医保已实时结算"},
      {3, 1, "2^3^5", "1", "医保已实时结算"},
      {1, 1, "5^4^3^2^1^1^2^3^4^5", "0",
       "医保已实时结算(住院期间就诊/欠费/非本人定点/暂时改变结算方式人员/重点监督检查人员/"
       "重点监督检查人员/暂时改变结算方式人员/非本人定点/欠费/住院期间就诊)"},
  };
  for (const auto& c : cases) {
    LCYBQELN::Trade t = LocalTrade();
    t.person.fundtype = c.fundtype;
    t.person.redlist.isinredlist = c.inRedList;
    t.person.redlist.text7 = W(c.reasons);
    t.buymode = W(c.buyMode);
    ReceiptDoc d = Build(t);
    SCOPED_TRACE(c.reasons);
    EXPECT_EQ(d.Text("ExpenseAccountFlag1"), c.note);
    EXPECT_EQ(d.Text("ExpenseAccountFlag2"), c.note);
    EXPECT_EQ(d.Root("TradeSource"), c.buyMode);
  }
}

TEST(LocalReceipt, NoFeeItemsAndOddValues) {
  LCYBQELN::Trade t = LocalTrade();
  t.feeitems.clear();
  t.person.sex = 0;
  // A text that cannot be read as a date becomes OLE date 0, so the document carries 1899-12-30
  // rather than an empty date or an exception.
  t.tradedate = L"garbage";
  ReceiptDoc d = Build(t);
  EXPECT_EQ(d.ItemCount("Detail"), 0);
  EXPECT_EQ(d.Row("Detail", "*"), "<missing>");
  for (const auto& name : d.RowNames("Amount")) EXPECT_EQ(d.Row("Amount", name), "0.00") << name;
  EXPECT_EQ(d.Text("Sex"), "未说明");
  EXPECT_EQ(d.Text("Date"), "1899-12-30");
  EXPECT_EQ(d.Text("DateYear"), "1899");
}

}  // namespace
}  // namespace receipt_data
