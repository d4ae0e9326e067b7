/*
 * Prints one receipt: PrintReceipt reads the print data, finds the settings file through the
 * registry, loads the layout that ChooseLayout picks, prepares the fee details where needed and
 * hands the three documents to a PrintJob. The order matters: the choice needs both the data and
 * InvoiceType from the settings, and the preparation takes its row count from the layout.
 * CopyMessage fits a failure's text into a caller's buffer.
 */
#include "printing/receipt_printing.h"

#include <algorithm>
#include <initializer_list>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "printing/fee_tables.h"
#include "printing/print_job.h"
#include "printing/stage.h"
#include "printing/xml_access.h"

namespace printing {
namespace {

bool OneOf(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

// Insurance types whose old receipts are on pre-printed stock only.
bool InS(int insuranceType) { return OneOf(insuranceType, {3, 33, 91, 92, 93, 300, 911}); }

}  // namespace

// A trade source other than 0, 1 or 2 leaves fileName empty and rowDefault 0; PrintReceipt then
// loads with an empty path instead of one inside the folder.
LayoutChoice ChooseLayout(int tradeSource, int ins, int medicalServiceFee, int version, int invoiceType) {
  LayoutChoice c;
  if (tradeSource == 1) {
    c.fileName = ins == 999 ? L"zzgy_nation_print_format2.xml" : L"zzgy_print_format2.xml";
    c.rowDefault = 10;
  } else if (tradeSource == 2) {
    c.rowDefault = 10;
    if (ins == 31) {
      c.fileName = L"wpcf_lx_print_format2.xml";
      c.rowDefault = 15;
    } else if (ins == 32) {
      c.fileName = L"wpcf_gl_print_format2.xml";
      c.rowDefault = 14;
    } else if (OneOf(ins, {91, 92, 93})) {
      c.fileName = L"wpcf_ls_print_format2.xml";
    } else if (ins == 300) {
      c.fileName = L"wpcf_gwy_print_format2.xml";
    } else if (ins == 911) {
      c.fileName = L"wpcf_lsia_print_format2.xml";
    } else {
      c.fileName = L"wpcf_jb_print_format2.xml";
    }
  } else if (tradeSource == 0) {
    // Tested before the pre-printed case, so a medical service fee receipt never ends as
    // nothingToPrint; its file names carry no version prefix.
    if (medicalServiceFee == 1) {
      // No row default is fixed for these layouts.
      c.rowDefault = 0;
      if (ins == 31)
        c.fileName = L"lx_print_format3.xml";
      else if (ins == 32)
        c.fileName = L"gl_print_format3.xml";
      else if (OneOf(ins, {91, 92, 93}))
        c.fileName = L"ls_print_format3.xml";
      else
        c.fileName = L"print_format3.xml";
      return c;
    }
    if (InS(ins) && version == 1 && invoiceType == 1) {
      c.nothingToPrint = true;
      return c;
    }
    // Insurance 911 gives v318_ls_print_format2.xml for version 3 but v133_lsia_print_format2.xml
    // for version 2. The last branch serves InS types whose version is none of 1, 2 and 3.
    std::wstring prefix;
    if (InS(ins) && version == 1 && invoiceType == 2)
      prefix = L"v133_";
    else if (version == 3)
      prefix = L"v318_";
    else if (version == 2)
      prefix = L"v133_";
    else if (InS(ins) && invoiceType == 2)
      prefix = L"v133_";
    std::wstring name = L"print_format";
    c.rowDefault = 10;
    switch (ins) {
      case 4: name = L"gs_print_format"; c.rowDefault = 15; break;
      case 31: name = L"lx_print_format"; c.rowDefault = 15; break;
      case 32: name = L"gl_print_format"; c.rowDefault = 14; break;
      case 91: case 92: case 93: name = L"ls_print_format"; break;
      case 300: name = L"gwy_print_format"; c.rowDefault = 11; break;
      case 911: name = version == 3 ? L"ls_print_format" : L"lsia_print_format"; break;
      case 999: name = L"nation_print_format"; break;
      default: break;
    }
    c.fileName = prefix + name + L"2.xml";
  }
  return c;
}

std::wstring PrintConfigFilePath(const char* section) {
  using namespace platform::registry;
  // A missing value, a type other than kSz and an empty text all give an empty path, so the caller
  // cannot tell them apart.
  auto value = GetValue(Hive::LocalMachine, std::string("SoftWare\\Tuvak\\") + section, "PrintConfigFilePath");
  if (!value || value->type != kSz) return std::wstring();
  std::string text = value->Text();
  if (text.empty()) return std::wstring();
  std::string utf8 = platform::WideToUtf8(platform::NarrowToWide(text));
  return platform::Utf8ToWide(platform::MapWindowsPath(utf8));
}

int PrintReceipt(const std::wstring& folder, const std::u16string& printData, int* out, int selector) {
  PrintJob job;
  xml::Document data, settings, layout;
  int insuranceType = 3, medicalServiceFee = 0, invoiceVersion = 1, tradeSource = 0;

  RunStage("解析打印数据XML时发生意外错误", kEntryStage, [&] {
    xml::LoadXmlDocumentUtf8(data, platform::Utf16ToUtf8(printData));
    insuranceType = xml::GetRootChildInt(data.get(), L"InsuranceType", 3);
    medicalServiceFee = xml::GetRootChildInt(data.get(), L"IsMedicalServiceFee", 0);
    invoiceVersion = xml::GetRootChildInt(data.get(), L"InvoiceVersion", 1);
    tradeSource = xml::GetRootChildInt(data.get(), L"TradeSource", 0);
  });

  std::wstring settingsFile;
  RunStage("解析打印配置XML文件时发生意外错误", kEntryStage, [&] {
    std::wstring outpatient = PrintConfigFilePath("Outpatient");
    std::wstring pharmacy = PrintConfigFilePath("Pharmecy");
    settingsFile = selector == 0 ? outpatient : pharmacy;
    xml::LoadXmlDocument(settings, settingsFile, false);
  });

  bool nothingToPrint = RunStage("解析打印格式XML文件时发生意外错误", kEntryStage, [&] {
    const int invoiceType = xml::GetRootChildInt(settings.get(), L"InvoiceType", 1);
    LayoutChoice choice = ChooseLayout(tradeSource, insuranceType, medicalServiceFee, invoiceVersion, invoiceType);
    if (choice.nothingToPrint) return true;
    std::wstring path = choice.fileName.empty() ? std::wstring() : folder + L"/" + choice.fileName;
    xml::LoadXmlDocument(layout, path, false);

    const bool inS = OneOf(insuranceType, {3, 33, 91, 92, 93, 300, 911});
    // Version 3 takes the V318 preparation whatever the selector, or none with a medical service
    // fee. Other versions take the V133 one for a nonzero selector, for version 2 without that
    // fee, or for an InS type with invoice type 2. Insurance 31 with version 1 and selector 0
    // therefore prints unprepared data.
    if (invoiceVersion == 3) {
      if (medicalServiceFee != 1) {
        int rows = xml::GetRootChildInt(layout.get(), L"DetailRowCount", 10);
        int printDetail = xml::GetRootChildInt(settings.get(), L"PrintDetail", 1);
        PrepareV318Details(data.get(), rows, printDetail, out);
      }
    } else if (selector != 0 || (medicalServiceFee != 1 && invoiceVersion == 2) || (inS && invoiceType == 2)) {
      int rows = xml::GetRootChildInt(layout.get(), L"DetailRowCount", choice.rowDefault);
      int printDetail = xml::GetRootChildInt(settings.get(), L"PrintDetail", 1);
      PrepareV133Details(data.get(), rows, printDetail, out);
    }
    return false;
  });
  if (nothingToPrint) return kNothingPrinted;

  RunStage("初始化打印对象时发生意外错误", kEntryStage,
           [&] { job.Bind(layout.get(), settings.get(), data.get(), invoiceVersion); });
  // Not wrapped in RunStage, which would flatten a PrinterFailure into a plain std::runtime_error
  // and lose printer(). Other exceptions pass to the caller unchanged.
  try {
    job.Print();
  } catch (const PrinterFailure& failure) {
    // After the system's own text, which printer failed and the settings
    // file that names it: the counter mends one or the other.
    std::wstring names;
    if (!failure.printer().empty()) names += L"\r\n打印机：" + failure.printer();
    names += L"\r\n打印配置文件：" + settingsFile;
    // what() is already CP936, so only the added names are converted, and FailAnsi throws the
    // joined text without converting it again.
    FailAnsi(failure.what() + platform::WideToNarrow(names));
  }
  // For version 1 this count replaces anything the preparation stored there; out may be null.
  if (invoiceVersion == 1 && out) *out = job.DetailsPrinted;
  return kPrinted;
}

void CopyMessage(char* buffer, int size, const std::string& text) {
  if (!buffer || size <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  // Do not end on the lead byte of a double-byte character.
  size_t i = 0;
  // Walks from the start because a trail byte can also lie in the lead range, so the last byte
  // alone proves nothing. With size 5 and a text of one single-byte and two double-byte
  // characters, n is 4 and i goes 0, 1, 3; the next step would reach 5, so 3 bytes and the NUL are
  // written.
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    size_t len = (b >= 0x81 && b <= 0xFE) ? 2 : 1;
    if (i + len > n) break;
    i += len;
  }
  text.copy(buffer, i);
  buffer[i] = '\0';
}

}  // namespace printing
