/*
 * Draws text, table rows and lines in device pixels on the page of a print target, using Pango for
 * text and cairo for output. The calls follow a printer's course: OpenDevice, StartPrint,
 * StartPage, drawing, EndPrintPage, EndDocument. Fonts sit in numbered slots of four variants, and
 * selected_ is the one used for measuring and drawing. linePosition carries the vertical position
 * from one call to the next, and output that would pass pageHeight is left out.
 */
#include "printing/printer_device.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/codepage.h"

namespace printing {
namespace {

// The layouts name Windows faces; Debian ships none of them. Each resolves
// to a Chinese font that is installed, so that Chinese text keeps its width.
constexpr const char* kFaceAliases = R"(<?xml version="1.0"?>
<fontconfig>
  <alias binding="same"><family>宋体</family><prefer><family>WenQuanYi Micro Hei</family><family>WenQuanYi Zen Hei</family><family>Noto Sans CJK SC</family></prefer></alias>
  <alias binding="same"><family>新宋体</family><prefer><family>WenQuanYi Micro Hei Mono</family><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>SimSun</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>NSimSun</family><prefer><family>WenQuanYi Micro Hei Mono</family></prefer></alias>
  <alias binding="same"><family>黑体</family><prefer><family>WenQuanYi Micro Hei</family><family>WenQuanYi Zen Hei</family><family>Noto Sans CJK SC</family></prefer></alias>
  <alias binding="same"><family>SimHei</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>仿宋</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>仿宋_GB2312</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>FangSong</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>楷体</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>楷体_GB2312</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>KaiTi</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>隶书</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>幼圆</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>微软雅黑</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias binding="same"><family>Microsoft YaHei</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
</fontconfig>
)";

constexpr size_t kMaxFaceLength = 31;

// The FreeType map is asked for first because the aliases work through fontconfig; with another
// kind of map they are skipped. The configuration is private to this map, and the map holds its
// own reference, so ours can be released at once.
PangoFontMap* CreateFontMap() {
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!map) map = pango_cairo_font_map_new();
  if (PANGO_IS_FC_FONT_MAP(map)) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config) {
      FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFaceAliases), FcFalse);
      pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
      FcConfigDestroy(config);
    }
  }
  return map;
}

// One font map for the process: fonts once loaded stay cached (a new map per
// receipt would load them again and grow cairo's face cache every time).
// Calls run on the caller's thread one at a time; the map is only read.
PangoFontMap* SharedFontMap() {
  static PangoFontMap* map = CreateFontMap();
  return map;
}

std::string Utf8(const std::wstring& w) { return platform::WideToUtf8(w); }

}  // namespace

// Computes a * b / c in 64 bits, rounded to the nearest whole number with halves away from zero. A
// 5 point gap at 600 dpi is 3000 / 72 = 41.67, giving 42; -5 gives -42. A zero divisor answers -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long n = static_cast<long long>(a) * b;
  bool negative = (n < 0) != (c < 0);
  long long an = std::llabs(n), ac = std::llabs(static_cast<long long>(c));
  long long q = (an + ac / 2) / ac;
  return static_cast<int>(negative ? -q : q);
}

PrinterDevice::PrinterDevice(PrinterSystem& system) : system_(system) {
  // -1 marks a slot whose variant was never chosen; the printing methods treat it as variant 0.
  currentVariant.fill(-1);
  context_ = pango_font_map_create_context(SharedFontMap());
  // Metrics in device pixels, the same at every scale: no hinting.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  layout_ = pango_layout_new(context_);
  // Line breaks inside a text do not start a new line in Pango, and no layout width is set, so
  // wrapping is left to PrintText.
  pango_layout_set_single_paragraph_mode(layout_, TRUE);
}

PrinterDevice::~PrinterDevice() {
  if (cr_) cairo_destroy(cr_);
  cr_ = nullptr;
  if (target_) target_->AbortDocument();
  for (auto& slot : fonts_)
    for (auto* f : slot)
      if (f) pango_font_description_free(f);
  if (layout_) g_object_unref(layout_);
  if (context_) g_object_unref(context_);
}

// The new target is opened before the old one is touched, so a name that cannot be opened answers
// -1 and leaves the current device as it was.
int PrinterDevice::OpenDevice(const std::wstring& name) {
  auto target = system_.Open(Utf8(name));
  if (!target) return -1;
  if (cr_) {
    cairo_destroy(cr_);
    cr_ = nullptr;
  }
  if (target_) target_->AbortDocument();
  target_ = std::move(target);
  printerName = name;
  topOffset = target_->TopOffset();
  return 0;
}

