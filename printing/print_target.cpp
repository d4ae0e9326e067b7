/*
 * Builds a receipt as a PDF in memory and hands it on in one piece. StartDocument opens a cairo
 * surface, sized from the paper length set before it, whose output Collect appends to pdf_.
 * EndDocument finishes the surface and gives the bytes to Deliver, while AbortDocument discards
 * them.
 */
#include "printing/printer_system.h"

#include <cairo-pdf.h>
#include <unistd.h>

#include <cstdio>

namespace printing {
namespace {

constexpr double kPaperWidthMm = 210.0;
constexpr double kPointsPerMm = 72.0 / 25.4;

cairo_status_t Collect(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<unsigned char>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

PrintTarget::PrintTarget(int dpiX, int dpiY, int marginTop, int marginLeft, int marginBottom,
                         int marginRight)
    : dpiX_(dpiX > 0 ? dpiX : 600),
      dpiY_(dpiY > 0 ? dpiY : 600),
      marginTop_(marginTop),
      marginLeft_(marginLeft),
      marginBottom_(marginBottom),
      marginRight_(marginRight) {}


int PrintTarget::SetPaperLength(int tenthsMm) {
  paperLength_ = tenthsMm;
  return 0;
}

int PrintTarget::PrintableWidth() const {
  return static_cast<int>(kPaperWidthMm / 25.4 * dpiX_) - marginLeft_ - marginRight_;
}

// The length is in tenths of a millimetre, 254 to the inch: 1400 at 600 dpi gives 3307 pixels,
// less the margins, which are pixels already.
int PrintTarget::PrintableHeight() const {
  return static_cast<int>(paperLength_ / 254.0 * dpiY_) - marginTop_ - marginBottom_;
}

cairo_surface_t* PrintTarget::StartDocument() {
  AbortDocument();
  pdf_.clear();
  surface_ = cairo_pdf_surface_create_for_stream(Collect, &pdf_, kPaperWidthMm * kPointsPerMm,
                                                 paperLength_ / 10.0 * kPointsPerMm);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }
  return surface_;
}

bool PrintTarget::EndDocument() {
  if (!surface_) return false;
  // Finishing writes the rest of the PDF through Collect, so the status and pdf_ are complete only
  // after it.
  cairo_surface_finish(surface_);
  bool ok = cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  ok = ok && Deliver(pdf_);
  pdf_.clear();
  return ok;
}

void PrintTarget::AbortDocument() {
  if (!surface_) return;
  cairo_surface_destroy(surface_);  // the collected bytes are dropped, not delivered
  surface_ = nullptr;
  pdf_.clear();
}

PdfFileTarget::PdfFileTarget(std::string path, int dpiX, int dpiY, int topOffsetPx)
    : PrintTarget(dpiX, dpiY, topOffsetPx, 0, 0, 0),
      path_(std::move(path)) {}

bool PdfFileTarget::Deliver(const std::vector<unsigned char>& pdf) {
  // Written beside the target and renamed when whole, so a failed write leaves an earlier file at
  // path_ untouched.
  std::string tmp = path_ + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(pdf.data(), 1, pdf.size(), f) == pdf.size();
  // fclose stands first so that it runs even after a short write; it can also report buffered data
  // that could not be stored.
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), path_.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace printing
