/*
 * Prints one receipt from three XML documents: the layout says what goes where, the settings
 * describe the printer and page, and the data holds the values. Bind must come first, since Print
 * works on the document pointers it stores. RunPrint then prepares the device, draws texts, tables
 * and lines, and delivers the page. Failures travel as exceptions, and Print drops the started
 * document before passing them on.
 */
#include "printing/print_job.h"

#include "platform/codepage.h"
#include "printing/amount_in_words.h"
#include "printing/stage.h"
#include "printing/xml_access.h"

namespace printing {
namespace {

// A failure with a text passes on; any other failure becomes `text`.
template <class F>
void PassOrFail(std::string_view text, F&& fn) {
  try {
    fn();
  } catch (const std::exception&) {
    throw;
  } catch (const char*) {
    throw;
  } catch (const std::string&) {
    throw;
  } catch (...) {
    // Reached by a thrown type not listed above, such as an int, which carries no text to show.
    Fail(text);
  }
}

}  // namespace

PrintJob::PrintJob(PrinterSystem& system) : device_(system) {}

// Keeps the pointers without copying or freeing the documents, so they must stay alive until Print
// has finished. The data is checked first: if several roots are missing, the data's message is the
// one reported. Success is always 0.
int PrintJob::Bind(xmlDoc* layout, xmlDoc* settings, xmlDoc* data, int invoiceVersion) {
  layoutDoc_ = layout;
  settingsDoc_ = settings;
  dataDoc_ = data;
  InvoiceVersion = invoiceVersion;
  dataRoot_ = xml::SelectNode(dataDoc_, L"root");
  if (!dataRoot_) Fail("在打印数据xml中未找到root元素，请检查xml格式是否正确");
  layoutRoot_ = xml::SelectNode(layoutDoc_, L"root");
  if (!layoutRoot_) Fail("在打印格式文件中未找到root元素，请检查xml文件格式是否正确");
  settingsRoot_ = xml::SelectNode(settingsDoc_, L"root");
  if (!settingsRoot_) Fail("在打印设置文件中未找到root元素，请检查xml文件格式是否正确");
  page_.BindDocuments(layoutRoot_, settingsRoot_, &device_);
  return 0;
}

void PrintJob::Print() {
  try {
    RunPrint();
  } catch (...) {
    // Does no harm when the failure came before a document was started, because the target ignores
    // an abort without an open surface.
    device_.AbortDocument();
    throw;
  }
}

template <class F>
void PrintJob::AtPrinter(F&& step) {
  try {
    step();
  } catch (const PrinterFailure&) {
    // Passed on as it is, with the text and printer name it was made with, instead of being
    // wrapped again below.
    throw;
  } catch (const std::exception& e) {
    throw PrinterFailure(e.what(), page_.printerName);
  }
}

void PrintJob::FailAtPrinter(std::string_view utf8) {
  throw PrinterFailure(platform::Utf8ToAnsi(utf8), page_.printerName);
}

// The order matters: fonts are sized from the resolution of the opened device, and the paper
// length must be known before StartPrint, which fixes the page size from it.
void PrintJob::RunPrint() {
  DetailOverflow = 0;
  PrintDetail = 0;
  PrintDetail = page_.ReadPrintDetail();
  if (page_.ReadPrinterName() != 0) FailAtPrinter("取得打印机信息失败，请检查是否正确连接了打印设备");
  if (page_.ReadPrintQuality() != 0) FailAtPrinter("取打印机的打印质量失败，请检查打印机名设置是否正确");
  if (device_.OpenDevice(page_.printerName) != 0) FailAtPrinter("初始化打印机失败，请检查打印机名设置是否正确");
  AtPrinter([&] { page_.ApplyPageHeight(InvoiceVersion); });
  if (device_.StartPrint() != 0) FailAtPrinter("设置开始打印（StartPrint）时发生意外错误");
  PassOrFail("设置打印机字体集合时发生意外错误", [&] { page_.CreateFonts(); });
  if (device_.StartPage() != 0) FailAtPrinter("设置开始打印页面（StartPage）时发生意外错误");
  PassOrFail("设置页面余白时发生意外错误", [&] { page_.ApplyMargins(); });
  PrintTexts();
  PrintTables();
  PrintLines();
  device_.EndPrintPage();
  if (!device_.EndDocument()) FailAtPrinter("结束打印（EndDoc）时发生意外错误");
}

void PrintJob::PrintTexts() {
  RunStage("打印文本数据时发生意外错误", kPassStage, [&] {
    for (xmlNode* element : xml::SelectNodes(layoutDoc_, L"/root/OutTextDesc/OutText")) {
      OutTextDescriptor d = ReadOutTextDescriptor(element);
      int slot = page_.FontSlotOf(d.FontIndex);
      std::wstring text;
      // A default text in the layout wins and the data is not searched. Otherwise ConvertNumFrom,
      // when given, names the data entry whose number is written out in words; without it the
      // entry called Name is printed as text.
      if (!d.DefaultValue.empty()) {
        text = d.DefaultValue;
      } else {
        const std::wstring& name = d.ConvertNumFrom.empty() ? d.Name : d.ConvertNumFrom;
        xmlNode* source =
            xml::SelectNode(dataDoc_, L"/root/OutTextList/OutText[@Name=" + xml::XPathLiteral(name) + L"]");
        // An entry the data does not have leaves its place on the receipt blank and is not an
        // error.
        if (!source) continue;
        if (!d.ConvertNumFrom.empty()) {
          double amount = 0;
          xml::GetElementValue(source, amount);
          text = platform::NarrowToWide(AmountInWords(amount));
        } else {
          xml::GetElementValue(source, text);
        }
      }
      device_.linePosition = page_.DeviceY(page_.topMargin + d.Top);
      device_.currentSlot = slot;
      device_.SelectFont(slot, std::max(device_.currentVariant[slot], 0));
      if (d.Format == 1) device_.centringWidth = page_.DeviceX(d.ColumnWidth);
      if (d.Bold) device_.SelectFont(slot, 1);
      device_.PrintText(slot, text, d.Format, page_.DeviceX(d.Left));
      // Back to variant 0, so a bold text does not make the next text in the same slot bold: the
      // slot's current variant is reused above.
      device_.SelectFont(slot, 0);
    }
  });
}

void PrintJob::PrintLines() {
  RunStage("打印线段时发生意外错误", kPassStage, [&] {
    for (xmlNode* line : xml::SelectNodes(layoutDoc_, L"/root/OutLineDesc/OutLine")) {
      int x1 = 0, y1 = 0, x2 = 0, y2 = 0, mode = 0;
      if (DetailsHidden()) {
        int hide = 0;
        xml::GetAttributeValue(line, L"HideByDetailCount", hide);
        if (hide == 1) continue;
      }
      xml::GetAttributeValue(line, L"x1", x1);
      xml::GetAttributeValue(line, L"y1", y1);
      xml::GetAttributeValue(line, L"x2", x2);
      xml::GetAttributeValue(line, L"y2", y2);
      xml::GetAttributeValue(line, L"Mode", mode);
      page_.DrawLayoutLine(mode, x1, y1, x2, y2);
    }
  });
}

}  // namespace printing
