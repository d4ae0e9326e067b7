// The external-prescription documents: the RxInfoList of the QELN route,
// and the request with which the MZDivide service is asked for it.
#include <stdexcept>

#include "support/pharmecy_config.h"
#include "support/text_convert.h"
#include "documents/codec.h"
#include "support/ole_date.h"

namespace {

// Writes the prescriptions and their fee lines as two separate arrays. It catches nothing itself,
// so a failure travels to BuildRxInfoList. out is first used in the closing step, after the whole
// tree stands.
void BuildRxInfoListDocument(DoXMLClass& codec, std::u16string& out, const LCYBQELN::ExRxDiagnosisSeq& diagnoses,
                             const LCYBQELN::ExRxFeeItemSeq& feeitems, const std::string& version) {
  XMLDoc doc;
  XmlNode root = DoXMLClass::StartOutput(doc, version);
  doc.AttachAttribute(root, doc.NewAttribute("sender", "tuvak"));
  XmlNode state = doc.NewElement("state");
  XmlNode output = doc.NewElement("output");

  XmlNode diagnosisArray = doc.NewElement("rxdiagnosisarray");
  // Attached before it is filled, so an empty diagnosis list still yields the element.
  doc.AddChild(output, diagnosisArray);
  for (const auto& d : diagnoses) {
    XmlNode info = doc.NewElement("rxdiagnosisinfo");
    // Two ways to write a text: this one passes it as it stands, while hooked sends it through the
    // codec's outgoing conversion first. Choosing the wrong one for a new field changes what the
    // receiver gets.
    auto text = [&](const char* name, const std::wstring& value) { doc.AddChild(info, doc.NewElement(name, value)); };
    auto hooked = [&](const char* name, const std::wstring& value) {
      doc.AddChild(info, doc.NewElement(name, codec.ConvertOutWText(value)));
    };
    text("icno", d.icno);
    text("micode", d.micode);
    text("rxno", d.rxno);
    text("curetype", d.curetype);
    doc.AddChild(info, doc.NewElement("isspecifiedhosp", static_cast<int>(d.isspecifiedhosp)));
    text("diagnoseno", d.diagnoseno);
    // The date arrives as wide text and is parsed to a day number, then written in the compact
    // form that the division results also use.
    doc.AddChild(info, doc.NewElement("recipedate",
                                      FormatDateTimeCompact(ParseDateTime(WStringToString(d.recipedate)))));
    text("recipetype", d.recipetype);
    hooked("diagnosename", d.diagnosename);
    text("diagnosecode", d.diagnosecode);
    hooked("medicalrecord", d.medicalrecord);
    text("sectioncode", d.sectioncode);
    hooked("sectionname", d.sectionname);
    hooked("hissectionname", d.hissectionname);
    text("drid", d.drid);
    hooked("drname", d.drname);
    hooked("drlevel", d.drlevel);
    text("registertradeno", d.registertradeno);
    text("billstype", d.billstype);
    doc.AddChild(diagnosisArray, info);
  }

  XmlNode feeitemArray = doc.NewElement("feeitemarray");
  doc.AddChild(output, feeitemArray);
  // Every line carries the person of the first prescription.
  const std::wstring icno = diagnoses.empty() ? std::wstring() : diagnoses.front().icno;
  for (const auto& f : feeitems) {
    XmlNode line = doc.NewElement("feeitem");
    // These helpers share their names with the ones above but write attributes on the line, not
    // child elements.
    auto text = [&](const char* name, const std::wstring& value) {
      doc.AttachAttribute(line, doc.NewAttribute(name, value));
    };
    auto hooked = [&](const char* name, const std::wstring& value) {
      doc.AttachAttribute(line, doc.NewAttribute(name, codec.ConvertOutWText(value)));
    };
    // Unit price, count and fee all go out with precision 2 here, unlike the fee lines of the
    // division results.
    auto amount = [&](const char* name, double value) { doc.AttachAttribute(line, doc.NewAttribute(name, value, 2)); };
    // This is empty text when there are no diagnoses, whereas rxno comes from the line itself.
    text("icno", icno);
    text("rxno", f.rxno);
    text("rxitemno", f.rxitemno);
    hooked("itemcode", f.itemcode);
    hooked("hisname", f.hisname);
    doc.AttachAttribute(line, doc.NewAttribute("itemtype", static_cast<int>(f.itemtype)));
    amount("unitprice", f.unitprice);
    amount("count", f.count);
    amount("fee", f.fee);
    text("dose", f.dose);
    hooked("specification", f.specification);
    hooked("unit", f.unit);
    text("howtouse", f.howtouse);
    hooked("dosage", f.dosage);
    hooked("packaging", f.packaging);
    hooked("minpackage", f.minpackage);
    hooked("conversion", f.conversion);
    doc.AttachAttribute(line, doc.NewAttribute("days", static_cast<int>(f.days)));
    hooked("drugapprovalnumber", f.drugapprovalnumber);
    doc.AddChild(feeitemArray, line);
  }

  doc.AttachAttribute(state, doc.NewAttribute("success", true));
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  DoXMLClass::FinishOutput(doc, out);
}

// Serves both requests; inHospital alone decides whether the three hospital-stay elements are
// included. Exceptions are not caught here, so they reach the caller.
void BuildRequest(std::u16string& out, bool inHospital, int pb6, const chip::CardPersonInfo& person,
                  const LCYB::RedListInfo& redList, const std::string& version) {
  // Read at the moment of the call, so that a changed pharmacy code counts
  // at once.
  const PharmecyConfig config;
  XMLDoc doc;
  XmlNode root = DoXMLClass::StartOutput(doc, version);
  doc.AttachAttribute(root, doc.NewAttribute("sender", "tuvak"));
  XmlNode input = doc.NewElement("input");
  auto add = [&](XmlNode parent, XmlNode child) { doc.AddChild(parent, child); };
  add(input, doc.NewElement("pb6flag", pb6));
  add(input, doc.NewElement("fundtype", person.fundtype));
  if (inHospital) {
    add(input, doc.NewElement("personinhosflag", person.hospflag));
    add(input, doc.NewElement("personzyhoscode", person.personzyhoscode));
    // The date's day number itself, as the service reads it.
    add(input, doc.NewElement("personzystartdate", person.personzystartdate, 2));
  }
  // The version given to StartOutput goes out a second time as an element of the input.
  add(input, doc.NewElement("comver", version));
  add(input, doc.NewElement("icno", person.ic_no));
  // The pharmacy's code comes from the configuration read above, not from the person or the red
  // list.
  add(input, doc.NewElement("micode", config.DrugStoreID));
  XmlNode net = doc.NewElement("net");
  add(net, doc.NewElement("persontype", person.persontype));
  // The casts fix the written form: this flag and ischronichosp go out as booleans, where any
  // nonzero value counts as true, while isspecifiedhosp goes out as a number under the name
  // hospstate.
  add(net, doc.NewElement("isinredlist", static_cast<bool>(redList.isinredlist)));
  add(net, doc.NewElement("hospstate", static_cast<int>(redList.isspecifiedhosp)));
  add(net, doc.NewElement("ischronichosp", static_cast<bool>(redList.ischronichosp)));
  add(net, doc.NewElement("personcount", redList.personcount, 2));
  add(net, doc.NewElement("chroniccode", redList.chroniccode));
  // From here on the record's fields are mostly numbered, and this mapping is what gives them
  // their names. text1 to text7 must keep their pairing, with number2 standing between text1 and
  // text2, or values go out under the wrong element.
  add(net, doc.NewElement("chronicflag", redList.text1));
  add(net, doc.NewElement("redliststate", static_cast<int>(redList.number2)));
  add(net, doc.NewElement("redlistversion", redList.text2));
  add(net, doc.NewElement("officalcode", redList.text3));
  add(net, doc.NewElement("deductionflag", redList.text4));
  add(net, doc.NewElement("deductionfailreason", redList.text5));
  add(net, doc.NewElement("cardstopflag", redList.text6));
  add(net, doc.NewElement("norightreason", redList.text7));
  add(input, net);
  add(root, input);
  DoXMLClass::FinishOutput(doc, out);
}

}  // namespace

