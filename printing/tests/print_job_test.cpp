// The print job end to end on a PDF printer: page size, positions, fonts,
// margins, the failure texts of the run and the aborted document.
#include "printing/print_job.h"

#include <gtest/gtest.h>

#include "printing/tests/test_support.h"

namespace printing {
namespace {

using namespace printing::testing;

// The data shared by the tests here. PayerName is plain text, AmountNum a number that can be
// written in words, and Endless a value that reads as a number but is infinite, which the
// InfiniteAmount case needs. Changing PayerName or AmountNum breaks the searches for 张三 and for
// the amount in words.
const std::string kData =
    "<root><OutTextList><OutText Name=\"PayerName\">张三</OutText>"
    "<OutText Name=\"AmountNum\">1234.50</OutText><OutText Name=\"Endless\">inf</OutText></OutTextList></root>";

// Layout positions count 600 units to the inch, whatever the printer's resolution, while
// PageHeight counts tenths of a millimetre: 1400 is 140 mm, or about 396.9 points. The width is
// expected to be 210 mm, about 595.3 points.
TEST_F(PrintJobTest, TextLandsWhereTheLayoutSaysOnThePaperTheSettingsGive) {
  const std::string layoutXml =
      LayoutXml("<OutTextDesc><OutText Name=\"PayerName\" FontIndex=\"F1\" Top=\"600\" Left=\"600\"/></OutTextDesc>");
  // Run returns the failure text, so an empty string means the job succeeded. ASSERT stops here on
  // a failure, because the checks below need a finished PDF.
  ASSERT_EQ(Run(layoutXml, Settings("<PageHeight>1400</PageHeight>"), kData), "");
  auto size = PdfPageSize(Pdf());
  EXPECT_NEAR(size.first, 210 / 25.4 * 72, 0.5);
  EXPECT_NEAR(size.second, 140 / 25.4 * 72, 0.5);
  auto words = PdfWords(Pdf());
  auto w = FindWord(words, "张三");
  ASSERT_TRUE(w) << ReadFile(Pdf().string() + ".html");
  // One inch from the left and from the top: 72 points.
  EXPECT_NEAR(w->xMin, 72, 1.0);
  EXPECT_NEAR(w->yMin, 72, 1.0);
  // 12 points high, give or take the font's line spacing.
  EXPECT_NEAR(w->yMax - w->yMin, 12 * 1.2, 4.0);
}

// At 300 dpi a layout unit is half a pixel. Margin and position add up to 900 units on both axes,
// which is 450 pixels or 108 points. The margins differ (300 and 600), so swapping them would give
// 1200 and 600 units and fail the test.
TEST_F(PrintJobTest, MarginsAndResolutionMoveTheText) {
  printers.dpiX = printers.dpiY = 300;
  const std::string layoutXml =
      LayoutXml("<OutTextDesc><OutText Name=\"PayerName\" FontIndex=\"F1\" Top=\"600\" Left=\"300\"/></OutTextDesc>");
  ASSERT_EQ(Run(layoutXml, Settings("<Margin Top=\"300\" Left=\"600\"/>"), kData), "");
  auto w = FindWord(PdfWords(Pdf()), "张三");
  ASSERT_TRUE(w);
  EXPECT_NEAR(w->xMin, 72 * 1.5, 1.0);  // 600 + 300 layout units
  EXPECT_NEAR(w->yMin, 72 * 1.5, 1.0);  // 300 + 600
}

// The top offset is in device pixels and the margin in layout units, so the offset has to be
// converted before it is subtracted: 50 pixels at 300 dpi are a sixth of an inch, which is 100
// units.
TEST_F(PrintJobTest, UnprintableTopAreaIsTakenOffTheTopMargin) {
  printers.dpiX = printers.dpiY = 300;
  printers.topOffset = 50;  // 100 layout units
  const std::string layoutXml =
      LayoutXml("<OutTextDesc><OutText Name=\"PayerName\" FontIndex=\"F1\" Top=\"0\" Left=\"0\"/></OutTextDesc>");
  // 150 - 100 = 50 layout units below the printable top, which is itself
  // 50 pixels (12 points) down the paper.
  ASSERT_EQ(Run(layoutXml, Settings("<Margin Top=\"150\" Left=\"0\"/>"), kData), "");
  auto w = FindWord(PdfWords(Pdf()), "张三");
  ASSERT_TRUE(w);
  // 50 pixels of offset are 12 points and the remaining 50 layout units are 6, so the text starts
  // 18 points down the paper, just where a margin of 150 units puts it.
  EXPECT_NEAR(w->yMin, 12 + 6, 1.0);
  // A top margin smaller than the offset becomes 0.
  ASSERT_EQ(Run(layoutXml, Settings("<Margin Top=\"80\" Left=\"0\"/>"), kData), "");
  w = FindWord(PdfWords(Pdf()), "张三");
  ASSERT_TRUE(w);
  // 80 - 100 would be -20 units. Held at 0, the text starts at the printable top, 12 points down,
  // and not above it.
  EXPECT_NEAR(w->yMin, 12, 1.0);
}

// Two of the four texts name data that does not exist, one by Name and one by ConvertNumFrom.
// Neither may fail the run, and the texts around them must still print.
TEST_F(PrintJobTest, AmountInWordsDefaultValueAndMissingTexts) {
  const std::string layoutXml = LayoutXml(
      "<OutTextDesc>"
      "<OutText Name=\"Nobody\" FontIndex=\"F1\" Top=\"100\" Left=\"100\"/>"
      "<OutText ConvertNumFrom=\"AmountNum\" FontIndex=\"F1\" Top=\"300\" Left=\"100\"/>"
      "<OutText Name=\"PayerName\" DefaultValue=\"固定文字\" FontIndex=\"F2\" Top=\"600\" Left=\"100\"/>"
      "<OutText ConvertNumFrom=\"NoSuchAmount\" FontIndex=\"F1\" Top=\"900\" Left=\"100\"/>"
      "</OutTextDesc>");
  ASSERT_EQ(Run(layoutXml, Settings(), kData), "");
  std::string text = PdfText(Pdf());
  EXPECT_NE(text.find("壹仟贰佰叁拾肆元伍角整"), std::string::npos) << text;
  EXPECT_NE(text.find("固定文字"), std::string::npos);
  // The third text has both a Name with data and a DefaultValue, and the DefaultValue wins: 张三
  // must not appear although PayerName holds it.
  EXPECT_EQ(text.find("张三"), std::string::npos);
}

// With Format 1 the text is centred between Left and Left + ColumnWidth. The column runs from 600
// to 1200 units, 72 to 144 points, so its middle is at 108.
TEST_F(PrintJobTest, CentredTextSitsInTheMiddleOfItsColumn) {
  const std::string layoutXml = LayoutXml(
      "<OutTextDesc><OutText Name=\"PayerName\" FontIndex=\"F1\" Top=\"600\" Left=\"600\" Format=\"1\" "
      "ColumnWidth=\"600\"/></OutTextDesc>");
  ASSERT_EQ(Run(layoutXml, Settings(), kData), "");
  auto w = FindWord(PdfWords(Pdf()), "张三");
  ASSERT_TRUE(w);
  EXPECT_NEAR((w->xMin + w->xMax) / 2, 72 + 36, 1.5);
}

// One way for a run to fail. settingsExtra is added to otherwise good settings. An empty
// layoutItems stands for a layout with one valid text, and the word "nofonts" for a layout without
// any font description. message is compared whole, including its \r\n.
struct FailureCase {
  const char* name;
  std::string settingsExtra;
  std::string layoutItems;
  const char* message;
};

// Lets GoogleTest show the case's name in its output instead of the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PrintJobFailureTest : public PrintJobTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PrintJobFailureTest, FailsWithItsTextAndLeavesNoFile) {
  const auto& c = GetParam();
  std::string layoutXml = c.layoutItems == "nofonts"
                              ? "<root><OutTextDesc/></root>"
                              : LayoutXml(c.layoutItems.empty()
                                              ? "<OutTextDesc><OutText Name=\"PayerName\" FontIndex=\"F1\"/></OutTextDesc>"
                                              : c.layoutItems);
  EXPECT_EQ(Run(layoutXml, Settings(c.settingsExtra), kData), c.message);
  // Neither the finished PDF nor its .part file may remain, whether the run fails on its settings
  // or later, while printing texts or lines.
  EXPECT_FALSE(std::filesystem::exists(Pdf()));
  EXPECT_FALSE(std::filesystem::exists(Pdf().string() + ".part"));
}

// The page heights fail in two ways: 99 and 9500 are read but lie outside the limits, while 40000
// does not fit a 16-bit short (at most 32767) and is reported as a bad element value. The amounts
// split likewise: "inf" is read as a number and then refused, 张三 is not a number at all. The names
// become part of the test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, PrintJobFailureTest,
    ::testing::Values(
        FailureCase{"MarginTop3001", "<Margin Top=\"3001\" Left=\"0\"/>", "", "在打印设置文件中页面余白（Margin）设置不正确"},
        FailureCase{"MarginLeftNegative", "<Margin Top=\"0\" Left=\"-1\"/>", "", "在打印设置文件中页面余白（Margin）设置不正确"},
        FailureCase{"PageHeight9500", "<PageHeight>9500</PageHeight>", "",
                    "设置打印纸张规格时发生意外错误:\r\n在打印设置文件中页面高度设置不正确"},
        FailureCase{"PageHeight99", "<PageHeight>99</PageHeight>", "",
                    "设置打印纸张规格时发生意外错误:\r\n在打印设置文件中页面高度设置不正确"},
        FailureCase{"PageHeightNotShort", "<PageHeight>40000</PageHeight>", "",
                    "设置打印纸张规格时发生意外错误:\r\nPageHeight元素的文本值不正确。"},
        FailureCase{"NoFonts", "", "nofonts", "打印设置文件内缺少字体设置"},
        FailureCase{"UnknownFont", "",
                    "<OutTextDesc><OutText Name=\"PayerName\" FontIndex=\"F9\"/></OutTextDesc>",
                    "打印文本数据时发生意外错误:\r\n选择的字体不存在。"},
        FailureCase{"BadLineAttribute", "", "<OutLineDesc><OutLine x1=\"a\"/></OutLineDesc>",
                    "打印线段时发生意外错误:\r\nOutLine元素的x1属性值不正确。"},
        FailureCase{"InfiniteAmount", "",
                    "<OutTextDesc><OutText ConvertNumFrom=\"Endless\" FontIndex=\"F1\"/></OutTextDesc>",
                    "打印文本数据时发生意外错误:\r\n金额不是有效的数值。"},
        FailureCase{"BadAmount", "",
                    "<OutTextDesc><OutText ConvertNumFrom=\"PayerName\" FontIndex=\"F1\"/></OutTextDesc>",
                    "打印文本数据时发生意外错误:\r\nOutText元素的文本值不正确。"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both ends of the range are accepted: 9000 gives 900 mm and 100 gives 10 mm. The failure cases
// PageHeight99 and PageHeight9500 cover the outside. For invoice version 2, the last argument of
// the second run, the height comes from v133_PageHeight.
TEST_F(PrintJobTest, PageHeightLimitsAreInclusive) {
  const std::string layoutXml = LayoutXml("");
  EXPECT_EQ(Run(layoutXml, Settings("<PageHeight>9000</PageHeight>"), kData), "");
  EXPECT_NEAR(PdfPageSize(Pdf()).second, 900 / 25.4 * 72, 0.5);
  EXPECT_EQ(Run(layoutXml, Settings("<v133_PageHeight>100</v133_PageHeight>"), kData, 2), "");
  EXPECT_NEAR(PdfPageSize(Pdf()).second, 10 / 25.4 * 72, 0.5);
}

// Without a height in the settings, version 1 gets 140 mm and version 2 gets 127 mm.
TEST_F(PrintJobTest, DefaultPageHeightsFollowTheInvoiceVersion) {
  const std::string layoutXml = LayoutXml("");
  EXPECT_EQ(Run(layoutXml, Settings(), kData, 1), "");
  EXPECT_NEAR(PdfPageSize(Pdf()).second, 140 / 25.4 * 72, 0.5);
  EXPECT_EQ(Run(layoutXml, Settings(), kData, 2), "");
  EXPECT_NEAR(PdfPageSize(Pdf()).second, 127 / 25.4 * 72, 0.5);
}

// The layout has a font but no texts, lines or tables. The run still succeeds and yields a PDF of
// one page, with no details counted.
TEST_F(PrintJobTest, EmptyLayoutStillEndsThePage) {
  EXPECT_EQ(Run("<root><FontDesc><Font FontIndex=\"a\" Name=\"宋体\" Size=\"9\"/></FontDesc></root>", Settings(), kData),
            "");
  EXPECT_EQ(PdfPages(Pdf()), 1);
  EXPECT_EQ(job->DetailsPrinted, 0);
}

// Each run spoils one of the three documents and keeps the other two good, so the text shows which
// document was refused.
TEST_F(PrintJobTest, MissingRootsFailBind) {
  const std::string good = LayoutXml("");
  EXPECT_EQ(Run(good, Settings(), "<data/>"), "在打印数据xml中未找到root元素，请检查xml格式是否正确");
  EXPECT_EQ(Run("<layout/>", Settings(), kData), "在打印格式文件中未找到root元素，请检查xml文件格式是否正确");
  EXPECT_EQ(Run(good, "<settings><PrintDetail>1</PrintDetail></settings>", kData),
            "在打印设置文件中未找到root元素，请检查xml文件格式是否正确");
}

TEST_F(PrintJobTest, PrinterSetupFailures) {
  const std::string good = LayoutXml("");
  EXPECT_EQ(Run(good, SettingsXml(PdfPrinter()), kData), "在打印设置文件中未设置打印明细标志(PrintDetail)");
  // No printer in the settings and no default printer.
  EXPECT_EQ(Run(good, SettingsXml("<PrintDetail>1</PrintDetail>"), kData),
            "取得打印机信息失败，请检查是否正确连接了打印设备");
  // The default printer is used when the settings name none.
  printers.defaultPrinter = "pdf:" + Pdf().string();
  // An empty Printer element counts as no name, so the default printer set above is taken.
  EXPECT_EQ(Run(good, SettingsXml("<Printer></Printer><PrintDetail>1</PrintDetail>"), kData), "");
  EXPECT_TRUE(std::filesystem::exists(Pdf()));
  // A name that matches no printer is noticed when the print quality is asked for, hence this text
  // and not the one for a missing printer.
  EXPECT_EQ(Run(good, SettingsXml("<Printer>no-such-queue</Printer><PrintDetail>1</PrintDetail>"), kData),
            "取打印机的打印质量失败，请检查打印机名设置是否正确");
}

// The fake printer system returns each code from its paper length step, and the job must turn it
// into the matching text. Code -1 alone adds a hint about the user's rights on the printer.
TEST_F(PrintJobTest, PaperLengthAndOpenFailures) {
  const std::string layoutXml = LayoutXml("");
  const std::pair<int, const char*> codes[] = {
      {-1, "设置打印纸张规格时发生意外错误:\r\n取得打印机信息时发生意外错误1.\r\n请确认运行应用程序的用户对打印机是否有管理权限."},
      {-2, "设置打印纸张规格时发生意外错误:\r\n取得打印机信息时发生意外错误2"},
      {-7, "设置打印纸张规格时发生意外错误:\r\n取得打印机信息时发生意外错误7"},
      {-8, "设置打印纸张规格时发生意外错误:\r\n设置打印机信息时发生意外错误8"}};
  for (auto [code, text] : codes) {
    printers.paperLengthCode = code;
    EXPECT_EQ(Run(layoutXml, Settings(), kData), text);
  }
  // Back to success, so that the last run can fail only on opening the printer.
  printers.paperLengthCode = 0;
  printers.openFails = true;
  EXPECT_EQ(Run(layoutXml, Settings(), kData), "初始化打印机失败，请检查打印机名设置是否正确");
}

// The marked line lies three inches down and the dotted one five inches across, so the bottom of
// the ink tells whether the first was drawn and the right edge whether the second was. InkBox is
// asked for 72 dots per inch, which makes its numbers points.
TEST_F(PrintJobTest, LinesMarkedForDetailsFollowPrintDetail) {
  // A text at one inch, and a marked line two inches further down.
  const std::string layoutXml = LayoutXml(
      "<OutTextDesc><OutText DefaultValue=\"X\" FontIndex=\"F1\" Top=\"600\" Left=\"600\"/></OutTextDesc>"
      "<OutLineDesc><OutLine x1=\"600\" y1=\"1800\" x2=\"1800\" y2=\"1800\" HideByDetailCount=\"1\"/>"
      "<OutLine x1=\"3000\" y1=\"600\" x2=\"3000\" y2=\"1200\" Mode=\"2\"/></OutLineDesc>");
  ASSERT_EQ(Run(layoutXml, Settings(), kData), "");
  auto shown = InkBox(Pdf(), 72);
  ASSERT_TRUE(shown);
  EXPECT_NEAR(shown->bottom, 72 * 3, 2);   // the marked line
  EXPECT_NEAR(shown->right, 72 * 5, 2);    // the dotted line, always drawn
  // The same layout with PrintDetail 0: the line with HideByDetailCount goes, and the lowest ink
  // is now the end of the dotted line at y2 = 1200.
  ASSERT_EQ(Run(layoutXml, SettingsXml(PdfPrinter() + "<PrintDetail>0</PrintDetail>"), kData), "");
  auto hidden = InkBox(Pdf(), 72);
  ASSERT_TRUE(hidden);
  EXPECT_NEAR(hidden->bottom, 72 * 2, 4);  // the dotted line ends near two inches (on a dot or a gap)
  EXPECT_NEAR(hidden->right, 72 * 5, 2);
}

// Too many fonts are no failure in themselves: the run with K10 succeeds although the layout lists
// eleven. Only a text that uses the eleventh fails, as if its key had never been defined.
TEST_F(PrintJobTest, EleventhFontIsNotCreated) {
  std::string fonts = "<FontDesc>";
  for (int i = 1; i <= 11; ++i)
    fonts += "<Font FontIndex=\"K" + std::to_string(i) + "\" Name=\"宋体\" Size=\"9\"/>";
  fonts += "</FontDesc>";
  auto layoutWith = [&](const char* key) {
    return "<root>" + fonts + "<OutTextDesc><OutText DefaultValue=\"x\" FontIndex=\"" + key +
           "\"/></OutTextDesc></root>";
  };
  EXPECT_EQ(Run(layoutWith("K10"), Settings(), kData), "");
  EXPECT_EQ(Run(layoutWith("K11"), Settings(), kData), "打印文本数据时发生意外错误:\r\n选择的字体不存在。");
}

// The width tells which font was used: two characters are about 60 points wide at size 30, but
// only about 18 at size 9.
TEST_F(PrintJobTest, SameFontIndexTwiceNamesTheLaterFont) {
  const std::string layoutXml =
      "<root><FontDesc><Font FontIndex=\"A\" Name=\"宋体\" Size=\"9\"/><Font FontIndex=\"A\" Name=\"宋体\" "
      "Size=\"30\"/></FontDesc><OutTextDesc><OutText DefaultValue=\"大字\" FontIndex=\"A\" Top=\"600\" "
      "Left=\"600\"/></OutTextDesc></root>";
  ASSERT_EQ(Run(layoutXml, Settings(), kData), "");
  auto w = FindWord(PdfWords(Pdf()), "大字");
  ASSERT_TRUE(w);
  EXPECT_GT(w->xMax - w->xMin, 50);  // two characters of 30 points
}

// A failure this late must abort the document, since ending it normally would leave a PDF with
// half a receipt.
TEST_F(PrintJobTest, FailureAfterTheDocumentStartedDropsIt) {
  // The font key fails in the text pass, after the page was started and one
  // text printed.
  const std::string layoutXml = LayoutXml(
      "<OutTextDesc><OutText DefaultValue=\"前\" FontIndex=\"F1\"/><OutText DefaultValue=\"后\" "
      "FontIndex=\"X\"/></OutTextDesc>");
  EXPECT_NE(Run(layoutXml, Settings(), kData), "");
  EXPECT_FALSE(std::filesystem::exists(Pdf()));
}

}  // namespace
}  // namespace printing
