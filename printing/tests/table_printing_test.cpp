// The table pass: value grids, fixed rows, detail rows with their limit tip.
#include <gtest/gtest.h>

#include "printing/tests/test_support.h"

namespace printing {
namespace {

using namespace printing::testing;

// Row i carries the amount i.00, so rows can be told apart by either column. The Money table holds
// zero in three forms, 0.00, empty and 0, beside one real amount, 12.30, for the grid tests.
std::string Details(int count) {
  std::string rows;
  for (int i = 1; i <= count; ++i)
    rows += "<Item Name=\"药品" + std::to_string(i) + "\" Amount=\"" + std::to_string(i) + ".00\"/>";
  return "<root><OutTextList/><OutTableList><OutTable Name=\"Detail\">" + rows +
         "</OutTable><OutTable Name=\"Money\"><Cash>0.00</Cash><Fund></Fund><Self>12.30</Self>"
         "<Total>0</Total></OutTable></OutTableList></root>";
}

// The range text lands among the attributes of DataLocation; an empty one sets no row limits. The
// tip has its own place at 300, above the rows that start at 600, and its own font.
std::string DetailTable(const std::string& range, const std::string& extra = "") {
  return "<OutTable Type=\"3\" Name=\"Detail\" FontIndex=\"F2\" Top=\"600\" Left=\"0\" Distance=\"0\">"
         "<ColumnWidths><ColumnWidth>1200</ColumnWidth><ColumnWidth>600</ColumnWidth></ColumnWidths>"
         "<DataLocation " + range + "><Name Col=\"1\"/><Amount Col=\"2\" FormatRight=\"1\"/></DataLocation>"
         "<RowLimitTip TipText=\"明细另打\" Top=\"300\" Left=\"0\" FontIndex=\"F1\"/>" + extra + "</OutTable>";
}

class TablePrintingTest : public PrintJobTest {
 protected:
  std::string RunTables(const std::string& tables, const std::string& data, const std::string& settingsExtra = "",
                        const std::string& lines = "") {
    // The page height of 9000 leaves room for the longer row lists. It comes after the extra
    // settings in the document.
    return Run(LayoutXml("<OutTableDesc>" + tables + "</OutTableDesc>" + lines), Settings(settingsExtra + "<PageHeight>9000</PageHeight>"),
               data);
  }
  std::string Printed() { return PdfText(Pdf()); }
  // Each call runs the PDF reader again, so tests with many searches fetch the text once through
  // Printed.
  bool Has(const std::string& text) { return Printed().find(text) != std::string::npos; }
};

TEST_F(TablePrintingTest, AllRowsWithoutRangeSetDetailsPrinted) {
  ASSERT_EQ(RunTables(DetailTable(""), Details(3)), "");
  EXPECT_TRUE(Has("药品1") && Has("药品3"));
  EXPECT_FALSE(Has("明细另打"));
  EXPECT_EQ(job->DetailsPrinted, 1);
}

TEST_F(TablePrintingTest, FirstTenOfFifteenThenTheTip) {
  // Rows 11 to 15 lie beyond the range. The first ten are still printed, but the leftover brings
  // the tip and DetailsPrinted 0.
  ASSERT_EQ(RunTables(DetailTable("RowFrom=\"1\" RowTo=\"10\""), Details(15)), "");
  EXPECT_TRUE(Has("药品10"));
  EXPECT_FALSE(Has("药品11"));
  EXPECT_TRUE(Has("明细另打"));
  EXPECT_EQ(job->DetailsPrinted, 0);
}

TEST_F(TablePrintingTest, SecondPageOfFifteenHasNoTip) {
  // The range ends past the last row, so nothing is left over: no tip, and DetailsPrinted is 1
  // although rows 1 to 10 are not on this page.
  ASSERT_EQ(RunTables(DetailTable("RowFrom=\"11\" RowTo=\"20\""), Details(15)), "");
  EXPECT_TRUE(Has("药品11") && Has("药品15"));
  EXPECT_FALSE(Has("药品10 "));
  EXPECT_FALSE(Has("明细另打"));
  EXPECT_EQ(job->DetailsPrinted, 1);
}

TEST_F(TablePrintingTest, TwentyFiveRowsAboveCapacityPrintOnlyTheTip) {
  ASSERT_EQ(RunTables(DetailTable("RowFrom=\"1\" RowTo=\"10\""), Details(25)), "");
  // With 15 rows the first ten were printed; with 25 none may be. The text searched for is also
  // the beginning of items 10 to 19, so its absence rules those out too.
  EXPECT_FALSE(Has("药品1"));
  EXPECT_TRUE(Has("明细另打"));
  EXPECT_EQ(job->DetailsPrinted, 0);
}

TEST_F(TablePrintingTest, MoreRowsThanTheGridHoldsAllPrint) {
  // Without a range the 20 row limit that grid cells have does not hold for details: all 25 rows
  // appear and no limit applies.
  ASSERT_EQ(RunTables(DetailTable(""), Details(25)), "");
  std::string text = Printed();
  for (int i = 1; i <= 25; ++i) EXPECT_NE(text.find("药品" + std::to_string(i)), std::string::npos) << i;
  EXPECT_EQ(job->DetailsPrinted, 1);
}

TEST_F(TablePrintingTest, RightPassAlignsItsColumnRight) {
  ASSERT_EQ(RunTables(DetailTable(""), Details(2)), "");
  auto words = PdfWords(Pdf());
  auto a1 = FindWord(words, "1.00"), a2 = FindWord(words, "2.00");
  ASSERT_TRUE(a1 && a2);
  // Both amounts end at the right edge of the second column.
  EXPECT_NEAR(a1->xMax, a2->xMax, 0.3);
  // The right edge is 1200 + 600 + 40 = 1840 dots; at the fake printer's 600 dpi and 72 points to
  // the inch that makes 220.8 points.
  double cellRight = (1200 + 600 + 40) * 72.0 / 600;  // widths plus one cell gap
  EXPECT_NEAR(a1->xMax, cellRight, 1.5);
}

TEST_F(TablePrintingTest, NoDetailsWantedHidesRowsAndMarkedItems) {
  // One marked row stands before the detail table and one after it, so the test shows whether
  // hiding depends on the order of printing.
  const std::string fixed =
      "<OutTable Type=\"1\" FontIndex=\"F1\" Top=\"0\" HideByDetailCount=\"1\"><ColumnWidths><ColumnWidth>2000"
      "</ColumnWidth></ColumnWidths><DefaultData><Data Value=\"先打的固定行\"/></DefaultData></OutTable>";
  const std::string fixedAfter =
      "<OutTable Type=\"1\" FontIndex=\"F1\" Top=\"3000\" HideByDetailCount=\"1\"><ColumnWidths><ColumnWidth>2000"
      "</ColumnWidth></ColumnWidths><DefaultData><Data Value=\"后打的固定行\"/></DefaultData></OutTable>";
  const std::string lines =
      "<OutLineDesc><OutLine x1=\"0\" y1=\"100\" x2=\"600\" y2=\"100\" HideByDetailCount=\"1\"/></OutLineDesc>";
  // PrintDetail 1 and no tip: everything is printed.
  ASSERT_EQ(RunTables(fixed + DetailTable("") + fixedAfter, Details(2), "", lines), "");
  EXPECT_TRUE(Has("先打的固定行") && Has("后打的固定行") && Has("药品1"));
  // PrintDetail 0: no rows, the tip, the marked fixed rows hidden.
  ASSERT_EQ(Run(LayoutXml("<OutTableDesc>" + fixed + DetailTable("") + fixedAfter + "</OutTableDesc>" + lines),
                SettingsXml(PdfPrinter() + "<PrintDetail>0</PrintDetail>"), Details(2)),
            "");
  EXPECT_FALSE(Has("药品1"));
  EXPECT_TRUE(Has("明细另打"));
  EXPECT_FALSE(Has("先打的固定行"));  // PrintDetail 0 hides it whatever the order
  EXPECT_FALSE(Has("后打的固定行"));
  EXPECT_EQ(job->DetailsPrinted, 0);
}

TEST_F(TablePrintingTest, FixedRowBeforeTheTipIsNotHiddenByIt) {
  const std::string fixed =
      "<OutTable Type=\"1\" FontIndex=\"F1\" Top=\"0\" HideByDetailCount=\"1\"><ColumnWidths><ColumnWidth>2000"
      "</ColumnWidth></ColumnWidths><DefaultData><Data Value=\"固定|两格\"/></DefaultData></OutTable>";
  // Five rows against a range of two bring the tip, but with PrintDetail 1 the marked row comes
  // earlier in the layout and has been printed by then.
  ASSERT_EQ(RunTables(fixed + DetailTable("RowFrom=\"1\" RowTo=\"2\""), Details(5)), "");
  EXPECT_TRUE(Has("固定"));
  EXPECT_TRUE(Has("明细另打"));
}

TEST_F(TablePrintingTest, LastDetailTableDecides) {
  // Each detail table sets DetailsPrinted anew instead of combining it with the one before: a cut
  // table after a full one gives 0, and the reverse order gives 1.
  ASSERT_EQ(RunTables(DetailTable("") + DetailTable("RowFrom=\"1\" RowTo=\"2\""), Details(5)), "");
  EXPECT_EQ(job->DetailsPrinted, 0);
  ASSERT_EQ(RunTables(DetailTable("RowFrom=\"1\" RowTo=\"2\"") + DetailTable(""), Details(5)), "");
  EXPECT_EQ(job->DetailsPrinted, 1);
}

// The type picks the treatment of the values: 2 handles them as numbers, 4 as text. The bold cell
// 2;3 is row 2, column 3, where Self with 12.30 goes.
std::string Grid(int type, const std::string& extra = "") {
  return "<OutTable Type=\"" + std::to_string(type) +
         "\" Name=\"Money\" FontIndex=\"F1\" Top=\"0\" Left=\"0\" BoldCell=\"2;3\" " + extra +
         "><ColumnWidths><ColumnWidth>900</ColumnWidth><ColumnWidth>900</ColumnWidth><ColumnWidth>900</ColumnWidth>"
         "</ColumnWidths><DataLocation RowCount=\"3\" ZeroDisplay=\"--\"><Cash Row=\"1\" Col=\"1\"/>"
         "<Fund Row=\"1\" Col=\"2\"/><Self Row=\"2\" Col=\"3\"/><Total Row=\"3\" Col=\"1\"/></DataLocation></OutTable>";
}

TEST_F(TablePrintingTest, NumericGridShowsZeroDisplay) {
  ASSERT_EQ(RunTables(Grid(2), Details(0)), "");
  std::string text = Printed();
  EXPECT_NE(text.find("12.30"), std::string::npos);
  EXPECT_EQ(text.find("0.00"), std::string::npos);
  size_t first = text.find("--"), count = 0;
  // The search moves on by two characters after each hit, so every placeholder is counted once.
  for (size_t p = first; p != std::string::npos; p = text.find("--", p + 2)) ++count;
  EXPECT_EQ(count, 3u);  // Cash 0.00, Fund empty, Total 0
}

TEST_F(TablePrintingTest, TextGridKeepsValues) {
  ASSERT_EQ(RunTables(Grid(4), Details(0)), "");
  // The same grid as text leaves 0.00 as it came and ignores ZeroDisplay.
  EXPECT_TRUE(Has("0.00"));
  EXPECT_FALSE(Has("--"));
}

TEST_F(TablePrintingTest, BoldCellIsTheNamedOne) {
  // The bold cell is drawn 5 pixels left of its place.
  ASSERT_EQ(RunTables(Grid(4, "Align=\"0\""), Details(0)), "");
  auto bold = FindWord(PdfWords(Pdf()), "12.30");
  ASSERT_TRUE(bold);
  // Column 3 starts after two widths and two gaps: 1880 dots, or 225.6 points. The 5 pixel shift
  // takes off 0.6 points, more than the tolerance of 0.5, so a word drawn without the shift would
  // fail.
  double cellX = (900 + 40 + 900 + 40) * 72.0 / 600;
  EXPECT_NEAR(bold->xMin, cellX - 5 * 72.0 / 600, 0.5);
}

TEST_F(TablePrintingTest, GridFailuresCarryBothStageTexts) {
  std::string badNumber = Details(0);
  badNumber.replace(badNumber.find("12.30"), 5, "abc");
  // The text builds up from outside to inside: the table pass, the table type, then the cause. The
  // four cases change only the last line, and the type where it differs.
  EXPECT_EQ(RunTables(Grid(2), badNumber),
            "打印表格数据时发生意外错误:\r\n打印表格类型2时发生意外错误:\r\n"
            "bad lexical cast: source type value could not be interpreted as target");
  std::string badFont = Grid(2);
  badFont.replace(badFont.find("FontIndex=\"F1\""), 14, "FontIndex=\"ZZ\"");
  EXPECT_EQ(RunTables(badFont, Details(0)),
            "打印表格数据时发生意外错误:\r\n打印表格类型2时发生意外错误:\r\n选择的字体不存在。");
  std::string outside = Grid(4);
  // One row past the limit of 20 is enough to be refused, and the message names the element whose
  // position is wrong.
  outside.replace(outside.find("Row=\"3\" Col=\"1\""), 15, "Row=\"21\" Col=\"1\"");
  EXPECT_EQ(RunTables(outside, Details(0)),
            "打印表格数据时发生意外错误:\r\n打印表格类型4时发生意外错误:\r\nTotal的表格位置(Row, Col)超出1到20的范围。");
  std::string noLocation =
      "<OutTable Type=\"2\" Name=\"Money\" FontIndex=\"F1\"><ColumnWidths><ColumnWidth>900</ColumnWidth>"
      "</ColumnWidths></OutTable>";
  EXPECT_EQ(RunTables(noLocation, Details(0)),
            "打印表格数据时发生意外错误:\r\n打印表格类型2时发生意外错误:\r\n元素对象为空。");
}

TEST_F(TablePrintingTest, TooManyColumnWidthsAreRefused) {
  std::string widths;
  // One more than the 20 allowed. The expected text has no line for the table type, so the widths
  // are refused before the type's own stage begins.
  for (int i = 0; i < 21; ++i) widths += "<ColumnWidth>10</ColumnWidth>";
  EXPECT_EQ(RunTables("<OutTable Type=\"4\" FontIndex=\"F1\"><ColumnWidths>" + widths +
                          "</ColumnWidths></OutTable>",
                      Details(0)),
            "打印表格数据时发生意外错误:\r\n表格的列宽(ColumnWidth)超过20个。");
}

TEST_F(TablePrintingTest, MissingDataTablePrintsNothing) {
  std::string t = Grid(2);
  t.replace(t.find("Name=\"Money\""), 12, "Name=\"Gone\"");
  std::string d = DetailTable("");
  d.replace(d.find("Name=\"Detail\""), 13, "Name=\"Absent\"");
  // A table whose name is not in the data is skipped without a failure. DetailsPrinted stays 0
  // because no detail table found its rows.
  EXPECT_EQ(RunTables(t + d, Details(1)), "");
  EXPECT_EQ(job->DetailsPrinted, 0);
}

}  // namespace
}  // namespace printing
