#pragma once
// The printer system as the printer device sees it: the default printer, a
// printer's resolution, and a target that takes one document. Printers are
// CUPS queues; a name "pdf:<path>" is a PDF file instead (for tests and for
// counters without a printer).
//
// Documents are rendered to PDF in memory and only delivered (file written,
// CUPS job created) when the document ends: an aborted document leaves
// nothing behind.
#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace printing {

struct Resolution {
  int quality = 0;   // dots per inch across
  int vertical = 0;  // dots per inch down (0: same as across)
};

// One opened printer: the device context and the spooler side of it.
class PrintTarget {
 public:
  virtual ~PrintTarget() = default;
  int DpiX() const { return dpiX_; }
  int DpiY() const { return dpiY_; }
  // Unprintable area at the top and left of the page, in device pixels.
  int TopOffset() const { return marginTop_; }
  int LeftOffset() const { return marginLeft_; }
  // Paper length in tenths of a millimetre (210 mm wide): 0, or -1 when the
  // printer cannot be reached any more.
  virtual int SetPaperLength(int tenthsMm);
  // Starts the document: a PDF surface of the paper size, or null.
  cairo_surface_t* StartDocument();
  // Printable width and height in device pixels.
  int PrintableWidth() const;
  int PrintableHeight() const;
  // The page is done; the document is delivered. False when delivery failed.
  bool EndDocument();
  // Drops the document: nothing is delivered.
  void AbortDocument();
  bool Started() const { return surface_ != nullptr; }

 protected:
  // Unprintable margins in device pixels.
  PrintTarget(int dpiX, int dpiY, int marginTop, int marginLeft, int marginBottom, int marginRight);
  virtual bool Deliver(const std::vector<unsigned char>& pdf) = 0;
  int PaperLengthTenths() const { return paperLength_; }

 private:
  int dpiX_, dpiY_;
  int marginTop_, marginLeft_, marginBottom_, marginRight_;
  int paperLength_ = 2970;
  cairo_surface_t* surface_ = nullptr;
  std::vector<unsigned char> pdf_;
};

// A target that writes the document to a PDF file (atomically, on success).
class PdfFileTarget : public PrintTarget {
 public:
  PdfFileTarget(std::string path, int dpiX = 600, int dpiY = 600, int topOffsetPx = 0);

 protected:
  bool Deliver(const std::vector<unsigned char>& pdf) override;

 private:
  std::string path_;
};

class PrinterSystem {
 public:
  virtual ~PrinterSystem() = default;
  // The default printer's name (UTF-8), "" when there is none.
  virtual std::string DefaultPrinter() = 0;
  virtual std::optional<Resolution> PrintQuality(const std::string& name) = 0;
  // Null when no printer of that name can be opened.
  virtual std::unique_ptr<PrintTarget> Open(const std::string& name) = 0;

  // CUPS, with "pdf:<path>" names as PDF files.
  static PrinterSystem& Standard();
};

constexpr const char* kPdfPrefix = "pdf:";
inline bool IsPdfName(const std::string& name) { return name.rfind(kPdfPrefix, 0) == 0; }

}  // namespace printing
