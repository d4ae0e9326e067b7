// The receipt printing entry: layout choice, preparations, results and
// messages, through the internal entry and the exported function.
#include "printing/receipt_printing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "printing/tests/test_support.h"
#include "printing/tuvak_receipt.h"


namespace printing {
namespace {

using namespace printing::testing;
namespace fs = std::filesystem;

// One row of expectations: the first five numbers are the arguments of ChooseLayout in call order.
// An empty file name differs from nullptr: it still expects a choice to print, but one with no
// layout name. The rows value counts only where a file is given.
struct ChoiceCase {
  int tradeSource, insuranceType, medicalServiceFee, invoiceVersion, invoiceType;
  const wchar_t* file;  // nullptr: -99
  int rows;
};

TEST(ChooseLayoutTest, Table) {
  const ChoiceCase cases[] = {
      {1, 999, 0, 1, 1, L"zzgy_nation_print_format2.xml", 10},
      {1, 3, 0, 1, 1, L"zzgy_print_format2.xml", 10},
      {2, 31, 0, 1, 1, L"wpcf_lx_print_format2.xml", 15},
      {2, 32, 0, 3, 1, L"wpcf_gl_print_format2.xml", 14},
      {2, 92, 0, 1, 1, L"wpcf_ls_print_format2.xml", 10},
      {2, 300, 0, 1, 1, L"wpcf_gwy_print_format2.xml", 10},
      {2, 911, 0, 1, 1, L"wpcf_lsia_print_format2.xml", 10},
      {2, 3, 0, 1, 1, L"wpcf_jb_print_format2.xml", 10},
      {0, 31, 1, 1, 1, L"lx_print_format3.xml", 0},
      {0, 32, 1, 1, 1, L"gl_print_format3.xml", 0},
      {0, 93, 1, 1, 1, L"ls_print_format3.xml", 0},
      {0, 3, 1, 1, 1, L"print_format3.xml", 0},
      {0, 3, 0, 1, 1, nullptr, 0},
      {0, 911, 0, 1, 1, nullptr, 0},
      {0, 3, 0, 1, 2, L"v133_print_format2.xml", 10},
      {0, 31, 0, 2, 1, L"v133_lx_print_format2.xml", 15},
      {0, 1, 0, 1, 1, L"print_format2.xml", 10},
      {0, 4, 0, 3, 1, L"v318_gs_print_format2.xml", 15},
      {0, 911, 0, 3, 1, L"v318_ls_print_format2.xml", 10},
      {0, 911, 0, 2, 1, L"v133_lsia_print_format2.xml", 10},
      {0, 300, 0, 2, 2, L"v133_gwy_print_format2.xml", 11},
      {0, 999, 0, 2, 1, L"v133_nation_print_format2.xml", 10},
      {0, 1, 0, 1, 2, L"print_format2.xml", 10},
      {5, 1, 0, 1, 1, L"", 0},
  };
  for (const auto& c : cases) {
    LayoutChoice choice = ChooseLayout(c.tradeSource, c.insuranceType, c.medicalServiceFee, c.invoiceVersion,
                                       c.invoiceType);
    // The trace carries only two of the five inputs, and rows share them: 0/911 stands for three
    // rows that differ in invoice version, so a failure also has to be matched by its file name.
    SCOPED_TRACE(std::to_string(c.tradeSource) + "/" + std::to_string(c.insuranceType));
    EXPECT_EQ(choice.nothingToPrint, c.file == nullptr);
    if (c.file) {
      EXPECT_EQ(choice.fileName, c.file);
      EXPECT_EQ(choice.rowDefault, c.rows);
    }
  }
  // Trade sources 1 and 2 never skip the receipt.
  for (int source : {1, 2})
    for (int ins : {3, 33, 91, 300, 911, 999})
      for (int version : {1, 2, 3})
        for (int type : {1, 2}) EXPECT_FALSE(ChooseLayout(source, ins, 0, version, type).nothingToPrint);
}

TEST(CopyMessageTest, NeverPastTheBufferNorHalfACharacter) {
  char buffer[12];
  // The filler makes a write outside the given size visible: after the call with size 6, index 6
  // must still hold Z.
  std::memset(buffer, 'Z', sizeof buffer);
  std::string text = platform::WideToNarrow(L"ab打印门诊收据");  // 2 + 12 bytes
  CopyMessage(buffer, 6, text);
  EXPECT_STREQ(buffer, platform::WideToNarrow(L"ab打").c_str());  // 4 bytes + NUL: a 5th byte would split
  EXPECT_EQ(buffer[6], 'Z');
  // A size of 1 has room for the terminator alone, so the earlier text must be replaced by an
  // empty string.
  CopyMessage(buffer, 1, text);
  EXPECT_STREQ(buffer, "");
  CopyMessage(buffer, 0, text);  // nothing written, nothing read
  // No expectation follows the last two calls; they pass by returning without touching the null or
  // zero-sized target.
  CopyMessage(nullptr, 10, text);
}

// A local print-data document with `details` fee items.
std::string ReceiptDocument(int details, const std::string& roots = "<InsuranceType>1</InsuranceType>"
                                                                    "<TradeSource>0</TradeSource>"
                                                                    "<InvoiceVersion>2</InvoiceVersion>") {
  // Each pair is an element name and the Chinese caption it carries in CNName. Every category gets
  // the amount 1.00, so tests look for captions, not for sums.
  static const char* kCategories[][2] = {
      {"Diagnosis", "诊察费"}, {"Examine", "检查费"},     {"LabExam", "化验费"},   {"Treatment", "治疗费"},
      {"Operation", "手术费"}, {"Material", "卫生材料费"}, {"Medicine", "西药费"},  {"THerb", "中草药费"},
      {"TMedicine", "中成药费"}, {"MedicineService", "药事服务费"}, {"GeneralDiagnosis", "一般诊疗费"},
      {"Register", "挂号费"},  {"Other", "其他门诊收费"}};
  // Items take these in turn by i % 4, starting from the second: item 1 gets 201, item 3 gets 701
  // and item 4 gets 101.
  const int feeTypes[] = {101, 201, 601, 701};
  std::string amounts, items;
  for (auto& c : kCategories)
    amounts += std::string("<") + c[0] + " CNName=\"" + c[1] + "\">1.00</" + c[0] + ">";
  for (int i = 1; i <= details; ++i)
    items += "<Item Name=\"药品" + std::to_string(i) + "\" FeeType=\"" + std::to_string(feeTypes[i % 4]) +
             "\" Standards=\"10mg\" Unit=\"盒\" Price=\"1.5000\" Quantity=\"2\" Amount=\"3.0000\" "
             "FeeGrade=\"无自付\"/>";
  // The declaration says UTF-16 because the callers convert this UTF-8 text before handing it
  // over. The same amounts go under both the v133 and the v318 table names, so one document serves
  // either invoice version.
  return "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?><root version=\"1.0\">" + roots +
         "<OutTextList><OutText Name=\"PayerName\">李四</OutText><OutText Name=\"Sex\">男</OutText>"
         "<OutText Name=\"AmountNum\">1234.50</OutText><OutText Name=\"InvoiceNo\">A0001</OutText>"
         "<OutText Name=\"Operator\">收费员甲</OutText></OutTextList><OutTableList>"
         "<OutTable Name=\"v133_Amount\">" + amounts + "</OutTable><OutTable Name=\"v318_Amount\">" + amounts +
         "</OutTable>"
         "<OutTable Name=\"AmountYB\"><Trade_CashPay>12.50</Trade_CashPay><Trade_FundPay>0.00</Trade_FundPay>"
         "</OutTable><OutTable Name=\"Detail\">" + items + "</OutTable></OutTableList></root>";
}

// Gives each test its own temporary world, with a private copy of the layouts and settings files
// found through the registry. Print goes through the internal entry and uses that copy; Export
// goes through the exported function, which is not given the folder, so layout changes made by a
// test matter only to Print.
class ReceiptPrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder must exist before the copies are made. Tests later edit or delete these copies,
    // which leaves the layouts in the source tree as they were.
    fs::create_directories(folder);
    for (const auto& f : fs::directory_iterator(fs::path(TUVAK_SOURCE_DIR) / "printing" / "layouts"))
      fs::copy_file(f.path(), folder / f.path().filename());
    UseSettings("<InvoiceType>2</InvoiceType><PrintDetail>1</PrintDetail>");
    // Both sections get the same content and the same PDF, so a test can print with either
    // selector unless it changes one of them.
    UseSettings("<InvoiceType>2</InvoiceType><PrintDetail>1</PrintDetail>", "Outpatient");
  }