// Returns true with the list in out, or false after asking for the failure document in its place,
// so out is meant to be sent in both cases.
bool DoXMLClass::BuildRxInfoList(std::u16string& out, const LCYBQELN::ExRxDiagnosisSeq& diagnoses,
                                 const LCYBQELN::ExRxFeeItemSeq& feeitems, const std::string& version) {
  // A list that cannot be built must not reach the HIS as if it were one:
  // it answers a failure document carrying the reason.
  std::string reason;
  try {
    BuildRxInfoListDocument(*this, out, diagnoses, feeitems, version);
    return true;
  } catch (const std::exception& e) {
    // The text is copied into reason because the exception object may be gone once the handler
    // ends.
    reason = e.what();
  } catch (...) {
    // Something thrown that is not a std::exception offers no text, so a fixed one stands in,
    // converted to narrow text to fit reason.
    reason = WStringToString(L"未知错误！");
  }
  // Runs after the handlers and outside the try, so an exception thrown here does reach the
  // caller.
  BuildErrorState(out, 5008, reason, version);
  return false;
}

// Passing true adds personinhosflag, personzyhoscode and personzystartdate, placed between
// fundtype and comver.
void DoXMLClass::BuildExRxRequest(std::u16string& out, int pb6, const chip::CardPersonInfo& person,
                                  const LCYB::RedListInfo& redList, const std::string& version) {
  BuildRequest(out, true, pb6, person, redList, version);
}

// The same request without the three hospital-stay elements; a change to BuildRequest therefore
// affects both.
void DoXMLClass::BuildPersonQueryRequest(std::u16string& out, int pb6, const chip::CardPersonInfo& person,
                                         const LCYB::RedListInfo& redList, const std::string& version) {
  BuildRequest(out, false, pb6, person, redList, version);
}
