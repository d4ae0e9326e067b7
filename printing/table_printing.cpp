// The table pass of the print job: fixed rows, value grids and detail rows.
#include <boost/lexical_cast.hpp>

#include <map>
#include <vector>

#include "platform/codepage.h"
#include "printing/print_job.h"
#include "printing/stage.h"
#include "printing/xml_access.h"

using platform::Utf8ToAnsi;

namespace printing {
namespace {

// Width of every Grid row, the row count of the value grids, and the bound for type 3 columns.
constexpr int kGridSize = 20;

// Rows of cells. The value grids hold 20 by 20 cells and refuse a position
// outside them; the detail grid grows with the rows it is given.
class Grid {
 public:
  explicit Grid(int rows) : cells_(rows, std::vector<std::wstring>(kGridSize)) {}
  int Rows() const { return static_cast<int>(cells_.size()); }
  // Only lengthens: a smaller count leaves the rows and their texts as they are, and new rows come
  // with kGridSize empty cells.
  void Grow(int rows) {
    if (rows > Rows()) cells_.resize(rows, std::vector<std::wstring>(kGridSize));
  }
  bool Inside(int row, int col) const { return row >= 0 && row < Rows() && col >= 0 && col < kGridSize; }
  // Does no range check of its own, so a caller must have tested the position first, with Inside
  // or, for type 3, with its column check.
  void Set(int row, int col, const std::wstring& text) { cells_[row][col] = text; }
  // A position outside the grid reads as an empty text. PrintTableGrid leans on this when the
  // layout asks for more rows or columns than the grid holds. The static text keeps the returned
  // reference valid.
  const std::wstring& Get(int row, int col) const {
    static const std::wstring empty;
    return Inside(row, col) ? cells_[row][col] : empty;
  }

