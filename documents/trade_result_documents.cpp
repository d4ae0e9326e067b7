// The TradeResult document (a confirmed sale), the TradeInfo document (a
// trade looked up and, where needed, rolled back), on both record sets, and
// the trade-history document of a person.
#include "documents/codec.h"
#include "support/ole_date.h"

namespace {

// Works for both record sets because it only needs the member names to match. Of the trade it
// reads personcountaftersub alone; certid and sign come from the caller, unlike in
// BuildCommitStateOf, which takes them from the trade.
template <class Trade, class Seq>
void BuildTradeResultOf(DoXMLClass& codec, std::u16string& out, bool warning, const std::string& warningText,
                        const Trade& trade, const Seq& messages, const std::string& certid, const std::string& sign,
                        const std::string& version) {
  XMLDoc doc;
  XmlNode root = DoXMLClass::StartOutput(doc, version);
  XmlNode output = doc.NewElement("output");
  XmlNode state = doc.NewElement("state");
  // The element form rounds before printing, so 2.675 comes out as 2.68; the attribute form would
  // print the stored double as 2.67.
  doc.AddChild(output, doc.NewElement("personcountaftersub", trade.personcountaftersub, 2));
  doc.AddChild(output, doc.NewElement("certid", certid));
  doc.AddChild(output, doc.NewElement("sign", sign));
  doc.AttachAttribute(state, doc.NewAttribute("success", true));
  // The caller's own warning goes in ahead of the entries made from messages, so it comes first
  // under state.
  if (warning) {
    XmlNode entry = doc.NewElement("warning");
    doc.AttachAttribute(entry, doc.NewAttribute("no", "1"));
    doc.AttachAttribute(entry, doc.NewAttribute("info", codec.ConvertOutText(warningText)));
    doc.AddChild(state, entry);
  }
  codec.AddEveryEntry(doc, state, messages);
  // Output was filled first, but the order of these two calls decides the text: state comes before
  // output under the root.
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  DoXMLClass::FinishOutput(doc, out);
}

// The states are listed one by one, not as a range: -3 and every positive value count as not
// cancelled and are reported as "ok".
bool IsCancelled(int tradeState) {
  return tradeState == 0 || tradeState == -1 || tradeState == -2 || tradeState == -4;
}

// Reports how a trade ended. Messages are walked here instead of through AddEveryEntry, because
// levels other than 1 and 2 get a blank entry of their own.
template <class Trade, class Seq>
void BuildCommitStateOf(DoXMLClass& codec, std::u16string& out, int tradeState, const Trade& trade,
                        const Seq& messages, const std::string& version) {
  XMLDoc doc;
  XmlNode root = DoXMLClass::StartOutput(doc, version);
  XmlNode output = doc.NewElement("output");
  XmlNode state = doc.NewElement("state");
  const bool cancelled = IsCancelled(tradeState);
  doc.AddChild(output, doc.NewElement("tradestate", std::string(cancelled ? "cancel" : "ok")));
  // A cancelled trade has tradestate as its only output child, so a reader must look at tradestate
  // before expecting an amount, certid or sign.
  if (!cancelled) {
    doc.AddChild(output, doc.NewElement("personcountaftersub", trade.personcountaftersub, 2));
    doc.AddChild(output, doc.NewElement("certid", trade.certid));
    doc.AddChild(output, doc.NewElement("sign", trade.sign));
  }
  // Success is true for a cancelled trade too; the outcome of the trade itself is told only by
  // tradestate.
  doc.AttachAttribute(state, doc.NewAttribute("success", true));
  // This empty element is written even when there are no messages, and it precedes the entries
  // made from them.
  doc.AddChild(state, doc.NewElement("error"));
  for (const auto& info : messages) {
    if (info.level == 2 || info.level == 1) {
      DoXMLClass::AddEntry(doc, state, info.level == 2, static_cast<int>(info.code),
                           codec.ConvertOutWText(info.text));
    } else {
      // Any other level keeps its place but loses its code and text. Levels 2, 3, 1 give three
      // entries, the middle one a warning with no "0" and empty info.
      XmlNode entry = doc.NewElement("warning");
      doc.AttachAttribute(entry, doc.NewAttribute("no", "0"));
      doc.AttachAttribute(entry, doc.NewAttribute("info", ""));
      doc.AddChild(state, entry);
    }
  }
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  DoXMLClass::FinishOutput(doc, out);
}

}  // namespace

