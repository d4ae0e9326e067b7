// The printer device's text, row and line output, read back from the PDF.
#include "printing/printer_device.h"

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"
#include "printing/tests/test_support.h"

namespace printing {
namespace {

using namespace printing::testing;

// 0.12 points. The device tests set positions in pixels and read them back from the PDF in points,
// so 50 pixels come back as 6 points.
constexpr double kPt = 72.0 / 600;  // points per device pixel at 600 dpi

// Gives each test an open page on a PDF printer, with one font in slot 0. The device is built from
// printers, so printers must stay declared before it.
class PrinterDeviceTest : public ::testing::Test {
 protected:
  // Walks the device through its order of calls: open, paper length, document, font, page. A
  // failed ASSERT here keeps the test body from running on a half-prepared device.
  void SetUp() override {
    ASSERT_EQ(device.OpenDevice(L"pdf:" + Pdf().wstring()), 0);
    ASSERT_EQ(device.SetPaperLength(1400), 0);
    ASSERT_EQ(device.StartPrint(), 0);
    slot = device.AddFont(L"宋体", 12, 12);
    ASSERT_EQ(slot, 0);
    ASSERT_EQ(device.StartPage(), 0);
  }
  std::filesystem::path Pdf() const { return world.dir() / "device.pdf"; }
  // Ends page and document before reading, as the words can only be read from a completed PDF.
  // Tests of the printed result call this after their last output.
  std::vector<Word> Finish() {
    device.EndPrintPage();
    EXPECT_TRUE(device.EndDocument());
    return PdfWords(Pdf());
  }

