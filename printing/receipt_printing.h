#pragma once
// The receipt printing entry behind TuvakReceiptAndDetail: choose a layout
// file by the print data and the settings, prepare the fee tables, print.
#include <string>

namespace printing {

// Folder (no trailing separator) of a layout file choice.
struct LayoutChoice {
  bool nothingToPrint = false;  // pre-printed stock that this receipt is not printed on (-99)
  std::wstring fileName;        // "" when the trade source has no layouts
  int rowDefault = 0;           // default of DetailRowCount
};

LayoutChoice ChooseLayout(int tradeSource, int insuranceType, int isMedicalServiceFee, int invoiceVersion,
                          int invoiceType);

// The settings file path of a registry section ("Outpatient" or "Pharmecy"),
// "" when it is not set.
std::wstring PrintConfigFilePath(const char* section);

constexpr int kPrinted = 0;
constexpr int kFailed = -1;
constexpr int kNothingPrinted = -99;

// Prints one receipt with the layouts in `folder`. Returns kPrinted or
// kNothingPrinted, or fails with the CP936 text of the stage that failed.
int PrintReceipt(const std::wstring& folder, const std::u16string& printData, int* out, int selector);

// Copies a CP936 message into a caller's buffer of `size` bytes: never more
// than size - 1 bytes and a NUL, never half a double-byte character.
void CopyMessage(char* buffer, int size, const std::string& text);

}  // namespace printing
