#pragma once
// Fixtures for the printing tests: documents built from text, PDF reading
// through poppler's command-line tools, and a printer system with settable
// resolution and unprintable area.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"
#include "printing/print_job.h"
#include "printing/printer_system.h"
#include "printing/xml_access.h"

namespace printing::testing {

void WriteFile(const std::filesystem::path& path, const std::string& utf8);
std::string ReadFile(const std::filesystem::path& path);
xml::Document ParseUtf8(const std::string& text);
// CP936 bytes to UTF-8, for comparing messages.
std::string Utf8(const std::string& ansi);

// Runs a program (absolute path) with its output in a file; returns it.
std::string RunForOutput(const std::string& program, std::vector<std::string> args,
                         const std::filesystem::path& outFile);

// A word of `pdftotext -bbox`, in points.
struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;
};
std::vector<Word> PdfWords(const std::filesystem::path& pdf);
std::string PdfText(const std::filesystem::path& pdf);  // pdftotext -layout
// pdfinfo's "Page size" in points.
std::pair<double, double> PdfPageSize(const std::filesystem::path& pdf);
int PdfPages(const std::filesystem::path& pdf);
std::optional<Word> FindWord(const std::vector<Word>& words, const std::string& text);
// The bounding box of the dark pixels of the first page rendered at `dpi`.
struct Box {
  int left, top, right, bottom;
};
std::optional<Box> InkBox(const std::filesystem::path& pdf, int dpi);

// Printers named "pdf:<path>", with the resolution and top offset chosen
// by the test; an empty default printer unless one is set.
class FakePrinterSystem : public PrinterSystem {
 public:
  int dpiX = 600;
  int dpiY = 600;
  int topOffset = 0;
  bool qualityFails = false;
  bool openFails = false;
  int paperLengthCode = 0;  // what setting the paper length answers
  std::string defaultPrinter;
  std::string DefaultPrinter() override { return defaultPrinter; }
  std::optional<Resolution> PrintQuality(const std::string& name) override;
  std::unique_ptr<PrintTarget> Open(const std::string& name) override;
};

// A settings file with the given inner elements.
std::string SettingsXml(const std::string& inner);
// A layout file: fonts F1 (宋体 12) and F2 (黑体 10) plus the given items.
std::string LayoutXml(const std::string& items, const std::string& extraRoot = "");

// Runs print jobs on a PDF printer in a temporary folder.
class PrintJobTest : public ::testing::Test {
 protected:
  std::filesystem::path Pdf() const { return world.dir() / "out.pdf"; }
  std::string PdfPrinter() const { return "<Printer>pdf:" + Pdf().string() + "</Printer>"; }

  // Runs a job; returns "" or the failure's text in UTF-8.
  std::string Run(const std::string& layoutXml, const std::string& settingsXml, const std::string& dataXml,
                  int invoiceVersion = 1) {
    layout = ParseUtf8(layoutXml);
    settings = ParseUtf8(settingsXml);
    data = ParseUtf8(dataXml);
    job = std::make_unique<PrintJob>(printers);
    try {
      job->Bind(layout.get(), settings.get(), data.get(), invoiceVersion);
      job->Print();
    } catch (const std::exception& e) {
      return Utf8(e.what());
    }
    return "";
  }

  std::string Settings(const std::string& extra = "") {
    return SettingsXml(PdfPrinter() + "<PrintDetail>1</PrintDetail>" + extra);
  }

  platform::testing::TempWorld world;
  FakePrinterSystem printers;
  xml::Document layout, settings, data;
  std::unique_ptr<PrintJob> job;
};

}  // namespace printing::testing
