// Receipts of finished trades printed by the engine into a PDF through the
// receipt data and the printing library, and the refusals before printing.
#include <filesystem>

#include "support/text_convert.h"
#include "engine/tests/engine_fixture.h"
#include "platform/codepage.h"
#include "printing/tests/test_support.h"
#include "receipt_data/nation_receipt_data.h"
#include "receipt_data/tests/receipt_test_support.h"

namespace {

namespace fs = std::filesystem;
using printing::testing::PdfText;
using standins::Rule;

// The same refusal text is expected for local and off-site trades.
constexpr wchar_t kNotFinished[] = L"该笔交易未成功，不能进行打印操作。";

// Engine messages are in the narrow code page; this makes them readable in test output and
// comparable with the UTF-8 literals here.
std::string Utf8(const std::string& ansi) { return platform::WideToUtf8(platform::NarrowToWide(ansi)); }
bool Holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

class ReceiptTest : public EngineTest {
 protected:
  void SetUp() override {
    // Runs first because the directory and the settings used below belong to the base fixture.
    EngineTest::SetUp();
    const fs::path settings = world_.dir() / "print_config.xml";
    // The "pdf:" printer name carries the output path, so Pdf() is both where the library prints
    // and where the tests look.
    printing::testing::WriteFile(settings, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><Printer>pdf:" +
                                               Pdf().string() +
                                               "</Printer><InvoiceType>2</InvoiceType><PrintDetail>1</PrintDetail>"
                                               "<Margin Top=\"0\" Left=\"0\"/><PageHeight>1400</PageHeight>"
                                               "<v133_PageHeight>1270</v133_PageHeight></root>");
    Set("PrintConfigFilePath", settings.string());
  }
  fs::path Pdf() const { return world_.dir() / "receipt.pdf"; }

  // A division of two items on the QELN route; the service keeps the trade
  // with `state`, or finishes it when `confirm` is set. Returns its number.
  std::wstring Sale(TradeBase& e, int state, bool confirm) {
    e.ClearQelnTrade(e.qelnRequest);
    e.ClearQelnTrade(e.qelnResult);
    // Emptied separately so that a second Sale on the same engine carries over neither the number
    // nor the date of the first.
    e.qelnRequest.tradeno.clear();
    e.qelnRequest.tradedate.clear();
    e.qelnRequest.text3 = L"1";
    e.qelnRequest.personcountpay = 10;
    e.qelnRequest.feeall = 28.0864;
    e.qelnRequest.tradestate = state;
    e.qelnRequest._cpp_operator = receipt_data::testing::W("收费员甲");
    e.qelnRequest.feeitems = receipt_data::testing::LocalTrade().feeitems;
    e.DivideQeln(1);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void.
    EXPECT_EQ(e.resultState, 2) << Utf8(e.resultMessage);
    const std::wstring tradeno = e.qelnResult.tradeno;
    if (confirm) {
      double balance = 0;
      LCYBQELN::DigitalSign sign;
      LCYBQELN::StatInfoSeq list;
      // Commits through the client directly, so the sale is finished on the service without
      // running the engine's own trade step.
      EXPECT_EQ(e.qelnClient->CommitTrade(tradeno, L"", L"", L"", balance, sign, list, "0"), 0);
    }
    return tradeno;
  }

  // Sets what the HIS would supply for a receipt. For a local sale receiptHisTradeNo takes the
  // trade number of the service, for an off-site one the HIS's own number.
  void AskFor(TradeBase& e, const std::wstring& tradeno, const std::string& invoiceNo = "INV-7788") {
    e.receiptHisTradeNo = WStringToString(tradeno);
    e.receiptInvoiceNo = invoiceNo;
    e.receiptBusinessInfo = "BIZ-1";
    e.receiptHospType = "1";
    // A marker that is neither "0" nor "1", so a test can tell whether the call got as far as
    // setting the flag.
    e.detailReprintFlag = "unset";
  }
};

TEST_F(ReceiptTest, FinishedSalePrintsWithTheInvoiceNumberOfTheHis) {
  TradeBase& e = PersonRead(1);
  const std::wstring tradeno = Sale(e, 0, true);
  AskFor(e, tradeno);
  e.TuvakReceipt_Drugstore("1.00.0100");
  ASSERT_EQ(e.resultState, 2) << Utf8(e.resultMessage);
  EXPECT_EQ(e.resultMessage, "");
  EXPECT_EQ(e.detailReprintFlag, "0");  // both items went onto the receipt
  // The invoice number reaches the receipt through the trade's feeno field.
  EXPECT_EQ(e.qelnReceiptTrade.feeno, L"INV-7788");

  const std::string text = PdfText(Pdf());
  for (const char* part : {"张三", "阿莫西林胶囊", "血常规", "收费员甲", "INV-7788"})
    EXPECT_TRUE(Holds(text, part)) << part << "\n" << text;

  // The trade was asked for by its number at this pharmacy.
  auto records = server_->recorder().Records();
  // Finds the first GetTrade request; its recorded arguments are UTF-8, hence the conversion
  // below.
  auto it = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.operation == "GetTrade"; });
  ASSERT_NE(it, records.end());
  EXPECT_EQ(it->arguments.at("tradeno"), platform::WideToUtf8(tradeno));
  EXPECT_EQ(it->arguments.at("drugstoreId"), "12345678901");
}