std::optional<Resolution> PrinterDevice::GetPrintQuality() {
  auto r = system_.PrintQuality(Utf8(printerName));
  // A printer that reports no vertical resolution is taken to have the same one both ways: quality
  // 600 and vertical 0 become 600 and 600.
  if (r && r->vertical == 0) r->vertical = r->quality;
  return r;
}

int PrinterDevice::SetPaperLength(int length) {
  if (!target_) return -1;
  return target_->SetPaperLength(length);
}

// Opens the document and sets up the coordinates; -1 means there is no open device or cairo could
// not start. The paper length has to be set before, because the surface and pageHeight are both
// derived from it here.
int PrinterDevice::StartPrint() {
  if (!target_) return -1;
  cairo_surface_t* surface = target_->StartDocument();
  if (!surface) return -1;
  if (cr_) cairo_destroy(cr_);
  cr_ = cairo_create(surface);
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cr_ = nullptr;
    target_->AbortDocument();
    return -1;
  }
  // Device pixels, with the origin at the printable area as on a printer DC.
  double sx = 72.0 / target_->DpiX(), sy = 72.0 / target_->DpiY();
  // The PDF counts in points, 72 to the inch. At 600 dpi one pixel is 0.12 points, so a top offset
  // of 50 pixels moves the origin down by 6 points. The shift comes before the scale and is
  // therefore given in points.
  cairo_translate(cr_, target_->LeftOffset() * sx, target_->TopOffset() * sy);
  cairo_scale(cr_, sx, sy);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  pango_cairo_update_context(cr_, context_);
  // The layout keeps results worked out for the old context, so it must be told that the
  // resolution and scale have changed.
  pango_layout_context_changed(layout_);
  pageWidth = target_->PrintableWidth();
  pageHeight = target_->PrintableHeight();
  return 0;
}

int PrinterDevice::StartPage() {
  if (!cr_) return -1;
  linePosition = 0;
  return 0;
}

void PrinterDevice::EndPrintPage() {
  if (cr_) cairo_show_page(cr_);
}

bool PrinterDevice::EndDocument() {
  // The context holds a reference to the surface, so it is released before the target finishes the
  // document.
  if (cr_) cairo_destroy(cr_);
  cr_ = nullptr;
  return target_ && target_->EndDocument();
}

void PrinterDevice::AbortDocument() {
  if (cr_) cairo_destroy(cr_);
  cr_ = nullptr;
  if (target_) target_->AbortDocument();
}

int PrinterDevice::DpiY() const { return target_ ? target_->DpiY() : 600; }

int PrinterDevice::RowGapPixels() const { return MulDiv(rowGap, DpiY(), 72); }

// Fills the next free slot with four variants: 0 and 1 are size1 in normal and bold, 2 and 3 are
// size2 likewise. Sizes are points turned into pixels with the device's resolution, so the device
// should be open first; without one 600 dpi is assumed. The new slot becomes the current font.
// Answers the slot, or -1 when all are taken.
int PrinterDevice::AddFont(const std::wstring& face, int size1, int size2) {
  if (fontCount >= kMaxFonts) return -1;
  int slot = fontCount;
  // Cut while still wide characters, so that the shortening cannot split a multi-byte UTF-8
  // character.
  std::string family = Utf8(face.substr(0, kMaxFaceLength));
  const int sizes[2] = {size1, size2};
  for (int v = 0; v < 4; ++v) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family.c_str());
    pango_font_description_set_style(d, PANGO_STYLE_NORMAL);
    pango_font_description_set_weight(d, (v % 2) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    int pixels = MulDiv(sizes[v / 2], DpiY(), 72);
    // An absolute size is in device units and bypasses Pango's own resolution. 9 points at 600 dpi
    // are 75 pixels; a size that rounds to nothing is raised to one pixel.
    pango_font_description_set_absolute_size(d, std::max(pixels, 1) * PANGO_SCALE);
    fonts_[slot][v] = d;
  }
  ++fontCount;
  UseFont(slot, 0);
  currentVariant[slot] = 0;
  currentSlot = slot;
  return slot;
}

int PrinterDevice::SetMargins(int x) {
  // -1 keeps the left origin as it is; the line position goes back to the top in either case.
  if (x != -1) leftOrigin = x;
  linePosition = 0;
  return 0;
}

// Changes just the font used for drawing, not the variant remembered for the slot; SelectFont does
// both. A slot or variant out of range, or one not filled, leaves the previous font selected.
void PrinterDevice::UseFont(int slot, int variant) {
  if (slot < 0 || slot >= kMaxFonts || variant < 0 || variant > 3) return;
  if (fonts_[slot][variant]) selected_ = fonts_[slot][variant];
}

