#pragma once
// Fixtures for the printing tests: documents built from text, PDF reading
// through poppler's command-line tools, and a printer system with settable
// resolution and unprintable area.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Printers named "pdf:<path>", with the resolution and top offset chosen
// by the test; an empty default printer unless one is set.
class FakePrinterSystem : public PrinterSystem {
 public:
  int dpiX = 600;
  int dpiY = 600;
  int topOffset = 0;
  bool qualityFails = false;
  std::string defaultPrinter;
  std::string DefaultPrinter() override { return defaultPrinter; }
  std::optional<Resolution> PrintQuality(const std::string& name) override;
  std::unique_ptr<PrintTarget> Open(const std::string& name) override;
};

// A settings file with the given inner elements.
std::string SettingsXml(const std::string& inner);
// A layout file: fonts F1 (宋体 12) and F2 (黑体 10) plus the given items.
std::string LayoutXml(const std::string& items, const std::string& extraRoot = "");

}  // namespace printing::testing