// Neither sale is committed. Status 2 is refused here although the same number marks a confirmed
// trade off-site.
TEST_F(ReceiptTest, TradesNotFinishedOnTheServiceAreRefused) {
  struct Case {
    const char* name;
    int state;
  } cases[] = {{"divided only", 0}, {"status 2", 2}};
  TradeBase& e = PersonRead(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AskFor(e, Sale(e, c.state, false));
    e.TuvakReceipt_Drugstore("1.00.0100");
    EXPECT_EQ(e.resultState, 1);
    EXPECT_EQ(e.resultMessage, WStringToString(kNotFinished));
    // The marker survives, so the refusal came before the printing step.
    EXPECT_EQ(e.detailReprintFlag, "unset");
    EXPECT_FALSE(fs::exists(Pdf()));
  }
}

TEST_F(ReceiptTest, BeforeOpenNoServiceIsAsked) {
  TradeBase& e = Engine();
  // Set by hand so that the zero expected below shows the refusal clearing it.
  e.personRead = 1;
  AskFor(e, L"QE1");
  e.TuvakReceipt_Drugstore("1.00.0100");
  EXPECT_EQ(e.resultState, 4);
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_EQ(e.messages[0].code, 5007);
  EXPECT_EQ(e.messages[0].level, 2);
  EXPECT_EQ(e.messages[0].text, kOpenFirst);
  EXPECT_EQ(e.personRead, 0);
  EXPECT_EQ(Calls("GetTrade"), 0);
}

TEST_F(ReceiptTest, FetchFailureAnswersTheServiceMessages) {
  TradeBase& e = PersonRead(1);
  const std::wstring tradeno = Sale(e, 0, true);
  e.messages.clear();
  // Planted after the sale, so a count of one below can only be the service's own refusal.
  AddError(1, L"stale", e.messages);
  server_->scenario().Set("QELNDivide.GetTrade", Rule::Refuse(3));
  AskFor(e, tradeno);
  e.TuvakReceipt_Drugstore("1.00.0100");
  EXPECT_EQ(e.resultState, 4);
  ASSERT_EQ(e.messages.size(), 1u);  // the stale entry is gone
  EXPECT_EQ(e.messages[0].text, L"替身服务拒绝了 GetTrade");
  EXPECT_FALSE(fs::exists(Pdf()));
}

TEST_F(ReceiptTest, PrinterFailureLeavesTheTradeAndReportsTheLibrarysText) {
  TradeBase& e = PersonRead(1);
  const std::wstring tradeno = Sale(e, 0, true);
  // Changed only after the sale is finished: the trade is fetched normally and it is the printing
  // that fails, giving state 5 instead of the 4 of a failed fetch.
  Set("PrintConfigFilePath", (world_.dir() / "missing.xml").string());
  AskFor(e, tradeno);
  e.TuvakReceipt_Drugstore("1.00.0100");
  EXPECT_EQ(e.resultState, 5);
  EXPECT_TRUE(Holds(Utf8(e.resultMessage), "解析打印配置XML文件时发生意外错误")) << Utf8(e.resultMessage);
  // The flag is "1" after a failed print, against "0" when all items were printed.
  EXPECT_EQ(e.detailReprintFlag, "1");
}