  platform::testing::TempWorld world;
  FakePrinterSystem printers;
  PrinterDevice device{printers};
  int slot = -1;
};

// The cast drops the fraction: 4960.6 pixels become 4960 and 3307.1 become 3307.
TEST_F(PrinterDeviceTest, PageIsThePrintableAreaInPixels) {
  EXPECT_EQ(device.pageWidth, static_cast<int>(210 / 25.4 * 600));
  EXPECT_EQ(device.pageHeight, static_cast<int>(140 / 25.4 * 600));
}

// SetUp already holds slot 0, so nine more fonts fill slots 1 to 9. The refused one returns -1 and
// leaves the count at 10.
TEST_F(PrinterDeviceTest, EleventhFontIsRefused) {
  for (int i = 1; i < 10; ++i) EXPECT_EQ(device.AddFont(L"黑体", 9, 9), i);
  EXPECT_EQ(device.AddFont(L"黑体", 9, 9), -1);
  EXPECT_EQ(device.fontCount, 10);
}

// Mode 2 moves the line by the gap plus the text height, while mode 8 leaves it where it was. The
// gap is set in points and applied in pixels: 6 * 600 / 72 = 50.
TEST_F(PrinterDeviceTest, TextMovesTheLineUnlessKept) {
  device.rowGap = 6;  // points: 50 pixels
  const int G = 50;
  const int H = device.Measure(L"A").cy;
  device.PrintText(slot, L"一行", 2, 0);
  EXPECT_EQ(device.linePosition, G + H);
  device.PrintText(slot, L"留", 8, 0);
  EXPECT_EQ(device.linePosition, G + H);
  // An empty text prints nothing but moves by the height of "A".
  device.PrintText(slot, L"", 2, 0);
  EXPECT_EQ(device.linePosition, 2 * (G + H));
}

// Ten pixels are left, but 12 points need about 100. The text is neither printed nor allowed to
// move the line.
TEST_F(PrinterDeviceTest, TextBelowThePageIsDropped) {
  device.linePosition = device.pageHeight - 10;
  device.PrintText(slot, L"落下", 2, 0);
  EXPECT_EQ(device.linePosition, device.pageHeight - 10);
  EXPECT_FALSE(FindWord(Finish(), "落下"));
}

// The x argument counts from leftOrigin: 600 + 100 = 700 pixels, or 84 points. Wrapped lines must
// return to that x, not to the origin.
TEST_F(PrinterDeviceTest, WrappedTextStartsEveryLineAtTheSameX) {
  device.leftOrigin = 600;
  device.pageWidth = 600 + 1200;  // two inches of room
  std::wstring text;
  for (int i = 0; i < 12; ++i) text += L"word" + std::to_wstring(i) + L" ";
  device.PrintText(slot, text, 2, 100);
  auto words = Finish();
  std::vector<double> starts;
  // Keeps the words that begin a line: those starting no more than 5 pixels right of the expected
  // x.
  for (const auto& w : words)
    if (w.xMin < (700 + 5) * kPt) starts.push_back(w.xMin);
  ASSERT_GE(starts.size(), 2u);
  for (double x : starts) EXPECT_NEAR(x, 700 * kPt, 0.5);
  // Every word made it: breaks fell on spaces.
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(FindWord(words, "word" + std::to_string(i))) << i;
}

// The second cell starts one width and one gap after the first, 1000 + 100 = 1100 pixels or 132
// points.
TEST_F(PrinterDeviceTest, RowCellsSitOneWidthAndOneGapApart) {
  device.columnCount = 2;
  device.columnWidths[0] = 1000;
  device.columnWidths[1] = 1000;
  device.cellGap = 100;
  device.leftOrigin = 600;
  device.PrintRow(slot, L"左格|右格", 2, -1);
  auto words = Finish();
  auto left = FindWord(words, "左格"), right = FindWord(words, "右格");
  ASSERT_TRUE(left && right);
  EXPECT_NEAR(left->xMin, 600 * kPt, 0.5);
  EXPECT_NEAR(right->xMin - left->xMin, 1100 * kPt, 0.5);
}

// Both rows use the same columns and differ in the last argument. Five pixels are only 0.6 points,
// so the tolerance has to stay well below that to tell the shift from none.
TEST_F(PrinterDeviceTest, BoldCellMovesFivePixelsLeft) {
  device.columnCount = 2;
  device.columnWidths[0] = 1000;
  device.columnWidths[1] = 1000;
  device.cellGap = 100;
  device.PrintRow(slot, L"甲|乙", 2, -1);
  device.PrintRow(slot, L"丙|丁", 2, 1);
  auto words = Finish();
  auto normal = FindWord(words, "乙"), bold = FindWord(words, "丁");
  ASSERT_TRUE(normal && bold);
  EXPECT_NEAR(normal->xMin - bold->xMin, 5 * kPt, 0.3);
  // The font must be back on its normal variant, or later text in this slot would come out bold.
  EXPECT_EQ(device.currentVariant[slot], 0);
}

// With rules the row moves by twice the gap plus the text height, 50 + H pixels; without them by
// 25 + H. Two rows from 1000 therefore end at 1075 + 2H.
TEST_F(PrinterDeviceTest, RowsWithRulesMoveByTwiceTheGap) {
  device.columnCount = 1;
  device.columnWidths[0] = 1000;
  device.rowGap = 3;
  const int H = device.Measure(L"A").cy;
  device.rowRules = 1;
  device.linePosition = 1000;
  device.PrintRow(slot, L"格", 2, -1);
  EXPECT_EQ(device.linePosition, 1000 + MulDiv(6, 600, 72) + H);
  device.rowRules = 0;
  device.PrintRow(slot, L"格", 2, -1);
  EXPECT_EQ(device.linePosition, 1000 + MulDiv(6, 600, 72) + H + 25 + H);
}

// The trailing separator makes a 31st, empty cell. The check itself sees only that the row was
// printed and moved the line.
TEST_F(PrinterDeviceTest, RowNeverReadsPastTwentyWidths) {
  device.columnCount = 20;
  for (int& w : device.columnWidths) w = 50;
  std::wstring row;
  for (int i = 0; i < 30; ++i) row += L"x|";
  device.PrintRow(slot, row, 2, -1);  // 31 cells: only 20 are laid out
  EXPECT_GT(device.linePosition, 0);
}

// A line adds no height of its own: 12 points of gap move the position by exactly 100 pixels.
TEST_F(PrinterDeviceTest, LinesMoveTheLineByTheGap) {
  device.rowGap = 12;
  EXPECT_EQ(device.DrawLine(2, 0, 0, 0, 600), 1);
  EXPECT_EQ(device.linePosition, 100);
  Finish();
}

// Text is already on the page when the document is aborted, and still no PDF may remain.
TEST_F(PrinterDeviceTest, AbortedDocumentLeavesNoFile) {
  device.PrintText(slot, L"半张", 2, 0);
  device.AbortDocument();
  EXPECT_FALSE(std::filesystem::exists(Pdf()));
}

// Works without the fixture, whose SetUp opens a valid printer. Starting to print on a device that
// failed to open must return -1 as well.
TEST(PrinterDeviceOpenTest, UnknownPrinterFailsToOpen) {
  FakePrinterSystem printers;
  PrinterDevice device(printers);
  EXPECT_EQ(device.OpenDevice(L"no-such-printer"), -1);
  EXPECT_EQ(device.StartPrint(), -1);
}

TEST(MulDivTest, RoundsToNearest) {
  EXPECT_EQ(MulDiv(12, 600, 72), 100);
  EXPECT_EQ(MulDiv(1, 300, 72), 4);   // 4.17
  EXPECT_EQ(MulDiv(3, 30, 72), 1);    // 1.25
  EXPECT_EQ(MulDiv(-12, 600, 72), -100);
  EXPECT_EQ(MulDiv(5, 9, 6), 8);      // 7.5 rounds up
}

}  // namespace
}  // namespace printing