  // Writes the section's settings file and points the registry at it. The section name serves as
  // both file name and registry key, so its spelling has to match the key that the printing code
  // reads.
  void UseSettings(const std::string& inner, const char* section = "Pharmecy") {
    fs::path path = world.dir() / (std::string(section) + ".xml");
    WriteFile(path, SettingsXml("<Printer>pdf:" + Pdf().string() + "</Printer>" + inner));
    SetSettingsPath(section, path.string());
  }
  void SetSettingsPath(const char* section, const std::string& path) {
    using namespace platform::registry;
    // A failed assertion in this void helper ends only the helper; the calling test runs on with
    // the old path.
    ASSERT_TRUE(SetValue(Hive::LocalMachine, std::string("SOFTWARE\\Tuvak\\") + section, "PrintConfigFilePath",
                         Value::String(path)));
  }

  // The internal entry with the test's folder; "" or the failure's text.
  std::string Print(const std::string& document, int selector = 1) {
    // An exception becomes its text in UTF-8, and result is set to kFailed here, since
    // PrintReceipt returned nothing. The text lacks the leading line that the exported function
    // puts in front.
    try {
      result = PrintReceipt(folder.wstring(), platform::Utf8ToUtf16(document), &out, selector);
    } catch (const std::exception& e) {
      result = kFailed;
      return Utf8(e.what());
    }
    return "";
  }