 private:
  std::vector<std::vector<std::wstring>> cells_;
};

// Both separators count alike: "3,2" and "3;2" each give "3" and "2". The list starts with one
// part, so parts[0] exists for whatever text comes in.
std::vector<std::wstring> SplitBoldCell(const std::wstring& text) {
  std::vector<std::wstring> parts(1);
  for (wchar_t c : text) {
    if (c == L';' || c == L',')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

}  // namespace

// Gives null when the data has no table of that name; the grid and detail tables then print
// nothing.
xmlNode* PrintJob::SelectDataTable(const std::wstring& name) {
  return xml::SelectNode(dataDoc_, L"/root/OutTableList/OutTable[@Name=" + xml::XPathLiteral(name) + L"]");
}

// Moves the device to the table's top left corner and loads its rules and columns. PrintTableType3
// calls it a second time to return to the top between its two passes.
void PrintJob::PlaceTable(const OutTableDescriptor& d) {
  device_.SetMargins(page_.DeviceX(page_.leftMargin + d.Left));
  device_.linePosition = page_.DeviceY(page_.topMargin + d.Top);
  device_.borderWidth = 0;
  device_.placement = 2;
  device_.rowRules = d.LineDisp;
  device_.cellRules = d.LineDisp;
  device_.columnCount = d.ColumnCount;
  device_.columnWidths = d.ColumnWidths;
  device_.rowGap = d.Distance;
}

void PrintJob::PrintTables() {
  RunStage("打印表格数据时发生意外错误", kPassStage, [&] {
    for (xmlNode* element : xml::SelectNodes(layoutDoc_, L"/root/OutTableDesc/OutTable")) {
      OutTableDescriptor d = ReadOutTableDescriptor(element, page_.ScaleX);
      PlaceTable(d);
      switch (d.Type) {
        case 1:
          RunStage("打印表格类型1时发生意外错误", kPassStage, [&] { PrintTableType1(element, d); });
          break;
        case 2:
          RunStage("打印表格类型2时发生意外错误", kPassStage, [&] { PrintTableGrid(element, d, true); });
          break;
        case 3:
          RunStage("打印表格类型3时发生意外错误", kPassStage, [&] { PrintTableType3(element, d); });
          break;
        case 4:
          RunStage("打印表格类型4时发生意外错误", kPassStage, [&] { PrintTableGrid(element, d, false); });
          break;
        default:
          break;
      }
      // PlaceTable moved the margin to the table's own left edge; this puts it back to the page's
      // margin before the next table or stage.
      device_.SetMargins(page_.DeviceX(page_.leftMargin));
    }
  });
}

void PrintJob::PrintTableType1(xmlNode* element, const OutTableDescriptor& d) {
  // The HideByDetailCount mark counts only while the details are hidden; otherwise the table
  // prints whatever the mark says.
  if (DetailsHidden()) {
    int hide = 0;
    xml::GetAttributeValue(element, L"HideByDetailCount", hide);
    if (hide == 1) return;
  }
  int slot = page_.FontSlotOf(d.FontIndex);
  if (d.Bold) device_.SelectFont(slot, 1);
  for (xmlNode* data : xml::SelectNodes(element, L"DefaultData/Data")) {
    std::wstring value;
    xml::GetAttributeValue(data, L"Value", value);
    device_.PrintRow(slot, value, d.Align, -1);
  }
  if (d.Bold) device_.SelectFont(slot, 0);
}

// Types 2 (numbers, zero shown as ZeroDisplay) and 4 (texts as they are).
void PrintJob::PrintTableGrid(xmlNode* element, const OutTableDescriptor& d, bool numeric) {
  int slot = page_.FontSlotOf(d.FontIndex);
  xmlNode* location = xml::SelectNode(element, L"DataLocation");
  int rowCount = 0;
  std::wstring zeroDisplay;
  xml::GetAttributeValue(location, L"RowCount", rowCount);
  xml::GetAttributeValue(location, L"ZeroDisplay", zeroDisplay);
  xmlNode* table = SelectDataTable(d.Name);
  // Leaves before the bold font is selected, so there is nothing to switch back.
  if (!table) return;

  Grid grid(kGridSize);
  for (xmlNode* value : xml::ChildElements(table)) {
    std::wstring name = xml::NodeName(value);
    std::wstring text = xml::GetNodeText(value);
    // The empty test must come first, because lexical_cast throws on an empty text. In numeric
    // tables "0.00" turns into ZeroDisplay, while a text that is no number throws, even if the
    // layout has no cell for it.
    if (numeric && (text.empty() || boost::lexical_cast<double>(text) == 0)) text = zeroDisplay;
    // A value finds its cell by element name: the child of DataLocation with the same name holds
    // its Row and Col. Values the layout doesn't place are skipped, and of two values with one
    // cell the later wins.
    xmlNode* cell = xml::SelectNode(location, L"*[name()=" + xml::XPathLiteral(name) + L"]");
    if (!cell) continue;
    int row = 0, col = 0;
    xml::GetAttributeValue(cell, L"Row", row);
    xml::GetAttributeValue(cell, L"Col", col);
    // Row and Col count from 1 and the grid from 0: 20 becomes 19 and fits, while 0 and 21 fail
    // the job.
    if (!grid.Inside(row - 1, col - 1)) FailAnsi(platform::WideToNarrow(name) + Utf8ToAnsi("的表格位置(Row, Col)超出1到20的范围。"));
    grid.Set(row - 1, col - 1, text);
  }

  if (d.Bold) device_.SelectFont(slot, 1);
  bool hasBold = false;
  int boldRow = 0, boldCol = 0;
  if (!d.BoldCell.empty()) {
    auto parts = SplitBoldCell(d.BoldCell);
    boldRow = boost::lexical_cast<int>(parts[0]);
    boldCol = boost::lexical_cast<int>(parts.size() > 1 ? parts[1] : std::wstring());
    hasBold = true;
  }
  for (int r = 0; r < rowCount; ++r) {
    std::wstring rowText;
    for (int c = 0; c < d.ColumnCount; ++c) {
      if (c) rowText += L'|';
      rowText += grid.Get(r, c);
    }
    // BoldCell counts from 1 as well. With "3,2" the row at r = 2 passes column 1 and the other
    // rows pass -1, for no bold cell.
    int bold = (hasBold && r + 1 == boldRow) ? boldCol - 1 : -1;
    device_.PrintRow(slot, rowText, d.Align, bold);
  }
  if (d.Bold) device_.SelectFont(slot, 0);
}

void PrintJob::PrintTableType3(xmlNode* element, const OutTableDescriptor& d) {
  int slot = page_.FontSlotOf(d.FontIndex);
  xmlNode* location = xml::SelectNode(element, L"DataLocation");
  int rowFrom = 0, rowTo = 0;
  xml::GetAttributeValue(location, L"RowFrom", rowFrom);
  xml::GetAttributeValue(location, L"RowTo", rowTo);

  // Field name -> (column - 1) * 10 + right-pass flag.
  std::map<std::wstring, int> columns;
  for (xmlNode* field : xml::ChildElements(location)) {
    int col = 0, right = 0;
    xml::GetAttributeValue(field, L"Col", col);
    xml::GetAttributeValue(field, L"FormatRight", right);
    // Col 3 with FormatRight 1 is stored as 21; later 21 / 10 gives column 2 and 21 % 10 gives
    // flag 1.
    columns[xml::NodeName(field)] = (col - 1) * 10 + right;
  }

  xmlNode* table = SelectDataTable(d.Name);
  if (!table) return;
  std::vector<xmlNode*> rows = xml::ChildElements(table);
  if (rows.empty()) return;
  const int rowCount = static_cast<int>(rows.size());

  int capacity = 0;
  // RowFrom 0 means the whole table. Otherwise the layout's numbers count from 1, and the capacity
  // is that of two tables side by side: 1 to 8 gives 2 * 8 = 16, and its partner 9 to 16 gives 16
  // too, so both halves decide alike whether the rows fit.
  if (rowFrom == 0) {
    rowTo = rowCount - 1;
    capacity = 2 * rowCount;
  } else {
    --rowFrom;
    --rowTo;
    capacity = rowFrom == 0 ? 2 * (rowTo + 1) : rowTo + 1;
  }

  if ((PrintDetail != 0 && rowCount <= capacity) || InvoiceVersion == 2 || InvoiceVersion == 3) {
    if (d.Bold) device_.SelectFont(slot, 1);
    Grid grid(0);
    std::array<int, kGridSize> rightFlag{};
    int joined = 0;
    int limit = 0;
    // Stops at the last data row when RowTo lies beyond it; a RowFrom past the end gives no rows.
    for (int r = rowFrom; r <= rowTo && r >= 0 && r < rowCount; ++r) {
      grid.Grow(r - rowFrom + 1);
      int attributes = 0;
      for (xmlAttr* a = rows[r]->properties; a; a = a->next, ++attributes) {
        std::wstring name = xml::NodeName(reinterpret_cast<xmlNode*>(a));
        auto it = columns.find(name);
        if (it == columns.end()) continue;
        int col = it->second / 10;
        // The stored number itself is tested for a negative, since division rounds toward zero:
        // Col 0 with FormatRight 1 is stored as -9, and -9 / 10 would pass for column 0.
        if (it->second < 0 || col >= kGridSize) FailAnsi(platform::WideToNarrow(name) + Utf8ToAnsi("的表格列号(Col)超出1到20的范围。"));
        grid.Set(r - rowFrom, col, xml::GetNodeText(reinterpret_cast<xmlNode*>(a)));
        rightFlag[col] = it->second % 10;
      }
      joined = std::min(attributes, kGridSize);
      limit = r + 1;
    }

    // Prints the rows with only the columns of one flag filled. The others stay empty but keep
    // their separator, so columns hold their places: cells a, b, c with b flagged give "a||c" in
    // the first pass and "|b|" in the second.
    auto pass = [&](int flag, int align) {
      for (int i = 0; i <= rowTo - rowFrom && i < limit; ++i) {
        std::wstring rowText;
        for (int c = 0; c < joined; ++c) {
          if (c) rowText += L'|';
          if (rightFlag[c] == flag) rowText += grid.Get(i, c);
        }
        device_.PrintRow(slot, rowText, align, -1);
      }
    };
    pass(0, d.Align);
    // Back to the table's top, so that the right-aligned cells land on the same lines as the first
    // pass.
    PlaceTable(d);
    pass(1, PrinterDevice::kRight);
    if (d.Bold) device_.SelectFont(slot, 0);
  }

  // True when the data ends within this table's range: 12 rows are not finished by a table for 1
  // to 8, but are by one for 9 to 16. Each type 3 table that gets here sets DetailsPrinted anew,
  // so the last one decides.
  if (PrintDetail != 0 && rowCount <= rowTo + 1) {
    DetailsPrinted = 1;
    return;
  }
  // Reached when details are unwanted or rows remain beyond this table. A tip with text also
  // raises DetailOverflow, and its Top and Left are measured from the page margins, not from the
  // table.
  if (xmlNode* tip = xml::SelectNode(element, L"RowLimitTip")) {
    std::wstring text, font;
    xml::GetAttributeValue(tip, L"TipText", text);
    if (!text.empty()) {
      DetailOverflow = 1;
      int top = 0, left = 0;
      xml::GetAttributeValue(tip, L"Top", top);
      xml::GetAttributeValue(tip, L"Left", left);
      xml::GetAttributeValue(tip, L"FontIndex", font);
      int tipSlot = page_.FontSlotOf(font);
      device_.leftOrigin = page_.DeviceX(page_.leftMargin);
      device_.linePosition = page_.DeviceY(page_.topMargin + top);
      device_.PrintText(tipSlot, text, 2, page_.DeviceX(left));
    }
  }
  DetailsPrinted = 0;
}

}  // namespace printing
