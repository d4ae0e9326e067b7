/*
 * Builds the answers that describe a card holder: a short one from the card alone, and a full one
 * with the `ic` and `net` parts. The full one has two sources, the card record with its red list
 * or the QELN person. Each source is first reduced to IcValues and NetValues, so that a single set
 * of writers fixes the element names and their order for both. Conversions of text, dates and
 * flags therefore belong in the reducing step, not in the writers. Each document is opened by
 * StartOutput, filled, and turned into the caller's string by FinishOutput as the last step.
 */
#include "documents/card_person_documents.h"

#include "support/text_convert.h"
#include "documents/codec.h"
#include "support/ole_date.h"
#include "documents/xml_doc.h"

namespace {

// The `ic` element set, taken from either record.
struct IcValues {
  std::wstring card_no, ic_no, id_no;
  std::wstring personname;  // after the codec's text hook
  int sex = 0;
  std::string birthday;  // compact date
  std::wstring fromhosp;
  std::string fromhospdate;  // compact date (card) or date-time (QELN)
  int fundtype = 0, isyt = 0, jclevel = 0, hospflag = 0;
};

// The `net` element set. It comes from the red list, except that the card road takes persontype
// from the card.
struct NetValues {
  int persontype = 0;
  bool isinredlist = false;
  int isspecifiedhosp = 0;
  bool ischronichosp = false;
  double personcount = 0;
  std::wstring chroniccode;
};

// Two overloads, so that the writers need not care which fields are narrow (the formatted dates)
// and which are wide.
void AddText(XMLDoc& doc, XmlNode parent, const char* name, const std::string& ansi) {
  doc.AddChild(parent, doc.NewElement(name, ansi));
}
void AddText(XMLDoc& doc, XmlNode parent, const char* name, const std::wstring& text) {
  doc.AddChild(parent, doc.NewElement(name, text));
}

// The first six `ic` elements: all of CardInfo's.
void WriteIcHead(XMLDoc& doc, XmlNode ic, const IcValues& v) {
  AddText(doc, ic, "card_no", v.card_no);
  AddText(doc, ic, "ic_no", v.ic_no);
  AddText(doc, ic, "id_no", v.id_no);
  doc.AddChild(ic, doc.NewElement("personname", v.personname));
  doc.AddChild(ic, doc.NewElement("sex", v.sex));
  AddText(doc, ic, "birthday", v.birthday);
}

// The other six `ic` elements. Call it after WriteIcHead on the same node: elements are appended,
// so the order of calls is the order in the document.
void WriteIcTail(XMLDoc& doc, XmlNode ic, const IcValues& v) {
  AddText(doc, ic, "fromhosp", v.fromhosp);
  AddText(doc, ic, "fromhospdate", v.fromhospdate);
  doc.AddChild(ic, doc.NewElement("fundtype", v.fundtype));
  doc.AddChild(ic, doc.NewElement("isyt", v.isyt));
  doc.AddChild(ic, doc.NewElement("jclevel", v.jclevel));
  doc.AddChild(ic, doc.NewElement("hospflag", v.hospflag));
}

// The type of each field picks the NewElement overload, so changing a bool here to an int, or the
// reverse, can change what is written.
void WriteNet(XMLDoc& doc, XmlNode net, const NetValues& v) {
  doc.AddChild(net, doc.NewElement("persontype", v.persontype));
  doc.AddChild(net, doc.NewElement("isinredlist", v.isinredlist));
  doc.AddChild(net, doc.NewElement("isspecifiedhosp", v.isspecifiedhosp));
  doc.AddChild(net, doc.NewElement("ischronichosp", v.ischronichosp));
  doc.AddChild(net, doc.NewElement("personcount", v.personcount, 2));
  AddText(doc, net, "chroniccode", v.chroniccode);
}

// Reduces the card record to the shared values. Only the name passes through the codec's text
// hook; the other texts are merely widened.
IcValues CardIc(DoXMLClass& codec, const chip::CardPersonInfo& p) {
  IcValues v;
  // The card's texts are narrow, taken in the ANSI code page.
  v.card_no = StringToWString(p.card_no);
  v.ic_no = StringToWString(p.ic_no);
  v.id_no = StringToWString(p.id_no);
  v.personname = codec.ConvertOutTextToW(p.personname);
  v.sex = p.sex;
  v.birthday = FormatDateCompact(p.birthday);
  v.fromhosp = StringToWString(p.fromhosp);
  v.fromhospdate = FormatDateCompact(p.fromhospdate);
  v.fundtype = p.fundtype;
  v.isyt = p.isyt;
  v.jclevel = p.jclevel;
  v.hospflag = p.hospflag;
  return v;
}

// A template because the LCYB and QELN message lists are separate types; an element needs level,
// code and text. An empty list adds nothing to the state.
template <class Seq>
void WriteMessages(DoXMLClass& codec, XMLDoc& doc, XmlNode state, const Seq& messages) {
  for (const auto& m : messages) {
    // Every level is written: 2 as an error, any other as a warning.
    DoXMLClass::AddEntry(doc, state, m.level == 2, static_cast<int>(m.code), codec.ConvertOutWText(m.text));
  }
}

// The one builder of the full document, used for both sources. Seq is whichever message list the
// source has.
template <class Seq>
void BuildPersonDocument(DoXMLClass& codec, std::u16string& out, const IcValues& icValues, const NetValues& netValues,
                         const Seq& messages, const std::string& version) {
  XMLDoc doc;
  XmlNode root = DoXMLClass::StartOutput(doc, version);
  XmlNode output = doc.NewElement("output");
  XmlNode ic = doc.NewElement("ic");
  XmlNode net = doc.NewElement("net");
  XmlNode state = doc.NewElement("state");
  WriteIcHead(doc, ic, icValues);
  WriteIcTail(doc, ic, icValues);
  doc.AddChild(output, ic);
  WriteNet(doc, net, netValues);
  doc.AddChild(output, net);
  // Fixed to true whatever the messages hold: a message of level 2 is still entered as an error
  // under a successful state.
  doc.AttachAttribute(state, doc.NewAttribute("success", true));
  WriteMessages(codec, doc, state, messages);
  // Although filled last, the state is attached to the root ahead of the output, as in
  // BuildCardInfo.
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  DoXMLClass::FinishOutput(doc, out);
}

}  // namespace

