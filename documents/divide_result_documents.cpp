// The DivideResult documents: the answer of a division and of a refund
// division, on the QELN and on the MZDivide record sets. One writer serves
// all four; the record sets differ only in how they hold the trade date and
// the person's ic_no.
#include <cmath>

#include "support/text_convert.h"
#include "documents/codec.h"
#include "support/number_text.h"
#include "support/ole_date.h"

namespace {

// The QELN trade keeps its date as "YYYY-MM-DD HH:MI:SS"; an unreadable one
// is day 0.
double TradeDate(const LCYBQELN::Trade& trade) { return ParseDateTime(WStringToString(trade.tradedate)); }
// This trade already holds its date as a number, so it passes through unchanged. The overload is
// chosen by the trade type, which lets the shared writer format both alike.
double TradeDate(const LCYB::Trade& trade) { return trade.tradedate; }

// Both overloads hand back wide text: the QELN person already has it, while the card record's
// narrow ic_no is converted first.
std::wstring IcNo(const LCYBQELN::Person& person) { return person.ic_no; }
std::wstring IcNo(const chip::CardPersonInfo& person) { return StringToWString(person.ic_no); }

enum class Kind { Divide, Refund };

// Builds the whole tree for either kind and hands it over in the last step. The branches on kind
// are run-time tests, so both must compile for each set of types. person is dereferenced for a
// refund only, hence a division may pass null.
template <class Trade, class Seq, class Person>
void BuildResult(DoXMLClass& codec, std::u16string& out, Kind kind, const Person* person, const Trade& trade,
                 const Seq& messages, const std::string& version) {
  const bool divide = kind == Kind::Divide;
  XMLDoc doc;
  XmlNode root = DoXMLClass::StartOutput(doc, version);
  XmlNode output = doc.NewElement("output");
  XmlNode tradeinfo = doc.NewElement("tradeinfo");
  XmlNode feeitemarray = doc.NewElement("feeitemarray");
  XmlNode sumpay = doc.NewElement("sumpay");
  XmlNode payinfo = doc.NewElement("payinfo");
  // Stays null for a refund; the later uses sit behind the same divide test, which must hold for
  // any new one.
  XmlNode medicatalog = divide ? doc.NewElement("medicatalog") : nullptr;
  XmlNode state = doc.NewElement("state");

  doc.AddChild(tradeinfo, doc.NewElement("tradeno", trade.tradeno));
  if (divide) {
    doc.AddChild(tradeinfo, doc.NewElement("feeno", trade.feeno));
  } else {
    doc.AddChild(tradeinfo, doc.NewElement("ic_no", IcNo(*person)));
    doc.AddChild(tradeinfo, doc.NewElement("curetype", static_cast<int>(trade.curetype)));
  }
  doc.AddChild(tradeinfo, doc.NewElement("tradedate", FormatDateTimeCompact(TradeDate(trade))));
  doc.AddChild(output, tradeinfo);

  // Decided once from the trade, so either all fee lines carry EX_RECIPE_DETAIL_NO or none does.
  const bool withDetailNo = trade.buymode == L"2";
  for (const auto& item : trade.feeitems) {
    XmlNode line = doc.NewElement("feeitem");
    auto attach = [&](XmlAttr attr) { doc.AttachAttribute(line, attr); };
    attach(doc.NewAttribute("itemno", static_cast<int>(item.itemno)));
    attach(doc.NewAttribute("recipeno", item.recipeno));
    attach(doc.NewAttribute("hiscode", item.hiscode));
    attach(doc.NewAttribute("itemcode", item.itemcode));
    attach(doc.NewAttribute("itemname", codec.ConvertOutWText(item.itemname)));
    attach(doc.NewAttribute("itemtype", static_cast<int>(item.itemtype)));
    attach(doc.NewAttribute("unitprice", item.unitprice, 4));
    // A division shortens whole counts through DivideCount, so 3 gives "3"; a refund formats the
    // number directly.
    attach(divide ? doc.NewAttribute("count", DoXMLClass::DivideCount(item.count))
                  : doc.NewAttribute("count", item.count, 0));
    attach(doc.NewAttribute("fee", item.fee, 4));
    attach(doc.NewAttribute("feein", item.feein, 4));
    attach(doc.NewAttribute("feeout", item.feeout, 4));
    attach(doc.NewAttribute("selfpay2", item.selfpay2, 4));
    attach(doc.NewAttribute("state", static_cast<int>(item.state)));
    attach(doc.NewAttribute("fee_type", item.fee_type));
    attach(doc.NewAttribute("preferentialfee", item.preferentialfee, 4));
    attach(doc.NewAttribute("preferentialscale", static_cast<int>(item.preferentialscale)));
    attach(doc.NewAttribute("approval_number", codec.ConvertOutWText(item.approval_number)));
    if (withDetailNo) attach(doc.NewAttribute("EX_RECIPE_DETAIL_NO", item.EX_RECIPE_DETAIL_NO));
    doc.AddWrittenChild(feeitemarray, line);
  }
  doc.AddChild(output, feeitemarray);

  // Trade totals are written with precision 2, whereas the money on the fee lines above uses 4.
  auto amount = [&](XmlNode parent, const char* name, double value) {
    doc.AddChild(parent, doc.NewElement(name, value, 2));
  };
  amount(sumpay, "feeall", trade.feeall);
  amount(sumpay, "fund", trade.fund);
  amount(sumpay, "cash", trade.cash);
  amount(sumpay, "personcountpay", trade.personcountpay);
  doc.AddChild(output, sumpay);
  // Repeats the trade total already written as feeall under sumpay.
  amount(payinfo, "fee", trade.feeall);
  amount(payinfo, "feein", trade.feein);
  amount(payinfo, "feeout", trade.feeout);
  amount(payinfo, "payfirst", trade.payfirst);
  amount(payinfo, "selfpay2", trade.selfpay2);
  amount(payinfo, "bigpay", trade.bigpay);
  amount(payinfo, "bigselfpay", trade.bigselfpay);
  amount(payinfo, "outofbig", trade.outofbig);
  // With bcpay 10 and servantpay 2.5 the element holds 12.5.
  amount(payinfo, "bcpay", trade.bcpay + trade.servantpay);  // the extra supplementary pay belongs to it
  amount(payinfo, "jcbz", trade.jcbz);
  doc.AddChild(output, payinfo);
  if (divide) {
    amount(medicatalog, "medicine", trade.medicatalog.medicine);
    amount(medicatalog, "tmedicine", trade.medicatalog.tmedicine);
    amount(medicatalog, "therb", trade.medicatalog.therb);
    doc.AddChild(output, medicatalog);
  }

  // Success is fixed here, and the messages are still added beside it, so a successful answer can
  // carry them.
  doc.AttachAttribute(state, doc.NewAttribute("success", true));
  codec.AddEveryEntry(doc, state, messages);
  // state goes under the root ahead of output, although output was filled first.
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  DoXMLClass::FinishOutput(doc, out);
}

}  // namespace