  // The exported function (layouts beside the built library).
  std::string Export(const std::string& document, int selector = 1, int size = 2048) {
    std::u16string text = platform::Utf8ToUtf16(document);
    // The whole array is filled, including the part beyond the size passed on, so a test can look
    // for Z just past its limit. The word "before" then tells a message left alone from one that
    // was cleared.
    std::memset(message, 'Z', sizeof message);
    std::strcpy(message, "before");
    result = TuvakReceiptAndDetail(text.c_str(), message, size, &out, selector);
    return Utf8(message);
  }

  fs::path Pdf() const { return world.dir() / "receipt.pdf"; }

  // Must stay declared ahead of folder, whose initializer calls world.dir(); members are
  // initialized in the order of their declaration.
  platform::testing::TempWorld world;
  fs::path folder = world.dir() / "lib";
  // Starts at a value that is neither 0 nor 1, so a call that should report whether the details
  // were printed cannot pass by leaving it alone.
  int out = 7;
  int result = 99;
  // The 16 spare bytes lie beyond the default size of 2048.
  char message[2048 + 16];
};

TEST_F(ReceiptPrintingTest, SampleReceiptPrintsEveryDetailAndTheAmountInWords) {
  ASSERT_EQ(Export(ReceiptDocument(6)), "");
  EXPECT_EQ(result, kPrinted);
  EXPECT_EQ(out, 1);
  std::string text = PdfText(Pdf());
  for (int i = 1; i <= 6; ++i) EXPECT_NE(text.find("药品" + std::to_string(i) + "/10mg"), std::string::npos) << i;
  // The amount 1234.50 from AmountNum written out in Chinese capital numerals: 1234 yuan and 5
  // jiao, closed by the character for an exact sum.
  EXPECT_NE(text.find("壹仟贰佰叁拾肆元伍角整"), std::string::npos) << text;
  EXPECT_NE(text.find("西药费"), std::string::npos);
  EXPECT_NE(text.find("李四"), std::string::npos);
  EXPECT_NE(text.find("12.50"), std::string::npos);
  // Six details stay within the layout's limit, so the tip to print them separately must not
  // appear.
  EXPECT_EQ(text.find("另行打印"), std::string::npos);
  EXPECT_EQ(PdfPages(Pdf()), 1);
}

