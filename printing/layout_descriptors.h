#pragma once
// The records read from a layout file's OutText and OutTable elements.
#include <libxml/tree.h>

#include <array>
#include <string>

namespace printing {

struct OutTextDescriptor {
  std::wstring Name;
  std::wstring FontIndex;
  int Top = 0;
  int Left = 0;
  std::wstring DefaultValue;
  std::wstring ConvertNumFrom;
  bool Bold = false;
  int Format = 2;
  int ColumnWidth = 0;
};

struct OutTableDescriptor {
  static constexpr int kMaxColumns = 20;
  int Type = 0;
  std::wstring Name;
  std::wstring FontIndex;
  int Top = 0;   // layout units
  int Left = 0;  // layout units
  int ColumnCount = 0;
  int Distance = 0;
  bool LineDisp = false;
  int Align = 2;
  bool Bold = false;
  std::wstring BoldCell;
  std::array<int, kMaxColumns> ColumnWidths{};  // device pixels
};

// Layout units (1/600 inch) to device pixels at `scale` layout units per pixel.
inline int ToDevice(int v, double scale) { return static_cast<int>(v / scale + 0.5); }

OutTextDescriptor ReadOutTextDescriptor(const xmlNode* element);
// Column widths are converted with scaleX. A table with more than 20
// ColumnWidth elements is refused: the device holds 20 widths.
OutTableDescriptor ReadOutTableDescriptor(xmlNode* element, double scaleX);

}  // namespace printing
