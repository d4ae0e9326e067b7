#pragma once
// The print-data document of one receipt, as both receipt builders write it:
// the names the layout files refer to and the number forms of its values.
// The printing library finds entries by these names, so they are spelled
// exactly as the layouts expect.
#include <array>
#include <string>

#include "documents/xml_doc.h"

namespace receipt_data {

// One fee category row of v133_Amount / v318_Amount.
struct CategoryName {
  const char* element;
  const char* cnName;  // UTF-8 source text
};
// The thirteen category rows, in writing order.
extern const std::array<CategoryName, 13> kAmountCategories;
// Their amounts in the same order.
using CategoryAmounts = std::array<double, 13>;

// The values of one Detail item row.
struct DetailItem {
  std::wstring name, feeType, standards, unit;
  double price = 0, quantity = 0, amount = 0, feeIn = 0, feeOut = 0;
};

// Writes one document: root values, the named texts and the named tables.
// Narrow texts are ANSI (code page 936); UTF-8 literals go through platform::Utf8ToAnsi.
class ReceiptWriter {
 public:
  explicit ReceiptWriter(XMLDoc& doc);

  // A root value (narrow text).
  void RootValue(const char* name, const std::string& value);
  void RootValue(const char* name, const std::wstring& value);

  // A named text.
  void Text(const char* name, const std::wstring& value);
  void Text(const char* name, const std::string& value);
  void Money(const char* name, double value);
  void Int(const char* name, int value);

  // A named table, appended to the table list; rows go under it.
  XmlNode Table(const char* name);
  // A value row: the amount rounded half up and written with 2 decimals.
  void MoneyRow(XmlNode table, const char* name, double value);
  void TextRow(XmlNode table, const char* name, const std::wstring& value);
  void TextRow(XmlNode table, const char* name, const std::string& value);
  // The thirteen category rows with their Chinese names.
  void CategoryRows(XmlNode table, const CategoryAmounts& amounts);
  // One Item row of the Detail table: the price with 4 decimals, the amount
  // as money (2 decimals, rounded half up).
  void DetailRow(XmlNode table, const DetailItem& item);
  // An Item row without text and attributes; the attributes come next.
  XmlNode ItemRow(XmlNode table);
  void Attribute(XmlNode item, const char* name, const std::wstring& value);
  void Attribute(XmlNode item, const char* name, const std::string& value);

  // Puts the text and table lists under root, closes the document and
  // returns its text (UTF-16, as the printing library takes it).
  std::u16string Finish();

  XMLDoc& doc;

 private:
  XmlNode textList_;
  XmlNode tableList_;
};

// "男", "女" or "未说明" (ANSI) for the person's sex code.
std::string SexText(int sex);
// The Quantity attribute: a whole count as an integer, any other with two
// decimals. The count is taken as whole only when it is within 0.00001 of
// its truncation after adding 0.00005, so a negative whole count keeps its
// decimals (-2 gives -2.00).
std::string QuantityText(double count);
// The parts of a trade date for Date / DateYear / DateMonth / DateDay: the
// OLE date 0 (1899-12-30) for a date that does not parse.
struct TradeDate {
  std::string text;  // YYYY-MM-DD
  int year = 1899, month = 12, day = 30;
};
TradeDate DateOf(double oleDate);

}  // namespace receipt_data