TEST_F(ReceiptPrintingTest, TwentyFiveDetailsGiveTheTipWithoutOverrun) {
  ASSERT_EQ(Export(ReceiptDocument(25)), "");
  EXPECT_EQ(result, kPrinted);
  // The receipt itself counts as printed; only the out value tells the caller that the details
  // still have to be printed.
  EXPECT_EQ(out, 0);
  std::string text = PdfText(Pdf());
  EXPECT_NE(text.find("费用明细条数已超过打印上限，请另行打印。"), std::string::npos) << text;
  // Not even the first detail may appear. The slash ends the number, so this text cannot match
  // item 10 or 11.
  EXPECT_EQ(text.find("药品1/"), std::string::npos);
  // The old form with its own row range and tip.
  ASSERT_EQ(Print(ReceiptDocument(25, "<InsuranceType>1</InsuranceType><InvoiceVersion>1</InvoiceVersion>"), 0),
            "");
  EXPECT_EQ(out, 0);
  text = PdfText(Pdf());
  EXPECT_NE(text.find("费用明细条数已超过打印上限，请另行打印。"), std::string::npos) << text;
}

TEST_F(ReceiptPrintingTest, TwentyFiveDetailsThatFitAllPrint) {
  std::string layout = ReadFile(folder / "v133_print_format2.xml");
  // The 19 characters replaced are exactly the searched text, from the opening bracket to the one
  // after 10. If the layout stops holding that text, find gives npos and replace throws, which
  // fails the test.
  layout.replace(layout.find("<DetailRowCount>10<"), 19, "<DetailRowCount>40<");
  WriteFile(folder / "v133_print_format2.xml", layout);
  // The larger row count goes together with a taller page, set through the v133 form of the page
  // height because the document has invoice version 2.
  UseSettings("<InvoiceType>2</InvoiceType><PrintDetail>1</PrintDetail><v133_PageHeight>5000</v133_PageHeight>");
  ASSERT_EQ(Print(ReceiptDocument(25)), "");
  EXPECT_EQ(out, 1);
  std::string text = PdfText(Pdf());
  for (int i = 1; i <= 25; ++i) EXPECT_NE(text.find("药品" + std::to_string(i) + "/"), std::string::npos) << i;
}

TEST_F(ReceiptPrintingTest, Version318PrintsItsOwnTablesWithoutPrices) {
  ASSERT_EQ(Print(ReceiptDocument(4, "<InsuranceType>1</InsuranceType><InvoiceVersion>3</InvoiceVersion>")), "");
  EXPECT_EQ(out, 1);
  std::string text = PdfText(Pdf());
  for (int i = 1; i <= 4; ++i) EXPECT_NE(text.find("药品" + std::to_string(i) + "/10mg"), std::string::npos) << i;
  EXPECT_EQ(text.find("1.5000"), std::string::npos);  // no price column
  // The amount, 2 times 1.5000, stays on the receipt although the price is left out.
  EXPECT_NE(text.find("3.0000"), std::string::npos);
}

TEST_F(ReceiptPrintingTest, NullArgumentsAreSurvived) {
  std::u16string doc = platform::Utf8ToUtf16(ReceiptDocument(1));
  EXPECT_EQ(TuvakReceiptAndDetail(doc.c_str(), nullptr, 0, nullptr, 1), kPrinted);
  char small[4] = "abc";
  // The buffer starts with three characters, so a length of 2 also proves that the failure text
  // replaced them.
  EXPECT_EQ(TuvakReceiptAndDetail(nullptr, small, sizeof small, nullptr, 1), kFailed);
  EXPECT_EQ(std::strlen(small), 2u);  // "打": a third byte would split the next character
}

TEST_F(ReceiptPrintingTest, EmptyRootOnPrePrintedStockPrintsNothing) {
  // Only the default section changes to invoice type 1; Export reads that one because its selector
  // defaults to 1.
  UseSettings("<InvoiceType>1</InvoiceType><PrintDetail>1</PrintDetail>");
  out = 5;
  Export("<root/>");
  EXPECT_EQ(result, kNothingPrinted);
  // When nothing is printed the caller's message and out value both stay as they were, unlike a
  // successful print, which empties the message.
  EXPECT_STREQ(message, "before");
  EXPECT_EQ(out, 5);
  EXPECT_FALSE(fs::exists(Pdf()));
}

