// The card-less person documents: MultimediaInfo (the medium the person
// shows: "1" the card, "2" the QR code of the electronic credential), the
// person's card or credential class, and the off-site entitlements.
#include <stdexcept>

#include "documents/codec.h"
#include "documents/query_parse_frame.h"
#include "support/ole_date.h"
#include "support/text_convert.h"

namespace {

// The two leading digits of the administrative division code of the region
// the scheme serves: an AreaCode starting with them is a home-region person.
constexpr wchar_t kHomeRegionCode[] = L"37";

// One row of the QR lookup table that ParseMultimediaInfo walks. The attribute name, limit and
// emptiness rule go straight to the codec's text reader, so a new field needs only a new row.
struct Field {
  const char* name;
  int limit;
  bool mayBeEmpty;
  // True passes the caller's pb6 to the reader, false passes 0, so a host's Base64 setting affects
  // only the two name fields.
  bool base64;
  // A pointer to member lets one loop fill a different text of the request on each turn.
  std::wstring LCYBCountryEC::Person::*target;
};

// The QR lookup's fields after QRcode, in reading order.
const Field kQrFields[] = {
    {"businessType", 5, false, false, &LCYBCountryEC::Person::businessType},
    {"termId", 40, false, false, &LCYBCountryEC::Person::termId},
    {"termIp", 40, false, false, &LCYBCountryEC::Person::termIp},
    {"operatorId", 20, false, false, &LCYBCountryEC::Person::operatorId},
    {"operatorName", 30, false, true, &LCYBCountryEC::Person::operatorName},
    {"officeId", 20, false, false, &LCYBCountryEC::Person::officeId},
    {"officeName", 30, false, true, &LCYBCountryEC::Person::officeName},
};

// `state` success "true" with one empty error and one empty warning.
XmlNode FixedState(XMLDoc& doc) {
  XmlNode state = DoXMLClass::NewState(doc, true);
  // These two carry no `no` or `info` attributes, unlike the entries that AddEntry writes.
  doc.AddChild(state, doc.NewElement("error"));
  doc.AddChild(state, doc.NewElement("warning"));
  return state;
}

// Joins the detached pieces and serialises them. Children appear in the order they are added, so
// `state` must go in before `output`, and serialising must come last.
void FinishPerson(XMLDoc& doc, XmlNode root, XmlNode state, XmlNode ic, std::u16string& out) {
  XmlNode output = doc.NewElement("output");
  doc.AddChild(output, ic);
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  DoXMLClass::FinishOutput(doc, out);
}

}  // namespace

// ParseQuery receives the two refusal texts and runs the lambda on the loaded document. For a
// medium other than "2" only the buy mode and the medium are stored.
int DoXMLClass::ParseMultimediaInfo(int pb6, int& buyMode, LCYBQELN::Person& person, std::u16string_view input,
                                    std::string& message, LCYBQELN::StatInfoSeq&, LCYBCountryEC::Person& request) {
  return documents::ParseQuery(
      input, message, L"传入的XML字符串含有非法字符，不能进行费用分解的后续操作。",
      L"解析获取多介质人员信息输入串发生错误，请严格按照接口文档书写输入串。", [&](XMLDoc& doc, XmlNode node) {
        // The inner try keeps a bad buy mode from reaching ParseQuery as an error. The reset in
        // the handler also overwrites whatever the caller had in buyMode.
        try {
          doc.GetIntAttr(node, "buymode", buyMode, 1, false);
        } catch (const std::exception&) {
          buyMode = 1;  // no buy mode is no failure here
        }
        doc.GetTextAttr(node, "multiclass", person.text1, 1, false, 0);
        // Leaving here keeps `request` untouched, so its QR fields hold what the caller put there.
        if (person.text1 != L"2") return;
        // The QELN person keeps the code in its eighth text.
        doc.GetTextAttr(node, "QRcode", person.text3, 300, true, 0);
        // The code is stored twice: in the person and in the request that carries the credential
        // lookup.
        request.QRcode = person.text3;
        // The reader is told to accept an empty QRcode so that this check can answer with its own,
        // more specific reason.
        if (request.QRcode.empty())
          documents::RefuseQuery(L"介质类型字段mutliclass为2（二维码）时，QRcode（码值）字段不能为空！");
        // Rows are read in table order. If a reader throws, the loop ends there and the fields
        // already read stay in `request`.
        for (const Field& field : kQrFields)
          doc.GetTextAttr(node, field.name, request.*field.target, field.limit, field.mayBeEmpty,
                          field.base64 ? pb6 : 0);
      });
}