// The small nudge lets a value just under a whole number truncate up to it: 2.999995 becomes
// 3.000045, then 3, differs by 0.000005 and gives "3". For 2.5 the difference is 0.5, so it takes
// the two-decimal path. The 1e18 bound keeps the cast within long long, and NaN or infinity fails
// the first comparison and never reaches it.
std::string DoXMLClass::DivideCount(double count) {
  const double whole = std::trunc(count + 0.00005);
  if (std::fabs(count - whole) < 0.00001 && std::fabs(whole) < 1e18)
    return std::to_string(static_cast<long long>(whole));
  return FixedToString(count, 2);
}

// The template arguments are spelled out because nullptr gives the compiler nothing to deduce
// Person from.
void DoXMLClass::BuildDivideResultQeln(std::u16string& out, const LCYBQELN::Trade& trade,
                                       const LCYBQELN::StatInfoSeq& messages, const std::string& version) {
  BuildResult<LCYBQELN::Trade, LCYBQELN::StatInfoSeq, LCYBQELN::Person>(*this, out, Kind::Divide, nullptr, trade,
                                                                         messages, version);
}

// Person is named though no person is passed, since the refund branch still needs a matching IcNo
// overload to compile.
void DoXMLClass::BuildDivideResult(std::u16string& out, const LCYB::Trade& trade, const LCYB::StatInfoSeq& messages,
                                   const std::string& version) {
  BuildResult<LCYB::Trade, LCYB::StatInfoSeq, chip::CardPersonInfo>(*this, out, Kind::Divide, nullptr, trade,
                                                                     messages, version);
}

// Here the address of person is a typed pointer, so all template arguments are deduced.
void DoXMLClass::BuildRefundDivideResultQeln(std::u16string& out, const LCYBQELN::Person& person,
                                             const LCYBQELN::Trade& trade, const LCYBQELN::StatInfoSeq& messages,
                                             const std::string& version) {
  BuildResult(*this, out, Kind::Refund, &person, trade, messages, version);
}

// The card record supplies ic_no, and the trade supplies everything else in the document.
void DoXMLClass::BuildRefundDivideResult(std::u16string& out, const chip::CardPersonInfo& person,
                                         const LCYB::Trade& trade, const LCYB::StatInfoSeq& messages,
                                         const std::string& version) {
  BuildResult(*this, out, Kind::Refund, &person, trade, messages, version);
}