TEST_F(ReceiptPrintingTest, EmptyRootOnPlainPaperUsesTheV133LayoutAndPreparation) {
  // Only the v133 layout is there: the document can print from nothing else.
  for (const auto& f : fs::directory_iterator(folder))
    if (f.path().filename() != "v133_print_format2.xml") fs::remove(f.path());
  // Empty roots drop the insurance type, trade source and invoice version, so the choice rests on
  // defaults and on invoice type 2 from the settings.
  std::string doc = ReceiptDocument(3, "");
  EXPECT_EQ(Print(doc, 0), "");
  EXPECT_EQ(result, kPrinted);
  EXPECT_EQ(out, 1);  // the 133 preparation ran and the details fit
  EXPECT_NE(PdfText(Pdf()).find("药品3/10mg"), std::string::npos);
}

TEST_F(ReceiptPrintingTest, SelectorPicksTheSettingsSection) {
  UseSettings("<InvoiceType>2</InvoiceType><PrintDetail>1</PrintDetail>", "Outpatient");
  // With one section's path broken, the selector 0 call can succeed only if it reads the other
  // section, and the selector 1 call must name the missing file.
  SetSettingsPath("Pharmecy", (world.dir() / "missing.xml").string());
  EXPECT_EQ(Print(ReceiptDocument(1), 0), "");
  EXPECT_EQ(Print(ReceiptDocument(1), 1),
            "解析打印配置XML文件时发生意外错误:\r\n文件不存在:\r\n" + (world.dir() / "missing.xml").string());
}

TEST_F(ReceiptPrintingTest, NonZeroSelectorPreparesAlsoMedicalServiceFeeReceipts) {
  // The layout asks for a table named v133_Detail1, which ReceiptDocument does not contain. Its
  // rows can therefore come only from the preparation, and their presence shows whether that ran.
  WriteFile(folder / "print_format3.xml",
            LayoutXml("<OutTableDesc><OutTable Type=\"3\" Name=\"v133_Detail1\" FontIndex=\"F2\" Top=\"600\">"
                      "<ColumnWidths><ColumnWidth>2000</ColumnWidth></ColumnWidths><DataLocation><Name Col=\"1\"/>"
                      "</DataLocation></OutTable></OutTableDesc>"));
  std::string doc =
      ReceiptDocument(2, "<InsuranceType>1</InsuranceType><IsMedicalServiceFee>1</IsMedicalServiceFee>");
  ASSERT_EQ(Print(doc, 1), "");
  EXPECT_NE(PdfText(Pdf()).find("诊察费"), std::string::npos);  // category row made by the preparation
  // The same document with selector 0 prints without the preparation, so the category row is gone.
  ASSERT_EQ(Print(doc, 0), "");
  EXPECT_EQ(PdfText(Pdf()).find("诊察费"), std::string::npos);
}

TEST_F(ReceiptPrintingTest, SuccessClearsTheMessage) {
  Export(ReceiptDocument(1));
  EXPECT_EQ(result, kPrinted);
  EXPECT_STREQ(message, "");
}

TEST_F(ReceiptPrintingTest, MissingLayoutGivesTheStageAndTheLoaderText) {
  // This is the layout picked for trade source 2 when no insurance type is given. Print shows the
  // stage line and the loader's text without the exported function's first line.
  fs::remove(folder / "wpcf_jb_print_format2.xml");
  EXPECT_EQ(Print(ReceiptDocument(1, "<TradeSource>2</TradeSource>")),
            "解析打印格式XML文件时发生意外错误:\r\n文件不存在:\r\n" + (folder / "wpcf_jb_print_format2.xml").string());
  EXPECT_EQ(result, kFailed);
}

TEST_F(ReceiptPrintingTest, UnknownTradeSourceFailsTheLayoutStage) {
  // An unknown trade source yields an empty file name, not a skipped receipt, so the text ends
  // after the line break where the path would stand.
  EXPECT_EQ(Export(ReceiptDocument(1, "<TradeSource>7</TradeSource>")),
            "打印门诊收据时发生意外错误:\r\n解析打印格式XML文件时发生意外错误:\r\n文件不存在:\r\n");
}

