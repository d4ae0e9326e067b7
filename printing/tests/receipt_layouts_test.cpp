// The layout files beside the library: every file the layout table can
// select is there, and each prints a receipt of its kind (root values that
// select it) with the trade number, the totals and a full receipt's fee
// details above the totals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "printing/receipt_printing.h"
#include "printing/tests/test_support.h"
#include "printing/tuvak_receipt.h"

namespace printing {
namespace {

using namespace printing::testing;
namespace fs = std::filesystem;

// Root values of a print-data document and the stock in the settings.
struct Kind {
  std::string file;
  int tradeSource, insuranceType, medicalServiceFee, invoiceVersion, invoiceType, rowDefault;
};

// Every layout file the table selects, with the first kind that selects it.
std::vector<Kind> SelectableLayouts() {
  std::map<std::string, Kind> files;
  for (int source : {0, 1, 2})
    for (int ins : {1, 3, 4, 31, 32, 33, 91, 92, 93, 300, 911, 999})
      for (int fee : {0, 1})
        for (int version : {1, 2, 3, 0})
          for (int type : {1, 2, 0}) {
            LayoutChoice c = ChooseLayout(source, ins, fee, version, type);
            if (c.nothingToPrint || c.fileName.empty()) continue;
            const std::string name = platform::WideToUtf8(c.fileName);
            files.emplace(name, Kind{name, source, ins, fee, version, type, c.rowDefault});
          }
  std::vector<Kind> kinds;
  for (auto& [name, kind] : files) kinds.push_back(kind);
  return kinds;
}

void PrintTo(const Kind& k, std::ostream* os) { *os << k.file; }

fs::path LibraryFolder() { return platform::ModuleDir(reinterpret_cast<const void*>(&TuvakReceiptAndDetail)); }

TEST(ReceiptLayoutsTest, TheLibraryFolderHoldsExactlyTheSelectableLayouts) {
  std::set<std::string> selectable, shipped;
  for (const Kind& k : SelectableLayouts()) selectable.insert(k.file);
  for (const auto& f : fs::directory_iterator(LibraryFolder()))
    if (f.path().extension() == ".xml" && f.path().filename() != "print_config.xml")
      shipped.insert(f.path().filename().string());
  EXPECT_EQ(shipped, selectable);
  EXPECT_EQ(selectable.size(), 35u);
}

constexpr char kTradeNo[] = "QE00000000000000000042";
// The totals: the amount, then cash, fund, account payment and balance.
constexpr const char* kTotals[] = {"1234.50", "111.10", "222.20", "901.20", "75.31"};

std::string Element(const std::string& name, int value) {
  return "<" + name + ">" + std::to_string(value) + "</" + name + ">";
}

// A print-data document of the kind with `details` fee items of one category.
std::string KindDocument(const Kind& k, int details) {
  static const char* kCategories[][2] = {
      {"Diagnosis", "诊察费"}, {"Examine", "检查费"},     {"LabExam", "化验费"},   {"Treatment", "治疗费"},
      {"Operation", "手术费"}, {"Material", "卫生材料费"}, {"Medicine", "西药费"},  {"THerb", "中草药费"},
      {"TMedicine", "中成药费"}, {"MedicineService", "药事服务费"}, {"GeneralDiagnosis", "一般诊疗费"},
      {"Register", "挂号费"},  {"Other", "其他门诊收费"}};
  std::string amounts, items;
  for (auto& c : kCategories)
    amounts += std::string("<") + c[0] + " CNName=\"" + c[1] + "\">" +
               (std::strcmp(c[0], "Medicine") ? "0.00" : kTotals[0]) + "</" + c[0] + ">";
  for (int i = 1; i <= details; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d", i);
    items += std::string("<Item Name=\"药品") + name +
             "\" FeeType=\"101\" Standards=\"10mg\" Unit=\"盒\" Price=\"1.5000\" Quantity=\"2\" "
             "Amount=\"3.0000\" FeeGrade=\"无自付\"/>";
  }
  auto text = [](const char* name, const std::string& value) {
    return std::string("<OutText Name=\"") + name + "\">" + value + "</OutText>";
  };
  return "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?><root version=\"1.00.0100\">" +
         Element("InsuranceType", k.insuranceType) + Element("TradeSource", k.tradeSource) +
         Element("IsMedicalServiceFee", k.medicalServiceFee) + Element("InvoiceVersion", k.invoiceVersion) +
         "<OutTextList>" + text("PayerName", "李四") + text("InvoiceNo", "0000000001") + text("Sex", "男") +
         text("InsuranceTypeName", "城镇职工") + text("ICNo", "000000001234") + text("AmountNum", kTotals[0]) +
         text("Operator", "收费员甲") + text("No", kTradeNo) + text("Date", "2026-12-14") +
         text("ExpenseAccountFlag1", "医保已实时结算") + text("OrganizationTypeName", "定点零售药店") +
         "</OutTextList><OutTableList><OutTable Name=\"v133_Amount\">" + amounts +
         "</OutTable><OutTable Name=\"v318_Amount\">" + amounts + "</OutTable>"
         "<OutTable Name=\"AmountYB\"><Trade_CashPay>" + kTotals[1] + "</Trade_CashPay><Trade_FundPay>" +
         kTotals[2] + "</Trade_FundPay><Trade_PersonCountPay>" + kTotals[3] +
         "</Trade_PersonCountPay><Trade_PersonCountAfter>" + kTotals[4] +
         "</Trade_PersonCountAfter></OutTable><OutTable Name=\"Detail\">" + items +
         "</OutTable></OutTableList></root>";
}

class LayoutKindTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    const Kind& k = GetParam();
    fs::path settings = world.dir() / "print_config.xml";
    WriteFile(settings, SettingsXml("<Printer>pdf:" + Pdf().string() + "</Printer><InvoiceType>" +
                                    std::to_string(k.invoiceType) + "</InvoiceType><PrintDetail>1</PrintDetail>"));
    using namespace platform::registry;
    ASSERT_TRUE(SetValue(Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "PrintConfigFilePath",
                         Value::String(settings.string())));
  }
  fs::path Pdf() const { return world.dir() / "receipt.pdf"; }

