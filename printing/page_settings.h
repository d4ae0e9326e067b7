#pragma once
// Turns the print settings file and the fonts of the layout file into
// printer settings: printer name, resolution and scale, paper length,
// fonts, margins.
#include <libxml/tree.h>

#include <map>
#include <string>

#include "printing/layout_descriptors.h"
#include "printing/printer_device.h"

namespace printing {

// Paper lengths (tenths of a millimetre) that printing accepts for
// PageHeight and v133_PageHeight, and the text a refused one fails with.
// The settings editor applies the same rule before it saves.
inline constexpr int kMinPageHeight = 100;
inline constexpr int kMaxPageHeight = 9000;
bool PageHeightAccepted(int height);
inline constexpr const char* kPageHeightRefused = "在打印设置文件中页面高度设置不正确";

class PageSettings {
 public:
  int BindDocuments(xmlNode* layoutRoot, xmlNode* settingsRoot, PrinterDevice* device);
  // The settings file's PrintDetail (required).
  int ReadPrintDetail();
  // 0, or -1 when neither the settings nor the system name a printer.
  int ReadPrinterName();
  // 0, or -1 when the printer cannot be asked (the scales are then 1).
  int ReadPrintQuality();
  void ApplyPageHeight(int invoiceVersion);
  void CreateFonts();
  void ApplyMargins();
  int FontSlotOf(const std::wstring& fontIndex) const;
  int DrawLayoutLine(int style, int x1, int y1, int x2, int y2);

  int DeviceX(int v) const { return ToDevice(v, ScaleX); }
  int DeviceY(int v) const { return ToDevice(v, ScaleY); }

  std::wstring printerName;
  int topMargin = 0;
  int leftMargin = 0;
  std::map<std::wstring, int> fontTable;
  double ScaleX = 1;
  double ScaleY = 1;

 private:
  xmlNode* layoutRoot_ = nullptr;
  xmlNode* settingsRoot_ = nullptr;
  PrinterDevice* device_ = nullptr;
};

}  // namespace printing
