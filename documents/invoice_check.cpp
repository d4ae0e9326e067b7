/*
 * Uses up a pending invoice record: the trade number must match and the four texts must fit before
 * two joined invoice texts are handed out.
 */
#include "documents/invoice_check.h"

#include "support/text_convert.h"

void ClearInvoiceInfo(InvoiceRecord& record) {
  record.tradeno.clear();
  record.text1.clear();
  record.text2.clear();
  record.text3.clear();
  record.text4.clear();
  record.set = 0;
}

int CheckInvoiceInfo(const std::wstring& tradeno, InvoiceRecord& record, std::string& message,
                     std::string& firstInvoice, std::string& secondInvoice) {
  // Without a set record the trade goes on and the output strings keep their old contents.
  if (record.set != 1) return 0;
  if (tradeno != record.tradeno) {
    message = WStringToString(L"军队接口setInvoiceInfo传入参数中的交易流水号与现交易流水号不匹配，不能进行后续操作。");
    ClearInvoiceInfo(record);
    return 1;
  }
  // A text of exactly the limit passes; one text over it refuses all four.
  if (record.text1.size() <= 12 && record.text2.size() <= 8 && record.text3.size() <= 12 &&
      record.text4.size() <= 20) {
    firstInvoice = WStringToString(record.text1 + L"-" + record.text2);
    secondInvoice = WStringToString(record.text3 + L"-" + record.text4);
    ClearInvoiceInfo(record);
    return 0;
  }
  message = WStringToString(L"军队接口setInvoiceInfo传入的参数存在数据超长的问题，不能进行后续操作。");
  ClearInvoiceInfo(record);
  return 1;
}