void PrinterDevice::SelectFont(int slot, int variant) {
  if (!ValidSlot(slot)) return;
  UseFont(slot, variant);
  currentVariant[slot] = variant;
}

PrinterDevice::Extent PrinterDevice::Measure(const std::wstring& text) {
  // An empty text is measured as "A", so that an empty line or cell still has the height of its
  // font.
  std::string utf8 = Utf8(text.empty() ? std::wstring(L"A") : text);
  pango_layout_set_font_description(layout_, selected_);
  pango_layout_set_text(layout_, utf8.c_str(), static_cast<int>(utf8.size()));
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout_, nullptr, &logical);
  return {logical.width, logical.height};
}

void PrinterDevice::DrawTextAt(int x, int y, const std::wstring& text) {
  if (!cr_ || text.empty()) return;
  std::string utf8 = Utf8(text);
  pango_layout_set_font_description(layout_, selected_);
  pango_layout_set_text(layout_, utf8.c_str(), static_cast<int>(utf8.size()));
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout_);
}

// Prints a text at x from the left origin, wrapped into lines when it is wider than the page. The
// font is the slot's current variant, which is how a bold choice made through SelectFont takes
// effect here.
void PrinterDevice::PrintText(int slot, const std::wstring& text, int flags, int x) {
  if (!ValidSlot(slot)) return;
  const int W = pageWidth - leftOrigin;
  currentSlot = slot;
  UseFont(slot, std::max(currentVariant[slot], 0));
  const Extent whole = Measure(text);
  const int C = whole.cx, H = whole.cy;
  // A page narrower than the left origin has no room to wrap into.
  const int N = (C <= W || W <= 0) ? 1 : (C + W - 1) / W;
  const int G = RowGapPixels();

  int lineX = leftOrigin + x;
  // With a field 400 pixels wide and a text of 100, centring moves the start by 200 - 50 = 150
  // pixels and right alignment by 300.
  if (flags & kCentre) lineX += centringWidth / 2 - C / 2;
  if (flags & kRight) lineX += centringWidth - C;

  size_t p = 0;
  for (int line = 0; line < N; ++line) {
    std::wstring piece = text;
    if (N > 1) {
      size_t end = p;
      while (end < text.size()) {
        // Advanced before measuring, so a piece takes at least one character and the loop moves on
        // even where a single character fills the line.
        ++end;
        if (Measure(text.substr(p, end - p)).cx >= W) break;
      }
      piece = text.substr(p, end - p);
      size_t next = end;
      if (end < text.size()) {
        size_t space = piece.rfind(L' ');
        // Prefers to break after a space near the end. In a piece of 40 characters with its last
        // space at index 30, 31 are kept and the rest begins the next line; with the space at
        // index 15 the distance is 25 and the piece is left whole.
        if (space != std::wstring::npos && piece.size() - space <= 20) {
          piece.resize(space + 1);
          next = p + space + 1;
        }
      }
      p = next;
    }
    // A line ending exactly at pageHeight still prints; one that would pass it ends the text.
    if (linePosition + G + H > pageHeight) return;
    DrawTextAt(lineX, linePosition, piece);
    if (!(flags & kKeepLine)) linePosition += G + H;
  }
}

