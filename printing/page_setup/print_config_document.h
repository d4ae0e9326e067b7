#pragma once
// The print settings file as the settings editor edits it: seven values
// read from and written back into the loaded document, in place.
#include <string>

#include "printing/xml_access.h"

namespace printing {

class PrintConfigDocument {
 public:
  // Loads the file and reads the values. A file without v133_PageHeight
  // gains it ("1270") and is saved at once. Throws std::runtime_error (CP936
  // text) on any failure. A Margin attribute that is absent leaves its text
  // as it was.
  void LoadConfig(const std::wstring& path);
  // Writes the values into the loaded document and saves it to the path.
  void SaveConfig();

  // Narrow texts (code page 936).
  std::string printer;
  std::string invoiceType;
  std::string printDetail;
  std::string topMargin;
  std::string leftMargin;
  std::string pageHeight;
  std::string newPageHeight;  // v133_PageHeight
  std::wstring path;

 private:
  xml::Document doc_;
};

}  // namespace printing