void BuildCardInfo(DoXMLClass& codec, std::u16string& out, const chip::CardPersonInfo& person,
                   const std::string& version) {
  XMLDoc doc;
  XmlNode root = DoXMLClass::StartOutput(doc, version);
  XmlNode output = doc.NewElement("output");
  XmlNode ic = doc.NewElement("ic");
  XmlNode state = doc.NewElement("state");
  // CardIc fills the tail values as well, but only the head is written here.
  WriteIcHead(doc, ic, CardIc(codec, person));
  doc.AddChild(output, ic);
  doc.AttachAttribute(state, doc.NewAttribute("success", true));
  // This document has no message list, so an empty error and an empty warning stand in the state
  // instead.
  doc.AddChild(state, doc.NewElement("error"));
  doc.AddChild(state, doc.NewElement("warning"));
  doc.AddChild(root, state);
  doc.AddChild(root, output);
  DoXMLClass::FinishOutput(doc, out);
}

void BuildPersonInfo(DoXMLClass& codec, std::u16string& out, const chip::CardPersonInfo& person, const LCYB::RedListInfo& redList,
                     const LCYB::StatInfoSeq& messages, const std::string& version) {
  NetValues net;
  net.persontype = person.persontype;  // the card's, not the red list's
  net.isinredlist = redList.isinredlist;
  net.isspecifiedhosp = redList.isspecifiedhosp;
  net.ischronichosp = redList.ischronichosp;
  net.personcount = redList.personcount;
  net.chroniccode = redList.chroniccode;
  BuildPersonDocument(codec, out, CardIc(codec, person), net, messages, version);
}

void BuildPersonBaseInfo(DoXMLClass& codec, std::u16string& out, const chip::CardPersonInfo& person,
                         const LCYB::RedListInfo& redList, const LCYB::StatInfoSeq& messages,
                         const std::string& version) {
  // The same document as BuildPersonInfo, so a change there shows in both answers.
  BuildPersonInfo(codec, out, person, redList, messages, version);
}

void BuildPersonInfoQeln(DoXMLClass& codec, std::u16string& out, const LCYBQELN::Person& person,
                         const LCYBQELN::StatInfoSeq& messages, const std::string& version) {
  IcValues ic;
  // An empty card_no is replaced by ic_no: with ic_no 123456789012 and no card_no, both elements
  // carry 123456789012.
  ic.card_no = person.card_no.empty() ? person.ic_no : person.card_no;
  ic.ic_no = person.ic_no;
  ic.id_no = person.id_no;
  // ConvertOutWText hands back narrow text, which is widened again for IcValues; CardIc gets wide
  // text from its hook directly.
  ic.personname = StringToWString(codec.ConvertOutWText(person.personname));
  ic.sex = person.sex;
  // QELN dates arrive as wide text, so they are narrowed, parsed and formatted again. The birthday
  // keeps its date only, while fromhospdate below keeps the time too.
  ic.birthday = FormatDateCompact(ParseDate(WStringToString(person.birthday)));
  ic.fromhosp = person.fromhosp;
  ic.fromhospdate = FormatDateTimeCompact(ParseDateTime(WStringToString(person.fromhospdate)));
  ic.fundtype = person.fundtype;
  ic.isyt = person.isyt;
  ic.jclevel = person.jclevel;
  ic.hospflag = person.hospflag;
  NetValues net;
  const auto& red = person.redlist;
  // Unlike the card road, persontype is the red list's here.
  net.persontype = red.persontype;
  // The QELN flags are compared with 1, so any other value, not just 0, counts as false. The same
  // holds for ischronichosp; isspecifiedhosp is passed on as it is.
  net.isinredlist = red.isinredlist == 1;
  net.isspecifiedhosp = red.isspecifiedhosp;
  net.ischronichosp = red.ischronichosp == 1;
  net.personcount = red.personcount;
  net.chroniccode = red.chroniccode;
  BuildPersonDocument(codec, out, ic, net, messages, version);
}
