#include "printing/page_setup/page_setup_dialog.h"

#include <boost/lexical_cast.hpp>
#include <stdexcept>
#include <string>

#include "platform/codepage.h"
#include "printing/page_settings.h"
#include "printing/receipt_printing.h"

using platform::Utf8ToAnsi;

namespace printing {
namespace {

constexpr unsigned kMaxMargin = 3000;

// The setting that names the settings file, as the operator sets it.
constexpr const char* kPathSetting = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tuvak\\Pharmecy\\PrintConfigFilePath";

const int kInputs[] = {kPrinterEdit,    kPreprintedRadio, kPlainRadio,     kPrintDetailRadio, kNoDetailRadio,
                       kLeftMarginEdit, kTopMarginEdit,   kPageHeightEdit, kNewPageHeightEdit, kSaveButton};

std::string Utf8(const std::string& ansi) { return platform::WideToUtf8(platform::NarrowToWide(ansi)); }

// Margins are compared without sign: a negative one is refused too. A text
// that is not a number fails with the conversion's own text.
bool MarginAccepted(const std::string& text) {
  if (text.empty()) return false;
  return static_cast<unsigned>(boost::lexical_cast<int>(text)) <= kMaxMargin;
}

// What the printing library will accept when it reads the height.
bool PrintableHeight(const std::string& text) {
  short height = 0;
  return boost::conversion::try_lexical_convert(text, height) && PageHeightAccepted(height);
}

// A refused height: which one, and the lengths it may take.
std::string HeightRefusal(const char* fieldUtf8) {
  return std::string("页面高度的设置值不正确。") + fieldUtf8 + "应在" + std::to_string(kMinPageHeight) + "到" +
         std::to_string(kMaxPageHeight) + "之间（单位十分之一毫米）。";
}

// Shows a failure's text after the operation's own, then `wayOnUtf8`: what
// the operator can do next.
template <class F>
void Guarded(PageSetupView& view, const char* whatUtf8, const std::string& wayOnUtf8, F&& fn, bool& failed) {
  failed = false;
  try {
    fn();
    return;
  } catch (const std::exception& e) {
    view.MessageBox(std::string(whatUtf8) + ":\r\n" + Utf8(e.what()) + wayOnUtf8, "错误", MessageIcon::Error);
  } catch (...) {
    view.MessageBox(whatUtf8 + wayOnUtf8, "错误", MessageIcon::Error);
  }
  failed = true;
}

}  // namespace

void PageSetupDialog::EnableInputs(bool enabled) {
  for (int id : kInputs) view_.Enable(id, enabled);
}

void PageSetupDialog::Load() {
  // After a failure the inputs wait for a load that succeeds: the box says
  // what to mend and that "重置配置文件" loads again.
  bool failed = false;
  std::string wayOn =
      std::string("\r\n\r\n打印配置文件由注册表值 ") + kPathSetting + " 指定。改正后请按“重置配置文件”重新载入。";
  Guarded(view_, "载入打印配置文件时发生意外错误", wayOn, [&] {
    const std::wstring path = PrintConfigFilePath("Pharmecy");
    if (path.empty()) {
      // Said instead of "文件不存在:" with no file named.
      wayOn = "\r\n\r\n设置后请按“重置配置文件”重新载入。";
      throw std::runtime_error(
          Utf8ToAnsi(std::string("未设置打印配置文件：注册表值 ") + kPathSetting + " 不存在或为空。"));
    }
    config_.LoadConfig(path);
    view_.SetText(kPrinterEdit, Utf8(config_.printer));
    invoiceType_ = config_.invoiceType == "2" ? "2" : "1";
    view_.SetChecked(kPlainRadio, invoiceType_ == "2");
    view_.SetChecked(kPreprintedRadio, invoiceType_ == "1");
    printDetail_ = config_.printDetail == "1" ? "1" : "0";
    view_.SetChecked(kPrintDetailRadio, printDetail_ == "1");
    view_.SetChecked(kNoDetailRadio, printDetail_ == "0");
    view_.SetText(kLeftMarginEdit, Utf8(config_.leftMargin));
    view_.SetText(kTopMarginEdit, Utf8(config_.topMargin));
    view_.SetText(kPageHeightEdit, Utf8(config_.pageHeight));
    view_.SetText(kNewPageHeightEdit, Utf8(config_.newPageHeight));
    EnableInputs(true);
  }, failed);
  // Only "重置配置文件" and "关闭" stay usable until a load succeeds.
  if (failed) EnableInputs(false);
}

void PageSetupDialog::RadioClicked(int id) {
  switch (id) {
    case kPreprintedRadio: invoiceType_ = "1"; break;
    case kPlainRadio: invoiceType_ = "2"; break;
    case kPrintDetailRadio: printDetail_ = "1"; break;
    case kNoDetailRadio: printDetail_ = "0"; break;
    default: break;
  }
}

std::string PageSetupDialog::Refusal() const {
  if (!MarginAccepted(config_.leftMargin)) return "左边距的设置值不正确。";
  if (!MarginAccepted(config_.topMargin)) return "上边距的设置值不正确。";
  // Both heights keep to what the printing library accepts: a height it
  // refuses would stop every receipt.
  if (config_.pageHeight.empty()) return HeightRefusal("旧板票据纸张高度");
  if (!PageHeightAccepted(boost::lexical_cast<int>(config_.pageHeight))) return HeightRefusal("旧板票据纸张高度");
  if (!PrintableHeight(config_.newPageHeight)) return HeightRefusal("新版票据纸张高度");
  return "";
}

void PageSetupDialog::Save() {
  bool failed = false;
  Guarded(view_, "保存打印配置文件时发生意外错误", "", [&] {
    config_.printer = Utf8ToAnsi(view_.Text(kPrinterEdit));
    config_.leftMargin = Utf8ToAnsi(view_.Text(kLeftMarginEdit));
    config_.topMargin = Utf8ToAnsi(view_.Text(kTopMarginEdit));
    config_.pageHeight = Utf8ToAnsi(view_.Text(kPageHeightEdit));
    config_.newPageHeight = Utf8ToAnsi(view_.Text(kNewPageHeightEdit));
    config_.invoiceType = invoiceType_;
    config_.printDetail = printDetail_;
    const std::string refusal = Refusal();
    if (!refusal.empty()) {
      view_.MessageBox(refusal, "警告", MessageIcon::Warning);
      return;
    }
    config_.SaveConfig();
    view_.MessageBox("保存打印配置文件成功。", "信息", MessageIcon::Information);
  }, failed);
}

}  // namespace printing