  platform::testing::TempWorld world;
};

// The number of detail rows the layout has room for, and whether it prints
// the tables that the entry prepares for this kind (else it prints Detail).
struct Room {
  int rows = 0;
  bool prepared = false;
};

Room RoomOf(const Kind& k) {
  const std::string layout = ReadFile(LibraryFolder() / k.file);
  Room room;
  std::smatch m;
  if (std::regex_search(layout, m, std::regex("<DetailRowCount>([0-9]+)</DetailRowCount>")))
    room.rows = std::stoi(m[1].str());
  const bool v318 = k.invoiceVersion == 3;
  const bool prepares = !(v318 && k.medicalServiceFee == 1);
  room.prepared = prepares && layout.find(v318 ? "Name=\"v318_Detail1\"" : "Name=\"v133_Detail1\"") !=
                                  std::string::npos;
  return room;
}

TEST_P(LayoutKindTest, PrintsTheTradeNumberTheTotalsAndAFullPageOfDetails) {
  const Kind& k = GetParam();
  const Room room = RoomOf(k);
  // A layout that names no row count takes the table's default.
  ASSERT_GT(room.rows, 0) << "no DetailRowCount";
  if (k.rowDefault > 0) {
    EXPECT_EQ(room.rows, k.rowDefault);
  }
  // The prepared tables hold two category rows beside the details, in two
  // columns; Detail holds the details alone.
  const int details = room.prepared ? 2 * room.rows - 2 : room.rows;

  std::u16string document = platform::Utf8ToUtf16(KindDocument(k, details));
  char message[2048] = "before";
  int out = 7;
  ASSERT_EQ(TuvakReceiptAndDetail(document.c_str(), message, sizeof message, &out, 1), kPrinted)
      << Utf8(message);
  EXPECT_EQ(out, 1);

  const std::string text = PdfText(Pdf());
  EXPECT_NE(text.find(kTradeNo), std::string::npos) << text;
  for (const char* total : kTotals) EXPECT_NE(text.find(total), std::string::npos) << total << "\n" << text;
  EXPECT_NE(text.find("壹仟贰佰叁拾肆元伍角整"), std::string::npos) << text;
  EXPECT_NE(text.find("收费员甲"), std::string::npos) << "bottom of the receipt cut off\n" << text;
  EXPECT_EQ(PdfPages(Pdf()), 1);

  // Every detail, and all of them above the totals' captions.
  const auto words = PdfWords(Pdf());
  double lowestDetail = 0;
  int found = 0;
  for (const auto& w : words)
    if (w.text.rfind("药品", 0) == 0) {
      ++found;
      lowestDetail = std::max(lowestDetail, w.yMax);
    }
  EXPECT_EQ(found, details);
  auto caption = FindWord(words, "现金支付");
  ASSERT_TRUE(caption) << text;

  EXPECT_LT(lowestDetail, caption->yMin) << text;
}

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  std::string name = info.param.file.substr(0, info.param.file.size() - 4);
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutKindTest, ::testing::ValuesIn(SelectableLayouts()), KindName);

}  // namespace
}  // namespace printing
