/*
 * Gives receipt tests two things: a reader that turns a print-data document into plain UTF-8
 * strings, and two trades filled with fixed values. The reader's constructor converts the UTF-16
 * text to UTF-8 and loads it once, and the queries then run XPath expressions against that one
 * document. Expressions are put together in UTF-8 and widened by W just before the lookup, while
 * results go back through U. The trades give neighbouring fields different values, so that a
 * receipt filled from the wrong field shows up in a comparison.
 */
#include "receipt_data/tests/receipt_test_support.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace receipt_data::testing {

namespace xml = printing::xml;

std::wstring W(const std::string& utf8) { return platform::Utf8ToWide(utf8); }

namespace {
std::string U(const std::wstring& w) { return platform::WideToUtf8(w); }
// Nothing is escaped here, so a name must not contain an apostrophe: XPath would end the literal
// there.
std::string Quote(const std::string& s) { return "'" + s + "'"; }
}  // namespace

ReceiptDoc::ReceiptDoc(const std::u16string& text) {
  xml::LoadXmlDocumentUtf8(doc_, platform::Utf16ToUtf8(text));
}

xmlNode* ReceiptDoc::One(const std::string& xpath) const { return xml::SelectNode(doc_.get(), W(xpath)); }

std::string ReceiptDoc::Root(const std::string& name) const {
  // The name is spliced into the path as it stands, so a relative path such as "a/b" reaches a
  // nested element too.
  xmlNode* n = One("/root/" + name);
  return n ? U(xml::GetNodeText(n)) : "<missing>";
}

std::string ReceiptDoc::RootVersion() const { return U(xml::GetNodeText(One("/root/@version"))); }

std::string ReceiptDoc::Text(const std::string& name) const {
  // The entry is found by its Name attribute, not by its element name, which is OutText for all of
  // them.
  xmlNode* n = One("/root/OutTextList/OutText[@Name=" + Quote(name) + "]");
  return n ? U(xml::GetNodeText(n)) : "<missing>";
}

std::vector<std::string> ReceiptDoc::TextNames() const {
  std::vector<std::string> names;
  for (xmlNode* n : xml::SelectNodes(doc_.get(), L"/root/OutTextList/OutText/@Name"))
    names.push_back(U(xml::GetNodeText(n)));
  return names;
}

std::vector<std::string> ReceiptDoc::TableNames() const {
  std::vector<std::string> names;
  for (xmlNode* n : xml::SelectNodes(doc_.get(), L"/root/OutTableList/OutTable/@Name"))
    names.push_back(U(xml::GetNodeText(n)));
  return names;
}

std::vector<std::string> ReceiptDoc::RowNames(const std::string& table) const {
  std::vector<std::string> names;
  // The final "*" matches child elements of whatever name, but neither text between them nor
  // attributes of the table.
  for (xmlNode* n : xml::SelectNodes(doc_.get(), W("/root/OutTableList/OutTable[@Name=" + Quote(table) + "]/*")))
    names.push_back(U(xml::NodeName(n)));
  return names;
}

std::string ReceiptDoc::Row(const std::string& table, const std::string& element) const {
  xmlNode* n = One("/root/OutTableList/OutTable[@Name=" + Quote(table) + "]/" + element);
  return n ? U(xml::GetNodeText(n)) : "<missing>";
}

std::string ReceiptDoc::RowAttr(const std::string& table, const std::string& element,
                                const std::string& attr) const {
  xmlNode* n = One("/root/OutTableList/OutTable[@Name=" + Quote(table) + "]/" + element + "/@" + attr);
  return n ? U(xml::GetNodeText(n)) : "<missing>";
}

std::string ReceiptDoc::Item(const std::string& table, int index, const std::string& attr) const {
  // XPath counts positions from 1, so index 0 asks for Item[1] and index 2 for Item[3].
  xmlNode* n = One("/root/OutTableList/OutTable[@Name=" + Quote(table) + "]/Item[" + std::to_string(index + 1) +
                   "]/@" + attr);
  return n ? U(xml::GetNodeText(n)) : "<missing>";
}

int ReceiptDoc::ItemCount(const std::string& table) const {
  // Rows with another element name are left out here, although RowNames lists them.
  return static_cast<int>(
      xml::SelectNodes(doc_.get(), W("/root/OutTableList/OutTable[@Name=" + Quote(table) + "]/Item")).size());
}

