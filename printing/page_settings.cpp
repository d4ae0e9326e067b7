/*
 * Reads printer settings and layout fonts, checks them and passes them on to the printer device.
 * BindDocuments must come first, since the other steps use its pointers. ReadPrintQuality sets the
 * scales that ApplyMargins and DrawLayoutLine convert with, so it has to run before them.
 */
#include "printing/page_settings.h"

#include "platform/codepage.h"
#include "printing/stage.h"
#include "printing/xml_access.h"

namespace printing {
namespace {

constexpr int kMaxMargin = 3000;
constexpr int kCellGapLayoutUnits = 40;

}  // namespace

bool PageHeightAccepted(int height) { return height >= kMinPageHeight && height <= kMaxPageHeight; }

// Keeps only the pointers, so both trees and the device must stay alive while this object uses
// them.
int PageSettings::BindDocuments(xmlNode* layoutRoot, xmlNode* settingsRoot, PrinterDevice* device) {
  layoutRoot_ = layoutRoot;
  settingsRoot_ = settingsRoot;
  device_ = device;
  return 0;
}

int PageSettings::ReadPrintDetail() {
  xmlNode* e = xml::SelectNode(settingsRoot_, L"PrintDetail");
  if (!e) Fail("在打印设置文件中未设置打印明细标志(PrintDetail)");
  int value = 0;
  xml::GetElementValue(e, value);
  return value;
}

// A name in the settings wins over the system default. On -1 the device keeps the name it had.
int PageSettings::ReadPrinterName() {
  printerName.clear();
  if (xmlNode* e = xml::SelectNode(settingsRoot_, L"Printer")) printerName = xml::GetNodeText(e);
  if (printerName.empty()) printerName = platform::Utf8ToWide(device_->System().DefaultPrinter());
  if (printerName.empty()) return -1;
  device_->printerName = printerName;
  return 0;
}

int PageSettings::ReadPrintQuality() {
  auto r = device_->GetPrintQuality();
  if (!r || r->quality <= 0 || r->vertical <= 0) {
    ScaleX = ScaleY = 1;
    return -1;
  }
  ScaleX = 600.0 / r->quality;
  ScaleY = 600.0 / r->vertical;
  // Truncated, not rounded: a quality of 200 gives ScaleX 3 and a gap of 13.
  device_->cellGap = static_cast<int>(kCellGapLayoutUnits / ScaleX);
  return 0;
}

void PageSettings::ApplyPageHeight(int invoiceVersion) {
  RunStage("设置打印纸张规格时发生意外错误", kEntryStage, [&] {
    const wchar_t* name = invoiceVersion == 1 ? L"PageHeight" : L"v133_PageHeight";
    short height = invoiceVersion == 1 ? 1400 : 1270;
    if (xmlNode* e = xml::SelectNode(settingsRoot_, name)) xml::GetElementValue(e, height);
    // Covers the fallback heights as well, and runs before the device is given the length.
    if (!PageHeightAccepted(height)) Fail(kPageHeightRefused);
    int code = device_->SetPaperLength(height);
    if (code == -1) Fail("取得打印机信息时发生意外错误1.\r\n请确认运行应用程序的用户对打印机是否有管理权限.");
    // The digit in the message is the negated code, so -3 ends it with 3.
    if (code <= -2 && code >= -7) FailAnsi(platform::Utf8ToAnsi("取得打印机信息时发生意外错误") + std::to_string(-code));
    if (code == -8) Fail("设置打印机信息时发生意外错误8");
  });
}

void PageSettings::CreateFonts() {
  for (xmlNode* font : xml::SelectNodes(layoutRoot_, L"FontDesc/Font")) {
    std::wstring key, face;
    float size = 0;
    xml::GetAttributeValue(font, L"FontIndex", key);
    xml::GetAttributeValue(font, L"Name", face);
    xml::GetAttributeValue(font, L"Size", size);
    int points = static_cast<int>(size);
    int slot = device_->AddFont(face, points, points);
    // A font the device answers with -1 gets no entry, so FontSlotOf later fails for its key.
    if (slot != -1) fontTable[key] = slot;
  }
  if (fontTable.empty()) Fail("打印设置文件内缺少字体设置");
}

void PageSettings::ApplyMargins() {
  int top = 0, left = 0;
  if (xmlNode* margin = xml::SelectNode(settingsRoot_, L"Margin")) {
    xml::GetAttributeValue(margin, L"Top", top);
    xml::GetAttributeValue(margin, L"Left", left);
  }
  if (top < 0 || top > kMaxMargin || left < 0 || left > kMaxMargin)
    Fail("在打印设置文件中页面余白（Margin）设置不正确");
  // The offset is scaled to layout units before subtracting: top 100, offset 10 and ScaleY 4 give
  // 60, while offset 30 would give -20 and is raised to 0.
  topMargin = static_cast<int>(top - device_->topOffset * ScaleY);
  if (topMargin < 0) topMargin = 0;
  leftMargin = left;
  device_->SetMargins(DeviceX(leftMargin));
}

int PageSettings::FontSlotOf(const std::wstring& fontIndex) const {
  auto it = fontTable.find(fontIndex);
  if (it == fontTable.end()) Fail("选择的字体不存在。");
  return it->second;
}

int PageSettings::DrawLayoutLine(int style, int x1, int y1, int x2, int y2) {
  // Margins are added before conversion so that rounding happens once: at scale 4, 5 plus margin 5
  // gives 3, but converting each separately would give 2.
  return device_->DrawLine(style, DeviceX(x1 + leftMargin), DeviceY(y1 + topMargin), DeviceX(x2 + leftMargin),
                           DeviceY(y2 + topMargin));
}

}  // namespace printing
