// The codec's text hooks and the frame that every output document shares.
#include "documents/codec.h"

#include "support/text_convert.h"
#include "support/base64_text.h"
#include "support/gb18030_text.h"

namespace {

// A PB6 host receives texts as Base64 of at most 2000 ANSI bytes.
std::string Pb6Text(std::string_view narrow) { return NarrowToBase64(narrow); }

}  // namespace

// The plain codec passes narrow text through unchanged; builders call it anyway so that the PB6
// override can take effect.
std::string DoXMLClass::ConvertOutText(const std::string& text) { return text; }

std::string DoXMLClass::ConvertOutWText(const std::wstring& text) { return WStringToString(text); }

// The bytes are decoded as GB18030 here, whereas the PB6 override encodes them without decoding.
std::wstring DoXMLClass::ConvertOutTextToW(const std::string& text) { return Gb18030ToWString(text); }

std::string DoXMLPb6Class::ConvertOutText(const std::string& text) { return Pb6Text(text); }

// The text is narrowed first because Base64 and its length limit work on ANSI bytes, not on wide
// characters.
std::string DoXMLPb6Class::ConvertOutWText(const std::wstring& text) {
  return Pb6Text(WStringToString(text));
}

// Only the Base64 result is widened, to match the return type of the hook.
std::wstring DoXMLPb6Class::ConvertOutTextToW(const std::string& text) {
  return StringToWString(ConvertOutText(text));
}

// The root exists only once CreateDocument has run, so this call comes before a builder adds
// anything to the document.
XmlNode DoXMLClass::StartOutput(XMLDoc& doc, const std::string& version) {
  doc.CreateDocument(version);
  return doc.GetRoot();
}

XmlNode DoXMLClass::NewState(XMLDoc& doc, bool success) {
  XmlNode state = doc.NewElement("state");
  doc.AttachAttribute(state, doc.NewAttribute("success", success));
  return state;
}

void DoXMLClass::AddEntry(XMLDoc& doc, XmlNode state, bool error, int number, const std::string& info) {
  XmlNode entry = doc.NewElement(error ? "error" : "warning");
  doc.AttachAttribute(entry, doc.NewAttribute("no", number));
  doc.AttachAttribute(entry, doc.NewAttribute("info", info));
  doc.AddChild(state, entry);
}

// GetXmlText is called for its effect, not its result, and has to run before TakeXmlText hands the
// text over.
void DoXMLClass::FinishOutput(XMLDoc& doc, std::u16string& out) {
  doc.GetXmlText();
  out = doc.TakeXmlText();
}