// Off-site trades: the service keeps a confirmed one with state 2 and a
// divided one with state 1.
TEST_F(ReceiptTest, OffSiteReceiptOfAConfirmedTradeOnly) {
  struct Case {
    const char* name;
    bool confirmed;
    int state;
  } cases[] = {{"confirmed", true, 2}, {"divided only", false, 1}};
  TradeBase& e = Engine();  // needs no Open: it works from the HIS's number alone
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the PDF of the confirmed case; otherwise the check that the divided trade printed
    // nothing would find the old file.
    fs::remove(Pdf());
    LCYBDSNation::Trade sale = receipt_data::testing::NationTrade();
    // Separate HIS numbers keep the two trades apart on the service.
    sale.fundpayinfo.Histradeno = c.confirmed ? L"HIS-0002" : L"HIS-0001";
    LCYBDSNation::Trade answer;
    LCYBDSNation::StatInfoSeq list;
    ASSERT_EQ(c.confirmed ? e.nationClient->TradeNation(sale, answer, list)
                          : e.nationClient->DivideNation(sale, answer, list),
              0);
    AskFor(e, sale.fundpayinfo.Histradeno, "INV-N1");
    e.receiptFeeCode = "F1";
    e.receiptOutpatientNo = "MZ1";
    e.TuvakReceiptNation("1.00.0100");
    // The expected value is the engine's result, 2 for printed and 1 for refused, not the state of
    // the trade itself.
    EXPECT_EQ(e.resultState, c.state) << Utf8(e.resultMessage);
    if (!c.confirmed) {
      EXPECT_EQ(e.resultMessage, WStringToString(kNotFinished));
      EXPECT_FALSE(fs::exists(Pdf()));
      continue;
    }
    EXPECT_EQ(e.detailReprintFlag, "0");
    const std::string text = PdfText(Pdf());
    for (const char* part : {"王五", "布洛芬缓释胶囊", "诊查费", "INV-N1"})
      EXPECT_TRUE(Holds(text, part)) << part << "\n" << text;
  }
}

// The printing library prints nothing (-99) for a retired receipt form: the
// operator is told why after the library's own text.
TEST_F(ReceiptTest, OffSiteReceiptNotPrintedSaysWhy) {
  // Both results give state 5. Only -99 adds the explanation to the library's text; -1 leaves that
  // text alone.
  struct Case {
    const char* name;
    int printed;
    const wchar_t* message;
  } cases[] = {{"nothing printed", -99,
                L"不打印根据相关规定，门诊费用医保结算将不再打印2013年以前版本的结算票据！"},
               {"failed", -1, L"不打印"}};
  TradeBase& e = Engine();
  LCYBDSNation::Trade sale = receipt_data::testing::NationTrade();
  sale.fundpayinfo.Histradeno = L"HIS-0004";
  LCYBDSNation::Trade answer;
  LCYBDSNation::StatInfoSeq list;
  // One finished trade serves both cases, since only the printing step differs.
  ASSERT_EQ(e.nationClient->TradeNation(sale, answer, list), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string invoiceSeen;
    // Takes the place of the printing call. It captures locals of this loop turn by reference, so
    // it must not be called after the turn ends; each turn installs a new one.
    e.printNationReceipt = [&](LCYBDSNation::Trade trade, const receipt_data::NationReceiptTexts&,
                               std::string& message, std::string& flag) {
      // The trade passed to the printer must already carry the invoice number from AskFor.
      invoiceSeen = WStringToString(trade.feeno);
      message = WStringToString(L"不打印");
      flag = "1";
      return c.printed;
    };
    AskFor(e, L"HIS-0004", "INV-N2");
    // Emptied so that no text from the previous case is left in the message.
    e.resultMessage.clear();
    e.TuvakReceiptNation("1.00.0100");
    EXPECT_EQ(e.resultState, 5);
    EXPECT_EQ(e.resultMessage, WStringToString(c.message));
    EXPECT_EQ(invoiceSeen, "INV-N2");
  }
}

TEST_F(ReceiptTest, OffSiteFetchFailureAnswersTheList) {
  TradeBase& e = Engine();
  // No trade is created, as the service refuses the fetch whatever the number.
  server_->scenario().Set("NationDivide.GetTradeNation", Rule::Refuse(2));
  AskFor(e, L"HIS-0003");
  e.TuvakReceiptNation("1.00.0100");
  EXPECT_EQ(e.resultState, 4);
  EXPECT_FALSE(e.nationMessages.empty());
  // The fetch failed before anything was printed, so the marker is still there.
  EXPECT_EQ(e.detailReprintFlag, "unset");
}

}  // namespace
