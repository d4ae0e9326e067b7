#pragma once
// One receipt: binds the layout, settings and print-data documents, sets the
// printer up and prints every text, table and line of the layout on one page.
#include <libxml/tree.h>

#include <string>
#include <string_view>
#include <vector>

#include "printing/layout_descriptors.h"
#include "printing/page_settings.h"
#include "printing/printer_device.h"

namespace printing {

class PrintJob {
 public:
  explicit PrintJob(PrinterSystem& system = PrinterSystem::Standard());
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  // Fails with a text when a document has no root element.
  int Bind(xmlDoc* layout, xmlDoc* settings, xmlDoc* data, int invoiceVersion);
  // Prints the page. On any failure after the document was started the
  // document is dropped: no half receipt reaches the printer.
  void Print();

  // 1 when the last detail table printed all of its rows.
  int DetailsPrinted = 0;

 private:
  void RunPrint();
  // A step of the printer's own: what fails in it is a PrinterFailure.
  template <class F>
  void AtPrinter(F&& step);
  [[noreturn]] void FailAtPrinter(std::string_view utf8);
  void PrintTexts();
  void PrintLines();
  void PrintTables();
  void PlaceTable(const OutTableDescriptor& d);
  void PrintTableType1(xmlNode* element, const OutTableDescriptor& d);
  void PrintTableGrid(xmlNode* element, const OutTableDescriptor& d, bool numeric);
  void PrintTableType3(xmlNode* element, const OutTableDescriptor& d);
  xmlNode* SelectDataTable(const std::wstring& name);
  bool DetailsHidden() const { return PrintDetail == 0 || DetailOverflow == 1; }

  xmlDoc* dataDoc_ = nullptr;
  xmlDoc* layoutDoc_ = nullptr;
  xmlDoc* settingsDoc_ = nullptr;
  xmlNode* dataRoot_ = nullptr;
  xmlNode* layoutRoot_ = nullptr;
  xmlNode* settingsRoot_ = nullptr;
  PrinterDevice device_;
  PageSettings page_;
  int DetailOverflow = 0;
  int PrintDetail = 0;
  int InvoiceVersion = 1;
};

}  // namespace printing