TEST_F(ReceiptPrintingTest, DataFailures) {
  EXPECT_EQ(Export(ReceiptDocument(1, "<InsuranceType>x</InsuranceType>")),
            "打印门诊收据时发生意外错误:\r\n解析打印数据XML时发生意外错误:\r\nInsuranceType元素的文本值不正确。");
  // rfind with position 0 tests for a beginning: the parser's wording after the line number is
  // left open.
  EXPECT_EQ(Export("<root><unclosed></root>").rfind("打印门诊收据时发生意外错误:\r\n解析打印数据XML时发生意外错误:\r\nAt line 1\n", 0),
            0u);
  EXPECT_EQ(result, kFailed);
}

TEST_F(ReceiptPrintingTest, PrintFailuresHaveNoStageInBetween) {
  // Leaving out PrintDetail makes the job itself fail. Its text follows the exported function's
  // line directly, and no PDF may be left behind.
  UseSettings("<InvoiceType>2</InvoiceType>");
  EXPECT_EQ(Export(ReceiptDocument(1)), "打印门诊收据时发生意外错误:\r\n在打印设置文件中未设置打印明细标志(PrintDetail)");
  EXPECT_FALSE(fs::exists(Pdf()));
}

// A receipt that fails at its printer keeps the system's own text and names,
// after it, the printer (a CUPS queue, as the README's "Receipts", that this
// machine does not have; a PDF file that cannot be written) and the settings
// file that chose it.
TEST_F(ReceiptPrintingTest, APrinterFailureNamesThePrinterAndTheSettingsFile) {
  // The same path that SetUp registered, so rewriting the file is enough. UseSettings would not do
  // here, as it puts the working PDF printer in front.
  const fs::path settings = world.dir() / "Pharmecy.xml";
  const struct {
    std::string printer;
    std::string text;
  } cases[] = {
      {"Receipts", "取打印机的打印质量失败，请检查打印机名设置是否正确"},
      {"pdf:" + (world.dir() / "no-folder" / "receipt.pdf").string(), "结束打印（EndDoc）时发生意外错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printer);
    WriteFile(settings, SettingsXml("<Printer>" + c.printer + "</Printer><InvoiceType>2</InvoiceType>"
                                    "<PrintDetail>1</PrintDetail>"));
    EXPECT_EQ(Export(ReceiptDocument(1)), "打印门诊收据时发生意外错误:\r\n" + c.text + "\r\n打印机：" + c.printer +
                                              "\r\n打印配置文件：" + settings.string());
    EXPECT_EQ(result, kFailed);
  }
}

TEST_F(ReceiptPrintingTest, MessagesKeepPercentSignsAndTheirBufferSize) {
  // Percent sequences in the path would be altered or misread if the message were ever used as a
  // printf format; they must come through unchanged.
  std::string odd = (world.dir() / "%s%n%d.xml").string();
  SetSettingsPath("Pharmecy", odd);
  std::string expected = "打印门诊收据时发生意外错误:\r\n解析打印配置XML文件时发生意外错误:\r\n文件不存在:\r\n" + odd;
  EXPECT_EQ(Export(ReceiptDocument(1)), expected);
  // A short buffer: cut, terminated, nothing written past it.
  Export(ReceiptDocument(1), 1, 16);
  EXPECT_EQ(std::strlen(message), 14u);  // 7 characters of two bytes; a 15th byte would split one
  // Index 16 is the first byte past the size given to the call and still holds the filler from
  // Export.
  EXPECT_EQ(message[16], 'Z');
}

TEST_F(ReceiptPrintingTest, RegistryValueMustBeText) {
  using namespace platform::registry;
  // A number stored under the value name counts as no path at all: the result is empty, not the
  // number turned into text.
  ASSERT_TRUE(SetValue(Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "PrintConfigFilePath", Value::Dword(1)));
  EXPECT_EQ(PrintConfigFilePath("Pharmecy"), L"");
  ASSERT_TRUE(SetValue(Hive::LocalMachine, "SOFTWARE\\Tuvak\\Outpatient", "PrintConfigFilePath",
                       Value::String("C:\\TuVak\\print_config.xml")));
  // A Windows path is mapped into the test world: drive C: becomes the folder c under its root,
  // backslashes become slashes, and the case of the remaining names is kept.
  EXPECT_EQ(PrintConfigFilePath("Outpatient"), platform::Utf8ToWide(world.root().string() + "/c/TuVak/print_config.xml"));
}

}  // namespace
}  // namespace printing
