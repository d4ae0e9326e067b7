// Receipts printed end to end through the printing library into a PDF, and
// the hand-off's results and flags.
#include "receipt_data/print_receipt_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/call_log.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "printing/tests/test_support.h"
#include "receipt_data/local_receipt_data.h"
#include "receipt_data/nation_receipt_data.h"
#include "receipt_data/tests/receipt_test_support.h"

namespace receipt_data {
namespace {

namespace fs = std::filesystem;
using namespace receipt_data::testing;
using printing::testing::PdfText;
using printing::testing::ReadFile;
using printing::testing::WriteFile;

// Messages come back as ANSI, while the expected literals and the test output are UTF-8.
std::string Utf8(const std::string& ansi) { return platform::WideToUtf8(platform::NarrowToWide(ansi)); }

// GoogleTest creates a new fixture object for each test, so the temporary directory and the preset
// strings start afresh. Both strings begin as "before", which lets a test tell a result that was
// cleared from one that was never touched.
class PrintReceiptTest : public ::testing::Test {
 protected:
  // Sends the print job to a PDF file by naming it as the printer in a settings file, then points
  // the registry value at that file. A test may override the path afterwards, as the printer
  // failure test does.
  void SetUp() override {
    fs::path settings = world.dir() / "print_config.xml";
    WriteFile(settings, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><Printer>pdf:" + Pdf().string() +
                            "</Printer><InvoiceType>2</InvoiceType><PrintDetail>1</PrintDetail>"
                            "<Margin Top=\"0\" Left=\"0\"/><PageHeight>1400</PageHeight>"
                            "<v133_PageHeight>1270</v133_PageHeight></root>");
    Set("PrintConfigFilePath", settings.string());
  }
  void Set(const char* name, const std::string& value) {
    using namespace platform::registry;
    // A failed assertion leaves only this helper; the calling test carries on but is marked as
    // failed.
    ASSERT_TRUE(SetValue(Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", name, Value::String(value)));
  }
  fs::path Pdf() const { return world.dir() / "receipt.pdf"; }

  platform::testing::TempWorld world;
  std::string message = "before", flag = "before";
};

TEST_F(PrintReceiptTest, LocalReceiptPrintsPayerAmountInWordsAndEveryDetail) {
  LCYBQELN::Trade t = LocalTrade();
  int result = PrintLocalReceipt(t, {"1.0", "", "", "BIZ-1", ""}, message, flag);
  // Stops here on a failed print, showing the reply, since there would be no PDF worth reading.
  ASSERT_EQ(result, 0) << Utf8(message);
  EXPECT_EQ(message, "");
  EXPECT_EQ(flag, "0");  // both details fit on the receipt
  std::string text = PdfText(Pdf());
  EXPECT_NE(text.find("张三"), std::string::npos) << text;
  // The document itself carries this amount only as 128.35 in AmountNum. Finding it in words shows
  // that the print step converted it.
  EXPECT_NE(text.find("壹佰贰拾捌元叁角伍分"), std::string::npos) << text;
  EXPECT_NE(text.find("阿莫西林胶囊"), std::string::npos) << text;
  EXPECT_NE(text.find("血常规"), std::string::npos) << text;
  EXPECT_NE(text.find("收费员甲"), std::string::npos) << text;
}

TEST_F(PrintReceiptTest, NationReceiptPrintsAndIsLoggedWholeWhenAsked) {
  // The flag is stored before InitLog is called, and the test without logging follows the same
  // order.
  Set("TradeFileLog", "1");
  InitLog();
  LCYBDSNation::Trade t = NationTrade();
  NationReceiptTexts texts{"1.0", "", "BIZ-9", "", "", ""};
  int result = PrintNationReceipt(t, texts, message, flag);
  ASSERT_EQ(result, 0) << Utf8(message);
  EXPECT_EQ(message, "");
  EXPECT_EQ(flag, "0");
  std::string text = PdfText(Pdf());
  EXPECT_NE(text.find("王五"), std::string::npos) << text;
  EXPECT_NE(text.find("贰元叁角伍分"), std::string::npos) << text;
  EXPECT_NE(text.find("布洛芬缓释胶囊"), std::string::npos) << text;
  EXPECT_NE(text.find("诊查费"), std::string::npos) << text;

  // The log holds the whole document, in UTF-8 like the rest of the log.
  std::string document = platform::Utf16ToUtf8(BuildNationReceiptData(t, texts));
  // The document searched for was built a second time from the same trade and texts, so the
  // builder has to give identical output on each call. On failure only the first 400 characters of
  // the log are printed.
  std::string log = ReadFile(CallLogPath());
  EXPECT_NE(log.find(document), std::string::npos) << log.substr(0, 400);
}

TEST_F(PrintReceiptTest, NothingLoggedWithoutTheFlag) {
  Set("TradeFileLog", "0");
  InitLog();
  ASSERT_EQ(PrintNationReceipt(NationTrade(), {"1.0", "", "", "", "", ""}, message, flag), 0) << Utf8(message);
  // A log file that was never created and one that is empty both count as nothing logged.
  EXPECT_TRUE(!fs::exists(CallLogPath()) || ReadFile(CallLogPath()).empty());
}

TEST_F(PrintReceiptTest, PrinterFailureIsReportedWithTheLibrarysText) {
  // Replaces the path set in SetUp with a file that does not exist, so the document is built
  // normally and the failure arises in printing. It comes back as -1 with a message, not as an
  // exception.
  Set("PrintConfigFilePath", (world.dir() / "missing.xml").string());
  EXPECT_EQ(PrintLocalReceipt(LocalTrade(), {}, message, flag), -1);
  EXPECT_NE(Utf8(message).find("解析打印配置XML文件时发生意外错误"), std::string::npos) << Utf8(message);
  EXPECT_EQ(flag, "1");
}

// The ID number is too short for the mask, so building throws before the hand-off starts. Unlike a
// library failure, this reaches the caller as an exception, and neither output string is written.
TEST_F(PrintReceiptTest, BuildFailureLeavesTheTextsAndPrintsNothing) {
  LCYBDSNation::Trade t = NationTrade();
  t.person.id_no = L"short";
  EXPECT_THROW(PrintNationReceipt(t, {}, message, flag), std::out_of_range);
  EXPECT_EQ(message, "before");
  EXPECT_EQ(flag, "before");
  EXPECT_FALSE(fs::exists(Pdf()));
}

// The library's answers as the hand-off passes them on.
TEST(PrintReceiptData, ResultsFlagsAndAThrowingLibrary) {
  // The result code passes through unchanged, including -99 with an empty reply. The flag is the
  // reverse of the out value: 1 gives "0" and 0 gives "1".
  struct Case {
    int result, out;
    const char* reply;
    const char* flag;
  } cases[] = {{0, 1, "", "0"}, {0, 0, "", "1"}, {-1, 0, "failed", "1"}, {-99, 0, "", "1"}};
  for (const auto& c : cases) {
    std::string message, flag;
    int selector = -1;
    // The callable takes the place of the library call. The checks inside it run during the call
    // and fix what the library may rely on: a cleared reply buffer of 2048 bytes and an out value
    // of 0.
    int result = PrintReceiptAndReport(
        u"<doc/>", message, flag, [&](const char16_t* doc, char* reply, int size, int* out, int sel) {
          EXPECT_EQ(std::u16string(doc), u"<doc/>");
          EXPECT_EQ(size, 2048);
          EXPECT_EQ(*out, 0);
          EXPECT_EQ(reply[0], '\0');
          // Copied out so that it can be checked after the call; the starting value of -1 would
          // reveal a callable that was never run.
          selector = sel;
          std::strcpy(reply, c.reply);
          *out = c.out;
          return c.result;
        });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(selector, 1);
    EXPECT_EQ(message, c.reply);
    EXPECT_EQ(flag, c.flag);
  }
  // A library call that throws is a failure, not a printed receipt.
  std::string message, flag;
  // The exception must be caught inside the hand-off and turned into -1 with a fixed message about
  // the library.
  int result = PrintReceiptAndReport(u"", message, flag, [](const char16_t*, char*, int, int*, int) -> int {
    throw std::runtime_error("no library");
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Utf8(message), "请确认是否在安装目录中存在TuvakReceipt动态库函数！");
  // A reply the size of the buffer is cut, never overrun.
  char small[8];
  int out = 0;
  // A different exception type is thrown here, and it must be handled too. The eight-byte buffer
  // leaves room for seven bytes of text and the terminating zero; the limit counts bytes, not
  // characters.
  PrintReceiptDataWith([](const char16_t*, char*, int, int*, int) -> int { throw std::logic_error("x"); }, u"",
                       small, sizeof small, &out);
  EXPECT_EQ(std::strlen(small), 7u);
}

// This calls the real library rather than a callable. The reply starts zeroed, so any text in it
// afterwards comes from the call.
TEST(PrintReceiptData, AnEmptyDocumentIsRefusedByTheLibrary) {
  platform::testing::TempWorld world;
  char reply[2048] = {};
  int out = 0;
  EXPECT_EQ(PrintReceiptData(u"", reply, sizeof reply, &out), -1);
  EXPECT_NE(std::string(reply), "");
}

}  // namespace
}  // namespace receipt_data
