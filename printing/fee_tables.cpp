/*
 * Rewrites the receipt's XML tree in place. Both entry points run one routine, differing in table
 * names and in whether prices are shown. It reads the categories with their amounts, gathers the
 * detail items under them by fee code, and appends two new tables filled in turn, first with
 * category totals, then with detail lines or, failing that, a tip elsewhere in the tree.
 * Categories and items are read in full before the first append, so bad input found there stops
 * the work before any table is added.
 */
#include "printing/fee_tables.h"

#include <boost/lexical_cast.hpp>

#include <vector>

#include "platform/codepage.h"
#include "printing/stage.h"
#include "printing/xml_access.h"

namespace printing {
namespace {

struct Category {
  std::wstring name, cnName, amount;
  bool used = false;
};

struct DetailLine {
  std::wstring name, quantity, price, amount, grade;
};

// What sets one receipt apart from the other: the table read, the two tables made, and whether
// rows carry a price.
struct Flavour {
  const wchar_t* amountTable;
  const char* detail1;
  const char* detail2;
  bool withPrice;
};

constexpr Flavour kV133{L"v133_Amount", "v133_Detail1", "v133_Detail2", true};
constexpr Flavour kV318{L"v318_Amount", "v318_Detail1", "v318_Detail2", false};

xmlNode* Required(xmlNode* node) {
  if (!node) throw DomFailure{};
  return node;
}

// Tells a missing attribute, which fails, from an empty one, which passes the check.
std::wstring RequiredAttribute(xmlNode* element, const wchar_t* name) {
  if (!xmlHasProp(element, reinterpret_cast<const xmlChar*>(platform::WideToUtf8(name).c_str())))
    throw DomFailure{};
  std::wstring value;
  xml::GetAttributeValue(element, name, value);
  return value;
}

void AddRow(xmlDoc* doc, xmlNode* table, const Flavour& f, const DetailLine& line) {
  xmlNode* item = xml::AppendElement(doc, table, "Item");
  xml::SetAttribute(item, L"Name", line.name);
  xml::SetAttribute(item, L"Quantity", line.quantity);
  if (f.withPrice) xml::SetAttribute(item, L"Price", line.price);
  xml::SetAttribute(item, L"Amount", line.amount);
  xml::SetAttribute(item, L"FeeGrade", line.grade);
}

void Prepare(const Flavour& f, xmlDoc* doc, int detailRowCount, int printDetail, int* out) {
  RunStage("打印预处理时发生错误", kPrepareStage, [&] {
    // Cleared first, so that a failure at any later step leaves 0. A null out is allowed.
    if (out) *out = 0;
    xmlNode* amountTable =
        Required(xml::SelectNode(doc, std::wstring(L"/root/OutTableList/OutTable[@Name='") + f.amountTable + L"']"));
    std::vector<Category> categories;
    for (xmlNode* e : xml::ChildElements(amountTable)) {
      Category c;
      c.name = xml::NodeName(e);
      c.cnName = RequiredAttribute(e, L"CNName");
      if (!e->children) throw DomFailure{};  // a category without its amount
      c.amount = xml::GetNodeText(e);
      categories.push_back(c);
    }

    xmlNode* detailTable = Required(xml::SelectNode(doc, L"/root/OutTableList/OutTable[@Name='Detail']"));
    std::vector<xmlNode*> items = xml::ChildElements(detailTable);
    std::vector<DetailLine> lines;
    // Categories form the outer loop so that lines come out grouped in the amount table's order,
    // keeping the items' own order within each group.
    for (Category& c : categories) {
      for (xmlNode* item : items) {
        if (FeeCategoryOf(RequiredAttribute(item, L"FeeType")) != c.name) continue;
        c.used = true;
        DetailLine line;
        line.name = JoinNameStandards(RequiredAttribute(item, L"Name"), RequiredAttribute(item, L"Standards"));
        line.quantity = RequiredAttribute(item, L"Quantity") + L"/" + RequiredAttribute(item, L"Unit");
        // Read for both receipts, so an item without a price fails even where the price is not
        // shown.
        std::wstring price = RequiredAttribute(item, L"Price");
        if (f.withPrice) line.price = price;
        line.amount = RequiredAttribute(item, L"Amount");
        line.grade = RequiredAttribute(item, L"FeeGrade");
        lines.push_back(line);
      }
    }

    std::vector<Category> used;
    for (const Category& c : categories)
      if (c.used) used.push_back(c);
    // A blank row evens the count, so both tables hold equally many category rows and the detail
    // lines start level: 3 categories give 2 rows in each table.
    if (used.size() % 2) used.emplace_back();

    xmlNode* tableList = Required(xml::SelectNode(doc, L"/root/OutTableList"));
    xmlNode* tables[2] = {xml::AppendElement(doc, tableList, "OutTable"),
                          xml::AppendElement(doc, tableList, "OutTable")};
    xml::SetAttribute(tables[0], L"Name", platform::Utf8ToWide(f.detail1));
    xml::SetAttribute(tables[1], L"Name", platform::Utf8ToWide(f.detail2));

    for (size_t k = 0; k < used.size(); ++k) {
      DetailLine row;
      row.name = used[k].cnName;
      row.amount = used[k].amount;
      AddRow(doc, tables[k % 2], f, row);
    }

    // Rows of the longer table, rounded up: 4 category rows and 5 lines need 5, that is 2 and then
    // 3.
    const size_t needed = (lines.size() + used.size() + 1) / 2;
    // The category totals are in the tables by now and stay there; only the detail lines give way
    // to the tip. A negative row count is taken as zero, since the cast to an unsigned type would
    // make it huge.
    if (needed > static_cast<size_t>(std::max(detailRowCount, 0)) || printDetail != 1) {
      xmlNode* textList = Required(xml::SelectNode(doc, L"/root/OutTextList"));
      xmlNode* tip = xml::AppendElement(doc, textList, "OutText");
      xml::SetAttribute(tip, L"Name", L"RowLimitTip");
      xml::SetText(tip, printDetail == 0 ? L"您的费用明细将另行打印。" : L"费用明细条数已超过打印上限，请另行打印。");
      return;
    }
    if (out) *out = 1;
    for (size_t k = 0; k < lines.size(); ++k) AddRow(doc, tables[k % 2], f, lines[k]);
  });
}

}  // namespace

void PrepareV133Details(xmlDoc* data, int detailRowCount, int printDetail, int* out) {
  Prepare(kV133, data, detailRowCount, printDetail, out);
}

void PrepareV318Details(xmlDoc* data, int detailRowCount, int printDetail, int* out) {
  Prepare(kV318, data, detailRowCount, printDetail, out);
}

// The ranges do not overlap, so the order of the tests is free; a new range must keep that or be
// placed with care. 770, 890 to 899 and 940 to 949 are cut out of their neighbours for Material.
// Codes outside every range, such as 500, give Other.
std::wstring FeeCategoryOf(const std::wstring& code) {
  const int c = boost::lexical_cast<int>(code);
  auto in = [c](int lo, int hi) { return c >= lo && c <= hi; };
  if (in(600, 699)) return L"Diagnosis";
  if (in(700, 799) && c != 770) return L"Examine";
  if (in(1000, 1099)) return L"LabExam";
  if (in(800, 889)) return L"Treatment";
  if (in(900, 939) || in(950, 999)) return L"Operation";
  if (c == 770 || in(890, 899) || in(940, 949)) return L"Material";
  if (in(100, 199)) return L"Medicine";
  if (in(300, 399)) return L"THerb";
  if (in(200, 299)) return L"TMedicine";
  if (in(400, 499)) return L"Register";
  return L"Other";
}

// Only the name is ever cut, and only when it is over 16 bytes and the pair over 22, the slash not
// counted. Long standards can therefore still take the result past 22.
std::wstring JoinNameStandards(const std::wstring& name, const std::wstring& standards) {
  std::string n = platform::WideToNarrow(name);
  const std::string s = platform::WideToNarrow(standards);
  if (n.size() + s.size() > 22 && n.size() > 16) {
    // Standards of 6 bytes or more leave the name 16; shorter ones leave it the rest of the 22, so
    // 4 bytes leave 18. Either way keep is below the name's length, which keeps the index below in
    // range.
    size_t keep = s.size() >= 6 ? 16 : 22 - s.size();
    // A kept part that ends inside a double-byte character: odd run of
    // high-bit bytes at its end.
    size_t run = 0;
    for (size_t i = keep; i > 0 && (static_cast<unsigned char>(n[i - 1]) & 0x80); --i) ++run;
    // At 16 the split character is completed, above that it is dropped, so the name keeps at least
    // 16 bytes and short standards still fit the 22. One ASCII letter followed by high-bit pairs
    // has a run of 15 at 16, so 17 bytes are kept.
    if (run % 2) keep = keep <= 16 ? keep + 1 : keep - 1;
    n.resize(std::min(keep, n.size()));
  }
  std::wstring joined = platform::NarrowToWide(n + "/" + s);
  // A byte order mark at the front is not part of the name.
  if (!joined.empty() && joined.front() == L'\xFEFF') joined.erase(0, 1);
  return joined;
}

}  // namespace printing
