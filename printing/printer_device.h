#pragma once
// The printer device: a printer opened by name, one document with one page,
// a table of fonts, and three kinds of output at a current line position
// (text that may wrap, a table row of "|"-separated cells, a line). All
// positions are device pixels at the printer's resolution; cairo draws with
// a scale of 72 / dpi so that integer pixel arithmetic stays exact, and Pango
// measures and draws the text.
#include <pango/pangocairo.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "printing/printer_system.h"

namespace printing {

class PrinterDevice {
 public:
  static constexpr int kMaxFonts = 10;
  static constexpr int kMaxColumns = 20;
  // Text and row flags.
  static constexpr int kCentre = 1;
  static constexpr int kRight = 4;
  static constexpr int kKeepLine = 8;
  // Table placement on the page.
  static constexpr int kPlaceCentred = 1;
  static constexpr int kPlaceRight = 4;

  explicit PrinterDevice(PrinterSystem& system = PrinterSystem::Standard());
  ~PrinterDevice();
  PrinterDevice(const PrinterDevice&) = delete;
  PrinterDevice& operator=(const PrinterDevice&) = delete;

  // 0, or -1 when no printer of that name can be opened.
  int OpenDevice(const std::wstring& name);
  // Print quality and vertical resolution of the named printer.
  std::optional<Resolution> GetPrintQuality();
  // Paper length in tenths of a millimetre: 0, or -1 to -8.
  int SetPaperLength(int length);
  int StartPrint();
  int StartPage();
  void EndPrintPage();
  // Ends the print document and delivers it; false when delivery failed.
  bool EndDocument();
  // Drops a started document: nothing reaches the printer or the file.
  void AbortDocument();

  // New slot for a face in two sizes (points), or -1 when 10 fonts exist.
  int AddFont(const std::wstring& face, int size1, int size2);
  int SetMargins(int x);
  // Selects variant 0 (normal) or 1 (bold) of the slot's size-1 font and
  // makes it the slot's current variant.
  void SelectFont(int slot, int variant);

  void PrintText(int slot, const std::wstring& text, int flags, int x);
  void PrintRow(int slot, const std::wstring& row, int flags, int boldCell);
  int DrawLine(int style, int x1, int y1, int x2, int y2);

  int DpiY() const;
  PrinterSystem& System() { return system_; }
  // Row gap in pixels.
  int RowGapPixels() const;
  // Text extent in pixels with the selected font ("A" for an empty text).
  struct Extent {
    int cx = 0;
    int cy = 0;
  };
  Extent Measure(const std::wstring& text);

  // State that the page settings and the print passes set directly.
  int topOffset = 0;
  int fontCount = 0;
  int pageWidth = 0;
  int pageHeight = 0;
  int leftOrigin = 0;
  std::array<int, kMaxFonts> currentVariant;
  int linePosition = 0;
  int rowGap = 0;  // points
  int currentSlot = -1;
  int columnCount = 0;
  std::array<int, kMaxColumns> columnWidths{};
  int cellGap = 50;
  int rowRules = 0;
  int cellRules = 0;
  int borderWidth = 0;
  int placement = 2;
  int centringWidth = 0;
  std::wstring printerName;

 private:
  void UseFont(int slot, int variant);
  void DrawTextAt(int x, int y, const std::wstring& text);
  void StrokeLine(int style, int width, int x1, int y1, int x2, int y2);
  bool ValidSlot(int slot) const { return slot >= 0 && slot < fontCount; }

  PrinterSystem& system_;
  std::unique_ptr<PrintTarget> target_;
  cairo_t* cr_ = nullptr;
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  std::array<std::array<PangoFontDescription*, 4>, kMaxFonts> fonts_{};
  const PangoFontDescription* selected_ = nullptr;
};

// GDI's MulDiv: a * b / c rounded to the nearest integer.
int MulDiv(int a, int b, int c);

}  // namespace printing
