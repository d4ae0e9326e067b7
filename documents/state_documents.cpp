// The state documents: answers that carry only a success flag and messages.
#include "documents/codec.h"

// `error` decides two things at once: true gives success="false" with an error entry, false gives
// success="true" with a warning entry. The text goes through the ConvertOutText hook, which
// DoXMLPb6Class replaces to send Base64.
void DoXMLClass::BuildStateInfo(std::u16string& out, int number, const std::string& message,
                                const std::string& version, bool error) {
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  XmlNode state = NewState(doc, !error);
  AddEntry(doc, state, error, number, ConvertOutText(message));
  doc.AddChild(root, state);
  FinishOutput(doc, out);
}

void DoXMLClass::BuildSuccessState(std::u16string& out, const std::string& version) {
  XMLDoc doc;
  XmlNode root = StartOutput(doc, version);
  doc.AddChild(root, NewState(doc, true));
  FinishOutput(doc, out);
}

void DoXMLClass::BuildErrorState(std::u16string& out, int number, const std::string& message,
                                 const std::string& version) {
  // The qualified name binds to this class's BuildStateInfo; the text hook inside it still follows
  // the object's real class.
  DoXMLClass::BuildStateInfo(out, number, message, version, true);
}
