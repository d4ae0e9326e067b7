#pragma once
// Reading receipt print-data documents in tests, and hand-built trades.
#include <string>
#include <vector>

#include "DSNationTrade.h"
#include "QELNTrade.h"
#include "printing/xml_access.h"

namespace receipt_data::testing {

// One print-data document; every text comes back as UTF-8.
class ReceiptDoc {
 public:
  explicit ReceiptDoc(const std::u16string& text);
  std::string Root(const std::string& name) const;  // "<missing>" when absent
  std::string Text(const std::string& name) const;  // "<missing>" when absent
  std::vector<std::string> TextNames() const;
  std::vector<std::string> TableNames() const;
  // Element names of a table's rows, in order.
  std::vector<std::string> RowNames(const std::string& table) const;
  std::string Row(const std::string& table, const std::string& element) const;
  std::string RowAttr(const std::string& table, const std::string& element, const std::string& attr) const;
  // Attribute of the index-th Item row (from 0).
  std::string Item(const std::string& table, int index, const std::string& attr) const;
  int ItemCount(const std::string& table) const;
  std::string RootVersion() const;

 private:
  xmlNode* One(const std::string& xpath) const;
  printing::xml::Document doc_;
};

// Wide text from a UTF-8 literal.
std::wstring W(const std::string& utf8);

// A finished QELN trade of a type-3 insured person with two fee items.
LCYBQELN::Trade LocalTrade();
// A finished off-site trade with two fee items and five funds.
LCYBDSNation::Trade NationTrade();

}  // namespace receipt_data::testing