LCYBQELN::Trade LocalTrade() {
  LCYBQELN::Trade t{};
  t.tradeno = L"T20221011001";
  t.feeno = L"INV-7788";
  t.tradedate = L"2022-10-11 09:30:00";
  // The main amounts agree: 100 + 28.345 gives 128.345, and taking off fund 70 and personcountpay
  // 20 leaves the cash of 38.345. The third decimal forces output with two places to round.
  t.feeall = 128.345;
  t.feein = 100;
  t.feeout = 28.345;
  t.bigpay = 1;
  t.bcpay = 2;
  t.jcbz = 3;
  t.selfpay1 = 10;
  t.payfirst = 4;
  t.outofbig = 5;
  t.selfpay2 = 6;
  t.fund = 70;
  t.personcountpay = 20;
  t.personcountaftersub = 300.5;
  t.cash = 38.345;
  t.selffee = 7;
  t.sender = W("HIS 5.0");
  t._cpp_operator = W("收费员甲");
  t.bigpayleft = 8;
  t.servantpay = 9;
  t.buymode = L"0";
  t.treatmentAfter.feein = 11;
  t.treatmentAfter.bigpay = 12;
  t.medicatalog.medicine = 60;
  t.medicatalog.tmedicine = 30;
  // As a double this lies just below 1.005, so plain two-place formatting gives 1.00, while
  // rounding the decimal text half up gives 1.01.
  t.medicatalog.diagnosis = 1.005;
  t.medicatalog._cpp_register = 2;
  t.medicatalog.other = 3;
  t.person.card_no = L"C12345678";
  // The text itself says it is not to be printed, so it is easy to spot if ic_no is taken in place
  // of card_no.
  t.person.ic_no = L"IC-not-printed";
  t.person.personname = W("张三");
  t.person.sex = 1;
  t.person.fundtype = 3;
  t.person.text10 = L"0";
  t.person.redlist.isinredlist = 1;
  LCYBQELN::FeeItem a{};
  a.hisitemname = W("阿莫西林胶囊");
  // Differs from hisitemname on purpose of telling the two apart: the text means "not this name".
  a.itemname = W("不是这个名字");
  a.fee_type = L"101";
  a.specification = L"0.25g*24";
  a.unit = W("盒");
  a.unitprice = 12.5;
  a.count = 2;
  a.fee = 25;
  a.feein = 25;
  LCYBQELN::FeeItem b{};
  b.hisitemname = W("血常规");
  b.fee_type = L"1001";
  b.unit = W("次");
  // 1.23456 * 2.5 is exactly 3.0864, the fee below, so price, count and fee agree while having
  // more than two decimals.
  b.unitprice = 1.23456;
  b.count = 2.5;
  b.fee = 3.0864;
  b.feeout = 3.0864;
  t.feeitems = {a, b};
  return t;
}

LCYBDSNation::Trade NationTrade() {
  LCYBDSNation::Trade t{};
  t.tradeno = L"N20221011009";
  t.feeno = L"F-0099";
  t.tradedate = L"2022-10-11 14:05:06";
  t.curetype = 11;
  t.tradeoperator = W("操作员乙");
  t.sender = L"not the operator";
  // These amounts do not add up to a balanced bill (100 + 50 is far from 2.345); they serve to
  // tell the fields apart.
  t.feeall = 2.345;
  t.mzfeein = 100;
  t.mzfeeout = 50;
  t.mzbigpay = 4;
  t.bcpay = 1;
  t.jcbz = 2;
  t.selfpay1 = 30;
  t.selfpay2 = 5;
  t.mzpayfirst = 6;
  t.beyondbig = 7;
  t.personcountpay = 10;
  t.PersonCountBalance = 99;
  t.cash = 40;
  t.selffee = 3;
  t.bigpayleft = 8;
  t.GwybzPay = 9;
  t.out2scale = 11;
  t.out2price = 12;
  t.amount55 = 80;
  t.BasePay = 13;
  t.MzbzPay = 14;
  t.OtherPay = 15;
  t.person.ic_no = L"IC998877";
  t.person.card_no = L"card-not-printed";
  t.person.personname = W("王五");
  t.person.id_no = L"123456789012345678";
  t.person.sex = 2;
  t.treatment2.feein = 16;
  t.treatment2.bigpay = 17;
  t.medicatalog.medicine = 1.5;
  t.medicatalog.registfee = 2.5;
  t.medicatalog.otheropfee = 3.5;
  LCYBDSNation::FeeItem a{};
  a.hisitemname = W("布洛芬缓释胶囊");
  a.fee_type = L"101";
  a.specification = L"0.3g*20";
  a.unit = W("盒");
  a.unitprice = 1.23456;
  a.count = 2.5;
  a.fee = 3.0864;
  // The fee is split here: 3 + 0.0864 gives 3.0864.
  a.feein = 3;
  a.feeout = 0.0864;
  LCYBDSNation::FeeItem b{};
  b.hisitemname = W("诊查费");
  b.fee_type = L"601";
  b.unitprice = 10;
  b.count = 3;
  b.fee = 30;
  t.feeitems = {a, b};
  // Gives five funds named with the suffixes 1 to 5 and paying 1.005 to 5.005, so order and
  // rounding can both be checked.
  for (int i = 1; i <= 5; ++i) {
    LCYBDSNation::FundPayItem f{};
    f.FundName = W("基金") + std::to_wstring(i);
    f.FundPay = i + 0.005;
    t.fundpayinfo.fundpayitems.push_back(f);
  }
  return t;
}

}  // namespace receipt_data::testing
