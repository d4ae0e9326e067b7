/*
 * Writes the parts of a print-data document that both receipt kinds share, and formats sexes,
 * quantities and dates for them. A ReceiptWriter holds two lists, one for named texts and one for
 * tables, and fills them as its methods are called. Root values go straight under the root, while
 * the lists are attached by Finish, which therefore has to be the last call. Rows and items are
 * added to the table node that Table or ItemRow returned.
 */
#include "receipt_data/receipt_document.h"

#include <cmath>

#include "documents/divide_type.h"
#include "support/number_text.h"
#include "support/ole_date.h"
#include "platform/codepage.h"

using platform::Utf8ToAnsi;

namespace receipt_data {

// The order is a contract with the callers: CategoryAmounts holds bare numbers, and the one at
// index 11, for instance, is written as Register.
const std::array<CategoryName, 13> kAmountCategories = {{
    {"Diagnosis", "诊察费"},
    {"Examine", "检查费"},
    {"LabExam", "化验费"},
    {"Treatment", "治疗费"},
    {"Operation", "手术费"},
    {"Material", "卫生材料费"},
    {"Medicine", "西药费"},
    {"THerb", "中草药费"},
    {"TMedicine", "中成药费"},
    {"MedicineService", "药事服务费"},
    {"GeneralDiagnosis", "一般诊疗费"},
    {"Register", "挂号费"},
    {"Other", "其他门诊收费"},
}};

std::string SexText(int sex) {
  if (sex == 1) return Utf8ToAnsi("男");
  if (sex == 2) return Utf8ToAnsi("女");
  return Utf8ToAnsi("未说明");
}

// Prints a count without decimals when it is whole to within 0.00001. The small shift makes
// truncation land on the right number: 2.999995 becomes 3.000045, then 3, and prints as "3", while
// 2.5 truncates to 2, misses by 0.5 and keeps two decimals. The negated range test also catches
// NaN, which must not reach the cast to int.
std::string QuantityText(double count) {
  const double shifted = count + 0.00005;
  // Out of int range the count cannot be whole in this sense; keep decimals.
  if (!(std::fabs(shifted) < 2147483647.0)) return FixedToString(count, 2);
  const int n = static_cast<int>(shifted);
  if (std::fabs(count - n) < 0.00001) return IntToString(n);
  return FixedToString(count, 2);
}

TradeDate DateOf(double oleDate) {
  TradeDate d;
  DateParts parts;
  // If the date cannot be split, the three numbers keep the values a new TradeDate has; the text
  // is formatted either way.
  if (DateToParts(oleDate, parts)) {
    d.year = parts.year;
    d.month = parts.month;
    d.day = parts.day;
  }
  d.text = FormatDate(oleDate);
  return d;
}

// Both lists are created here but stay outside the tree until Finish.
ReceiptWriter::ReceiptWriter(XMLDoc& document)
    : doc(document), textList_(doc.NewElement("OutTextList")), tableList_(doc.NewElement("OutTableList")) {}

void ReceiptWriter::RootValue(const char* name, const std::string& value) {
  doc.AddChild(doc.GetRoot(), doc.NewElement(name, value));
}
void ReceiptWriter::RootValue(const char* name, const std::wstring& value) {
  doc.AddChild(doc.GetRoot(), doc.NewElement(name, value));
}

namespace {
// Serves wide, narrow and int values alike; Money stands apart because its element also needs the
// number of decimals.
template <class V>
void AddNamed(XMLDoc& doc, XmlNode list, const char* name, const V& value) {
  XmlNode e = doc.NewElement("OutText", value);
  doc.AttachAttribute(e, doc.NewAttribute("Name", name));
  doc.AddChild(list, e);
}
}  // namespace

void ReceiptWriter::Text(const char* name, const std::wstring& value) { AddNamed(doc, textList_, name, value); }
void ReceiptWriter::Text(const char* name, const std::string& value) { AddNamed(doc, textList_, name, value); }
void ReceiptWriter::Money(const char* name, double value) {
  XmlNode e = doc.NewElement("OutText", value, 2);
  doc.AttachAttribute(e, doc.NewAttribute("Name", name));
  doc.AddChild(textList_, e);
}
void ReceiptWriter::Int(const char* name, int value) { AddNamed(doc, textList_, name, value); }

// The table joins the list at once, so tables appear in the order of these calls, and the returned
// node can be filled later.
XmlNode ReceiptWriter::Table(const char* name) {
  XmlNode table = doc.NewElement("OutTable");
  doc.AttachAttribute(table, doc.NewAttribute("Name", name));
  doc.AddChild(tableList_, table);
  return table;
}

void ReceiptWriter::MoneyRow(XmlNode table, const char* name, double value) {
  doc.AddChild(table, doc.NewElement(name, value, 2));
}
void ReceiptWriter::TextRow(XmlNode table, const char* name, const std::wstring& value) {
  doc.AddChild(table, doc.NewElement(name, value));
}
void ReceiptWriter::TextRow(XmlNode table, const char* name, const std::string& value) {
  doc.AddChild(table, doc.NewElement(name, value));
}

// Needs one amount for each entry of kAmountCategories; zero amounts are written as well.
void ReceiptWriter::CategoryRows(XmlNode table, const CategoryAmounts& amounts) {
  for (std::size_t i = 0; i < kAmountCategories.size(); ++i) {
    XmlNode row = doc.NewElement(kAmountCategories[i].element, amounts[i], 2);
    doc.AttachAttribute(row, doc.NewAttribute("CNName", Utf8ToAnsi(kAmountCategories[i].cnName)));
    doc.AddChild(table, row);
  }
}

XmlNode ReceiptWriter::ItemRow(XmlNode table) {
  XmlNode item = doc.NewElement("Item");
  doc.AddChild(table, item);
  return item;
}
void ReceiptWriter::Attribute(XmlNode item, const char* name, const std::wstring& value) {
  doc.AttachAttribute(item, doc.NewAttribute(name, value));
}
void ReceiptWriter::Attribute(XmlNode item, const char* name, const std::string& value) {
  doc.AttachAttribute(item, doc.NewAttribute(name, value));
}

// Fee items have no rows of their own kind: every value becomes an attribute of one Item. The
// grade is not stored in the item but derived from its feeIn and feeOut.
void ReceiptWriter::DetailRow(XmlNode table, const DetailItem& d) {
  XmlNode item = ItemRow(table);
  Attribute(item, "Name", d.name);
  Attribute(item, "FeeType", d.feeType);
  Attribute(item, "Standards", d.standards);
  Attribute(item, "Unit", d.unit);
  doc.AttachAttribute(item, doc.NewAttribute("Price", d.price, 4));
  Attribute(item, "Quantity", QuantityText(d.quantity));
  // The item's amount is money like the totals it stands beside: rounded
  // half up to the cent. A unit price keeps its four places.
  Attribute(item, "Amount", FixedToString(RoundTo(d.amount, 2), 2));
  Attribute(item, "FeeGrade", GetDivideTypeName(d.feeIn, d.feeOut));
}

// Attaching the texts before the tables fixes their order in the output, however the calls were
// mixed. The text is copied out before Close, and the writer is not to be used afterwards.
std::u16string ReceiptWriter::Finish() {
  doc.AddChild(doc.GetRoot(), textList_);
  doc.AddChild(doc.GetRoot(), tableList_);
  doc.GetXmlText();
  std::u16string text = doc.XmlText();
  doc.Close();
  return text;
}

}  // namespace receipt_data