// Prints one table row from cells joined by "|", using the column widths, gap, placement and rules
// set on the device. linePosition is the top of the row and is moved to the next row at the end
// unless kKeepLine holds it, though ruled rows always move.
void PrinterDevice::PrintRow(int slot, const std::wstring& row, int flags, int boldCell) {
  if (!ValidSlot(slot)) return;
  currentSlot = slot;
  UseFont(slot, std::max(currentVariant[slot], 0));
  int T = 0;
  for (int i = 0; i < std::min(columnCount, kMaxColumns); ++i) T += columnWidths[i];
  const int g = cellGap;
  const int n = columnCount;
  int tableX = leftOrigin;
  // The table's width is its columns plus g * n - g / 4 of gaps. For three columns and a gap of 40
  // that is 110: 10 before the first cell, 40 before each of the other two and 20 after the last.
  // Right placement puts that right edge at pageWidth.
  if (placement == kPlaceCentred)
    tableX += (pageWidth - leftOrigin) / 2 - T / 2 - (g * n - g / 4) / 2;
  else if (placement == kPlaceRight)
    tableX += g / 4 + pageWidth - g * n - T - leftOrigin;
  const int G = RowGapPixels();

  // Cells between the "|" separators; the device holds 20 column widths, so
  // a row never reaches past them.
  std::vector<std::wstring> cells;
  // A trailing separator counts: "a|b|" gives the cells "a", "b" and an empty one.
  size_t start = 0;
  while (cells.size() < static_cast<size_t>(kMaxColumns)) {
    size_t bar = row.find(L'|', start);
    if (bar == std::wstring::npos) {
      cells.push_back(row.substr(start));
      break;
    }
    cells.push_back(row.substr(start, bar - start));
    start = bar + 1;
  }

  int e = tableX;
  int H = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    const int width = columnWidths[i];
    const std::wstring& cell = cells[i];
    const Extent ext = Measure(cell);
    H = ext.cy;
    int textX = e;
    // Alignment applies only to text narrower than its column: 100 pixels in a column of 300 move
    // by 100 when centred and by 200 at the right. Wider text starts at the column's left edge and
    // is cut by the clip.
    if ((flags & kCentre) && ext.cx < width) textX = e + width / 2 - ext.cx / 2;
    if ((flags & kRight) && ext.cx < width) textX = e + width - ext.cx;
    int shift = 0;
    if (i > 0)
      shift = g;
    else if (placement != 2 || cellRules)
      shift = g / 4;
    textX += shift;
    e += shift;
    if (linePosition + G + H > pageHeight) return;

    // The clip keeps a long text out of the next column; the restore after drawing lifts it again,
    // so rules and later cells are not cut.
    if (cr_) {
      cairo_save(cr_);
      cairo_rectangle(cr_, e, linePosition, width, G + H);
      cairo_clip(cr_);
    }
    if (static_cast<int>(i) == boldCell) {
      UseFont(slot, 1);
      DrawTextAt(textX - 5, linePosition, cell);
      UseFont(slot, 0);
      currentVariant[slot] = 0;
    } else {
      DrawTextAt(textX, linePosition, cell);
    }
    if (cr_) cairo_restore(cr_);

    if (cellRules) {
      // Inner rules stand in the middle of the gap. With a gap of 40 a cell's right rule is 20
      // past its edge, the same place as the left rule of the next cell, 20 before its start.
      int left = (i == 0) ? e - g / 4 : e - g / 2;
      StrokeLine(0, borderWidth, left, linePosition - G, left, linePosition + G + H);
      StrokeLine(0, borderWidth, e + width + g / 2, linePosition - G, e + width + g / 2, linePosition + G + H);
    }
    e += width;
  }

  if (rowRules) {
    const int right = tableX + g * static_cast<int>(cells.size()) + T - g / 4;
    // The rules lie one gap above the text and one gap below it, and the last step adds another
    // gap. The next row goes back by that gap for its upper rule, which therefore falls on this
    // row's lower one.
    linePosition -= G;
    StrokeLine(0, borderWidth, tableX, linePosition, right, linePosition);
    linePosition += MulDiv(2 * rowGap, DpiY(), 72) + H;
    StrokeLine(0, borderWidth, tableX, linePosition, right, linePosition);
    linePosition += G;
  } else if (!(flags & kKeepLine)) {
    linePosition += G + H;
  }
}

// Coordinates are used as given, without the left origin. Saving and restoring the context keeps
// the width and dashes from reaching later drawing, and an empty dash list gives a solid line.
void PrinterDevice::StrokeLine(int style, int width, int x1, int y1, int x2, int y2) {
  if (!cr_) return;
  // Pen styles of the layouts: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot;
  // lengths in pixels, scaled with the resolution.
  const double u = DpiY() / 96.0;
  std::vector<double> dashes;
  switch (style) {
    case 1: dashes = {18 * u, 6 * u}; break;
    case 2: dashes = {3 * u, 3 * u}; break;
    case 3: dashes = {9 * u, 6 * u, 3 * u, 6 * u}; break;
    case 4: dashes = {9 * u, 3 * u, 3 * u, 3 * u, 3 * u, 3 * u}; break;
    default: break;
  }
  cairo_save(cr_);
  cairo_set_line_width(cr_, std::max(width, 1));  // width 0: one device pixel
  cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
  cairo_move_to(cr_, x1, y1);
  cairo_line_to(cr_, x2, y2);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

// Draws one pixel wide between the given points, whatever the line position, and then moves
// linePosition on by one row gap.
int PrinterDevice::DrawLine(int style, int x1, int y1, int x2, int y2) {
  StrokeLine(style, 0, x1, y1, x2, y2);
  linePosition += RowGapPixels();
  return 1;
}

}  // namespace printing