void DoXMLClass::BuildPersonClassInfo(std::u16string& out, const chip::CardPersonInfo& card,
                                      const std::string& version) {
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode ic = doc.NewElement("ic");
  doc.AddChild(ic, doc.NewElement("card_no", card.card_no));
  doc.AddChild(ic, doc.NewElement("card_id", card.card_id));
  // Only the category -99 gives class 2; every other value, 0 included, gives class 1.
  doc.AddChild(ic, doc.NewElement("card_class", card.cardcategory == -99 ? 2 : 1));
  FinishPerson(doc, root, FixedState(doc), ic, out);
}

// Takes the class from the person's region, where BuildPersonClassInfo takes it from the card's
// category.
void DoXMLClass::BuildPersonClassState(std::u16string& out, const LCYBDSNation::Person& person,
                                       const std::string& version) {
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode ic = doc.NewElement("ic");
  doc.AddChild(ic, doc.NewElement("Id_No", person.id_no));
  doc.AddChild(ic, doc.NewElement("Id_Type", person.Id_Type));
  doc.AddChild(ic, doc.NewElement("personname", person.personname));
  // Only the first two characters count: "370100" is home and gives class 1, "110000" gives class
  // 2. An empty or one-character AreaCode compares unequal without throwing, so it also gives
  // class 2.
  const bool home = person.areainfo.AreaCode.compare(0, 2, kHomeRegionCode) == 0;
  doc.AddChild(ic, doc.NewElement("card_class", home ? 1 : 2));
  FinishPerson(doc, root, FixedState(doc), ic, out);
}

// Merges two sources: number, identity number and name follow the medium, while the remaining
// elements come from `person` on both routes. So `person` must be filled even when the card was
// read.
void DoXMLClass::BuildTreatmentInfo(std::u16string& out, const chip::CardPersonInfo& card,
                                    const LCYBDSNation::Person& person, const LCYBDSNation::StatInfoSeq& messages,
                                    const std::string& version, const std::wstring& medium) {
  const bool byQrCode = medium == L"2";
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode ic = doc.NewElement("ic");
  // Appends to `ic` at once, so the order of the calls below is the order of elements in the
  // document.
  auto add = [&](XmlNode element) { doc.AddChild(ic, element); };
  add(byQrCode ? doc.NewElement("card_no", person.card_no) : doc.NewElement("card_no", card.card_no));
  add(doc.NewElement("Person_manage", person.areainfo.Person_manage));
  add(byQrCode ? doc.NewElement("id_no", person.id_no) : doc.NewElement("id_no", card.id_no));
  // The choice is made between finished elements because the two hooks return different string
  // types, narrow for the person's wide name and wide for the card's narrow one.
  add(byQrCode ? doc.NewElement("personname", ConvertOutWText(person.personname))
               : doc.NewElement("personname", ConvertOutTextToW(card.personname)));
  add(doc.NewElement("sex", person.sex));
  // The date is parsed and written again, so the output has the compact form whatever accepted
  // form `person` holds.
  add(doc.NewElement("birthday", FormatDateCompact(ParseDate(WStringToString(person.birthday)))));
  add(doc.NewElement("persontype", person.redlist.persontype));
  add(doc.NewElement("personcount", person.redlist.personcount, 2));
  add(doc.NewElement("fundtype", person.areainfo.fundtype));
  add(doc.NewElement("hospflag", person.hospflag));
  add(doc.NewElement("ServantFlag", person.ServantFlag));
  add(doc.NewElement("PoorFlag", person.areainfo.PoorFlag));
  add(doc.NewElement("InHospitalNumber", person.areainfo.InHospitalNumber));
  add(doc.NewElement("AreaCode", person.areainfo.AreaCode));
  // Success stays "true" whatever the list holds: a level 2 record with code 5 adds an `error`
  // beneath it, and one with code 0 adds nothing.
  XmlNode state = NewState(doc, true);
  AddNonZeroEntries(doc, state, messages);
  FinishPerson(doc, root, state, ic, out);
}