// The public methods only choose the record set; the shared template does the work, so a change to
// the layout there reaches both variants.
void DoXMLClass::BuildTradeResult(std::u16string& out, bool warning, const std::string& warningText,
                                  const LCYB::Trade& trade, const LCYB::StatInfoSeq& messages,
                                  const std::string& certid, const std::string& sign, const std::string& version) {
  BuildTradeResultOf(*this, out, warning, warningText, trade, messages, certid, sign, version);
}

void DoXMLClass::BuildTradeResultQeln(std::u16string& out, bool warning, const std::string& warningText,
                                      const LCYBQELN::Trade& trade, const LCYBQELN::StatInfoSeq& messages,
                                      const std::string& certid, const std::string& sign,
                                      const std::string& version) {
  BuildTradeResultOf(*this, out, warning, warningText, trade, messages, certid, sign, version);
}

void DoXMLClass::BuildCommitStateResult(std::u16string& out, int tradeState, const LCYB::Trade& trade,
                                        const LCYB::StatInfoSeq& messages, const std::string& version) {
  BuildCommitStateOf(*this, out, tradeState, trade, messages, version);
}

void DoXMLClass::BuildCommitStateResultQeln(std::u16string& out, int tradeState, const LCYBQELN::Trade& trade,
                                            const LCYBQELN::StatInfoSeq& messages, const std::string& version) {
  BuildCommitStateOf(*this, out, tradeState, trade, messages, version);
}

