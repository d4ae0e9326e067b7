/*
 * Turns arbitrary bytes into a document text and runs it through the parsers, the field readers
 * and an answer builder, looking for crashes and not for right values. The first byte selects the
 * decoding and whether Base64 is on. The text goes first to the sale-document parsers and then, if
 * it loads as XML, to the readers, node by node. What the readers collected is finally written
 * through both codecs, and the last answer is loaded again.
 */
#include "documents/tests/fuzz_documents.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "support/text_convert.h"
#include "documents/codec.h"
#include "documents/xml_doc.h"
#include "platform/codepage.h"

namespace {

// Names that select every rule of the readers.
constexpr const char* kNames[] = {
    "input",    "feeno",     "operator",  "diagnosename", "sectionname", "hissectionname",
    "remark",   "billstype", "helpmedicineflag", "curetype", "recipedate", "hiscode",
    "itemname", "recipeno",  "itemno",    "unitprice",    "count",       "babyflag",
    "drugsafetycode", "EX_RECIPE_ID", "termId"};

// Each read is wrapped by itself, so a refusal by one reader does not keep the others from running
// on the same node.
template <class F>
void Guarded(F read) {
  try {
    read();
  } catch (const std::exception&) {
    // Refusals are the readers' answers; only crashes and leaks count here.
  }
}

// Tries every reader with every name, whether or not they belong together. The limits differ to
// reach different branches: 20 can refuse or cut a text, 0 lifts the limit for most fields, and 1
// makes nearly every optional text too long.
void ReadNode(XMLDoc& doc, XmlNode node, int base64, std::wstring& texts) {
  for (const char* name : kNames) {
    std::wstring w;
    std::string n;
    int i = 0;
    double d = 0;
    bool tooLong = false;
    Guarded([&] { doc.GetTextAttr(node, name, w, 20, false, base64); });
    Guarded([&] { doc.GetTextAttr(node, name, w, 0, true, base64); });
    Guarded([&] { doc.GetOptionalTextAttr(node, name, w, 1, 0, base64); });
    Guarded([&] { doc.GetIntAttr(node, name, i, 9, false); });
    Guarded([&] { doc.GetDateTimeAttr(node, name, d); });
    Guarded([&] { doc.GetAttr(node, name, n, true); });
    Guarded([&] { doc.GetItemTextAttr(node, name, w, 10, false, base64); });
    Guarded([&] { doc.GetItemIntAttr(node, name, i, 9, true); });
    Guarded([&] { doc.GetDecimalAttr(node, name, d, 10, 4, true); });
    Guarded([&] { doc.GetFlagAttr(node, name, i); });
    Guarded([&] { doc.GetWTextAttr(node, name, w, 1000, tooLong, base64); });
    // Adds whatever w holds after the last read, which may come from an earlier reader if the
    // later ones left it alone.
    texts += w;
  }
  ExtraAttrMap extra;
  doc.CollectExtraAttrs(node, extra, ExtraAttrKind::FeeItem);
  doc.CollectExtraAttrs(node, extra, ExtraAttrKind::NationRecipe);
}

}  // namespace

int FuzzDocuments(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is nothing to select the decoding, and size - 1 would wrap around.
  if (size == 0) return 0;
  // The first byte picks how the rest becomes the document text.
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::u16string text;
  switch (data[0] % 3) {
    case 0: text = platform::Utf8ToUtf16(bytes); break;
    case 1: text = platform::NarrowToUtf16(bytes); break;
    default:
      // Takes two bytes as one UTF-16 unit, low byte first, and drops an odd last byte. Unpaired
      // surrogates can arise this way.
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  // The values 0 to 5 cover each decoding with and without Base64: 4 gives 4 % 3 = 1, narrow text,
  // and 4 / 3 = 1, Base64 on.
  const int base64 = (data[0] / 3) % 2;

  // The input parsers of the sale documents answer every text without
  // throwing.
  {
    // These calls are deliberately not wrapped in Guarded, so an exception from a parser leaves
    // this function.
    DoXMLClass codec;
    std::string message, t1, t2, t3, t4;
    int buyMode = 0;
    std::wstring tradeno;
    LCYBQELN::Person person;
    person.ic_no = L"123456789012";
    LCYBQELN::Trade qelnTrade;
    LCYBQELN::StatInfoSeq qelnWarnings;
    codec.ParseDivideInfoQeln(base64, "112233445566", person, qelnTrade, text, buyMode, message, qelnWarnings);
    chip::CardPersonInfo card;
    card.ic_no = "123456789012";
    LCYB::Trade trade;
    LCYB::StatInfoSeq warnings;
    codec.ParseDivideInfo(base64, "112233445566", card, trade, text, buyMode, message, warnings);
    codec.ParsePersonQuery(text, buyMode, message);
    codec.ParsePrintQuery(base64, text, message, t1, t2, t3, t4);
    codec.ParseFinishedNotice(text, message, tradeno);
  }

  XMLDoc doc;
  try {
    if (!doc.LoadText(text)) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  std::wstring texts;
  // One count is shared by the three loops and tested before each node, so at most 200 nodes are
  // read however wide the document is.
  int visited = 0;
  // The elements of the first three levels, as the parsers walk them.
  for (XmlNode a = doc.GetRoot(); a && visited < 200; a = XMLDoc::NextSibling(a)) {
    ReadNode(doc, a, base64, texts), ++visited;
    for (XmlNode b = a->children; b && visited < 200; b = XMLDoc::NextSibling(b)) {
      ReadNode(doc, b, base64, texts), ++visited;
      for (XmlNode c = b->children; c && visited < 200; c = XMLDoc::NextSibling(c))
        ReadNode(doc, c, base64, texts), ++visited;
    }
  }
  (void)doc.GetXmlString();
  // What was read goes back out through both codecs.
  DoXMLClass plain;
  DoXMLPb6Class pb6;
  std::u16string out;
  plain.BuildStateInfo(out, 1, WStringToString(texts), WStringToString(texts.substr(0, 20)), true);
  pb6.BuildStateInfo(out, 1, WStringToString(texts), "v", false);
  XMLDoc back;
  // Stands outside any try block, so an answer on which LoadText throws is not passed over.
  back.LoadText(out);
  return 0;
}
