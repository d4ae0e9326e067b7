/*
 * Writes and reads test files, turns finished PDFs back into text, words, page data or pixels, and
 * supplies a printer system whose answers a test can choose. The PDF readers start command-line
 * tools by absolute path, let them write a file beside the PDF and then parse that file. The fake
 * printer looks at its public fields on each call, so a test sets them before it runs the job. Two
 * small builders wrap settings and layout elements into complete documents.
 */
#include "printing/tests/test_support.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/codepage.h"
#include "platform/process.h"

namespace printing::testing {

void WriteFile(const std::filesystem::path& path, const std::string& utf8) {
  std::ofstream f(path, std::ios::binary);
  f << utf8;
}

std::string ReadFile(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, so the PDF readers built on this report
  // no text instead of failing.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

xml::Document ParseUtf8(const std::string& text) {
  xml::Document doc;
  xml::LoadXmlDocumentUtf8(doc, text);
  return doc;
}

std::string Utf8(const std::string& ansi) { return platform::WideToUtf8(platform::NarrowToWide(ansi)); }

std::string RunForOutput(const std::string& program, std::vector<std::string> args,
                         const std::filesystem::path& outFile) {
  // The old output goes first: if the program fails, the result is empty and not the text of an
  // earlier print to the same PDF.
  std::filesystem::remove(outFile);
  args.push_back(outFile.string());
  platform::StartProgram(program, args, true);
  return ReadFile(outFile);
}

std::vector<Word> PdfWords(const std::filesystem::path& pdf) {
  std::string html = RunForOutput("/usr/bin/pdftotext", {"-bbox", pdf.string()}, pdf.string() + ".html");
  std::vector<Word> words;
  // The text is taken as it stands in the tool's output, so an ampersand stays in its escaped
  // form.
  std::regex re(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it) {
    const auto& m = *it;
    words.push_back({m[5].str(), std::stod(m[1].str()), std::stod(m[2].str()), std::stod(m[3].str()),
                     std::stod(m[4].str())});
  }
  return words;
}

std::string PdfText(const std::filesystem::path& pdf) {
  return RunForOutput("/usr/bin/pdftotext", {"-layout", pdf.string()}, pdf.string() + ".txt");
}

std::pair<double, double> PdfPageSize(const std::filesystem::path& pdf) {
  auto out = pdf.string() + ".info";
  // pdfinfo writes to stdout only: run it through the file helper by name.
  platform::StartProgram("/usr/bin/sh", {"-c", "/usr/bin/pdfinfo \"$0\" > \"$1\"", pdf.string(), out}, true);
  std::string info = ReadFile(out);
  std::smatch m;
  if (std::regex_search(info, m, std::regex(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)")))
    return {std::stod(m[1].str()), std::stod(m[2].str())};
  return {0, 0};
}

int PdfPages(const std::filesystem::path& pdf) {
  auto out = pdf.string() + ".info";
  platform::StartProgram("/usr/bin/sh", {"-c", "/usr/bin/pdfinfo \"$0\" > \"$1\"", pdf.string(), out}, true);
  std::string info = ReadFile(out);
  std::smatch m;
  if (std::regex_search(info, m, std::regex(R"(Pages:\s+([0-9]+))"))) return std::stoi(m[1].str());
  // Zero stands for a missing or unreadable PDF as well.
  return 0;
}

std::optional<Word> FindWord(const std::vector<Word>& words, const std::string& text) {
  for (const auto& w : words)
    if (w.text == text) return w;
  return std::nullopt;
}

std::optional<Box> InkBox(const std::filesystem::path& pdf, int dpi) {
  std::filesystem::path prefix = pdf.string() + ".page";
  platform::StartProgram("/usr/bin/pdftoppm", {"-r", std::to_string(dpi), "-gray", "-singlefile", pdf.string(),
                                               prefix.string()},
                         true);
  std::string pgm = ReadFile(prefix.string() + ".pgm");
  int width = 0, height = 0, maxval = 0, consumed = 0;
  // The %n directive is not counted in sscanf's return value, so three numbers mean a complete
  // header.
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &maxval, &consumed) != 3) return std::nullopt;
  // One whitespace byte separates the header from the pixels: if the maximum value ends after 12
  // bytes, the pixels start at index 13.
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (pgm.size() < start + static_cast<size_t>(width) * height) return std::nullopt;
  std::optional<Box> box;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // With a maximum of 255, pixels from 128 up count as paper. The cast matters where char is
      // signed: 200 would read as -56 and pass for ink.
      if (static_cast<unsigned char>(pgm[start + static_cast<size_t>(y) * width + x]) > maxval / 2) continue;
      // The box starts at the first dark pixel and grows with inclusive edges; a blank page yields
      // no box.
      if (!box) box = Box{x, y, x, y};
      box->left = std::min(box->left, x);
      box->top = std::min(box->top, y);
      box->right = std::max(box->right, x);
      box->bottom = std::max(box->bottom, y);
    }
  return box;
}


std::optional<Resolution> FakePrinterSystem::PrintQuality(const std::string& name) {
  if (qualityFails || !IsPdfName(name)) return std::nullopt;
  return Resolution{dpiX, dpiY};
}

namespace {
class FakeTarget : public PdfFileTarget {
 public:
  FakeTarget(std::string path, int dpiX, int dpiY, int top, int code)
      : PdfFileTarget(std::move(path), dpiX, dpiY, top), code_(code) {}
  // The length still reaches the PDF target; only the answer is replaced by the code the test
  // chose.
  int SetPaperLength(int tenthsMm) override {
    PdfFileTarget::SetPaperLength(tenthsMm);
    return code_;
  }

 private:
  int code_;
};
}  // namespace

std::unique_ptr<PrintTarget> FakePrinterSystem::Open(const std::string& name) {
  if (!IsPdfName(name) || openFails) return nullptr;
  // Dropping the first four characters, "pdf:", leaves the path of the output file.
  return std::make_unique<FakeTarget>(name.substr(4), dpiX, dpiY, topOffset, paperLengthCode);
}

std::string SettingsXml(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>" + inner + "</root>\n";
}

std::string LayoutXml(const std::string& items, const std::string& extraRoot) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>" + extraRoot +
         "<FontDesc><Font FontIndex=\"F1\" Name=\"宋体\" Size=\"12\"/>"
         "<Font FontIndex=\"F2\" Name=\"黑体\" Size=\"10\"/></FontDesc>" +
         items + "</root>\n";
}

}  // namespace printing::testing