// Builds the person, the totals and then one tradeinfo per trade, in the order of the vector. The
// trades are not checked against the printed period, so the caller must pass the same days it used
// to collect them. With no trades the counts are 0 and tradearray is still written, empty.
void DoXMLClass::BuildTradeHistory(std::u16string& out, double queryTime, const chip::CardPersonInfo& person,
                                   const std::vector<LCYB::Trade>& trades, const LCYB::StatInfoSeq& messages,
                                   const std::string& version, int days) {
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode state = NewState(doc, true);
  AddEveryEntry(doc, state, messages);
  XmlNode output = doc.NewElement("output");

  XmlNode ic = doc.NewElement("ic");
  doc.AddChild(ic, doc.NewElement("card_no", person.card_no));
  doc.AddChild(ic, doc.NewElement("ic_no", person.ic_no));
  doc.AddChild(ic, doc.NewElement("id_no", person.id_no));
  doc.AddChild(ic, doc.NewElement("personname", ConvertOutTextToW(person.personname)));
  doc.AddChild(ic, doc.NewElement("sex", person.sex));
  doc.AddChild(ic, doc.NewElement("birthday", FormatDateCompact(person.birthday)));
  doc.AddChild(output, ic);

  size_t feeitemCount = 0;
  // Counted in a pass of its own because tradetotal is written before tradearray. Two trades with
  // 3 and 0 fee items give tradecount 2 and feeitemcount 3.
  for (const auto& trade : trades) feeitemCount += trade.feeitems.size();
  XmlNode total = doc.NewElement("tradetotal");
  // Dates are doubles counted in days, so subtracting an int steps back whole days: 45000.5 less
  // 30 is 44970.5. With days 0 the start and end dates are equal.
  doc.AddChild(total, doc.NewElement("startdate", FormatDateCompact(queryTime - days)));
  doc.AddChild(total, doc.NewElement("enddate", FormatDateCompact(queryTime)));
  doc.AddChild(total, doc.NewElement("querytime", FormatDateCompact(queryTime)));
  // The counts are size_t and go in as text, so no numeric overload has to convert them.
  doc.AddChild(total, doc.NewElement("tradecount", std::to_string(trades.size())));
  doc.AddChild(total, doc.NewElement("feeitemcount", std::to_string(feeitemCount)));
  doc.AddChild(output, total);

  XmlNode tradeArray = doc.NewElement("tradearray");
  for (const auto& trade : trades) {
    XmlNode info = doc.NewElement("tradeinfo");
    doc.AddChild(info, doc.NewElement("tradeno", trade.tradeno));
    doc.AddChild(info, doc.NewElement("tradedate", FormatDateTimeCompact(trade.tradedate)));
    doc.AddChild(info, doc.NewElement("trademicode", trade.trademicode));
    doc.AddChild(info, doc.NewElement("trademiname", ConvertOutWText(trade.trademiname)));
    doc.AddChild(info, doc.NewElement("tradecuretype", std::to_string(trade.curetype)));
    // A fixed value, not read from the trade.
    doc.AddChild(info, doc.NewElement("traderecipetype", "0"));
    XmlNode recipeArray = doc.NewElement("recipearray");
    for (const auto& r : trade.recipes) {
      XmlNode recipe = doc.NewElement("recipe");
      // The trade number is repeated in every recipe and fee item, so each can be matched to its
      // trade without looking at the parent.
      doc.AddChild(recipe, doc.NewElement("tradeno", trade.tradeno));
      doc.AddChild(recipe, doc.NewElement("diagnoseno", r.diagnoseno));
      doc.AddChild(recipe, doc.NewElement("recipeno", r.recipeno));
      doc.AddChild(recipe, doc.NewElement("recipedate", FormatDateCompact(r.recipedate)));
      doc.AddChild(recipe, doc.NewElement("diagnosecode", r.diagnosecode));
      doc.AddChild(recipe, doc.NewElement("diagnosename", ConvertOutWText(r.diagnosename)));
      doc.AddChild(recipeArray, recipe);
    }
    doc.AddChild(info, recipeArray);
    XmlNode feeitemArray = doc.NewElement("feeitemarray");
    for (const auto& f : trade.feeitems) {
      XmlNode line = doc.NewElement("feeitem");
      // These helpers capture line by reference and so are defined anew for each fee item.
      // Attributes appear in the order of the calls below, and attaching a name twice would
      // replace the earlier value in place.
      auto text = [&](const char* name, const std::wstring& value) {
        doc.AttachAttribute(line, doc.NewAttribute(name, value));
      };
      // For descriptive text, which passes through ConvertOutWText first; codes and numbers use
      // the plain helper and go out unchanged.
      auto hooked = [&](const char* name, const std::wstring& value) {
        doc.AttachAttribute(line, doc.NewAttribute(name, ConvertOutWText(value)));
      };
      auto number = [&](const char* name, double value, int decimals) {
        doc.AttachAttribute(line, doc.NewAttribute(name, value, decimals));
      };
      text("tradeno", trade.tradeno);
      text("recipeno", f.recipeno);
      // The cast selects the int overload, which prints the number without decimals.
      doc.AttachAttribute(line, doc.NewAttribute("itemno", static_cast<int>(f.itemno)));
      text("itemcode", f.itemcode);
      hooked("itemname", f.itemname);
      doc.AttachAttribute(line, doc.NewAttribute("itemtype", static_cast<int>(f.itemtype)));
      hooked("dose", f.dose);
      hooked("specification", f.specification);
      hooked("unit", f.unit);
      // Prices and fees have a fixed four decimals, so 1234.5 is written as "1234.5000".
      number("unitprice", f.unitprice, 4);
      number("count", f.count, 0);
      hooked("howtouse", f.howtouse);
      hooked("dosage", f.dosage);
      hooked("packaging", f.packaging);
      hooked("minpackage", f.minpackage);
      hooked("conversion", f.conversion);
      doc.AttachAttribute(line, doc.NewAttribute("days", static_cast<int>(f.days)));
      number("fee", f.fee, 4);
      number("feein", f.feein, 4);
      number("feeout", f.feeout, 4);
      text("fee_type", f.fee_type);
      doc.AddChild(feeitemArray, line);
    }
    // Attached even when the trade has no fee items, which leaves an empty feeitemarray;
    // recipearray behaves the same way.
    doc.AddChild(info, feeitemArray);
    doc.AddChild(tradeArray, info);
  }
  doc.AddChild(output, tradeArray);

  doc.AddChild(root, state);
  doc.AddChild(root, output);
  // Must stay last: this is the only call that is given out, and the nodes belong to the local
  // doc, which ends with this method.
  FinishOutput(doc, out);
}
