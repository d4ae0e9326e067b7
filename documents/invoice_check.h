#pragma once
// The invoice record that a host may set for the next confirmation.
#include <string>

struct InvoiceRecord {
  std::wstring tradeno;
  std::wstring text1;  // at most 12 characters
  std::wstring text2;  // 8
  std::wstring text3;  // 12
  std::wstring text4;  // 20
  int set = 0;         // 1 = set
};

// 0 to go on, 1 to refuse with `message` (ANSI). When the record is set and
// belongs to `tradeno`, gives the two invoice texts "text1-text2" and
// "text3-text4"; a set record is cleared in every case.
int CheckInvoiceInfo(const std::wstring& tradeno, InvoiceRecord& record, std::string& message,
                     std::string& firstInvoice, std::string& secondInvoice);
void ClearInvoiceInfo(InvoiceRecord& record);
