#pragma once
// One XML document of the settlement component: an input document of the HIS
// that a parser walks, or an output document that a builder writes. The
// documents were defined against the MSXML DOM; this wrapper gives libxml2
// the behaviours they rely on:
// - the text is UTF-16 in and out; an encoding named inside an input text is
//   ignored (the text is already decoded);
// - an output document serialises as
//   <?xml version="1.0" encoding="UTF-16" standalone="yes"?> without a
//   byte-order mark;
// - whitespace-only text between elements is dropped when a text is loaded;
// - child names are matched without regard to letter case;
// - NextSibling stops at a comment;
// - no DTD or external entity is ever loaded from input, and entities
//   declared by an input document are not expanded.
//
// Narrow texts are ANSI (code page 936) bytes, wide texts std::wstring. Every
// failure that carries a message throws std::runtime_error with ANSI text.
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Nodes of the held document. They stay valid until the document is closed
// or replaced.
using XmlNode = xmlNode*;
using XmlAttr = xmlAttr*;

// Extra attributes of a fee item, trade or recipe: wide name -> wide value.
using ExtraAttrMap = std::map<std::wstring, std::wstring>;

// The kinds of node whose unknown fields CollectExtraAttrs keeps.
enum class ExtraAttrKind {
  FeeItem,          // attributes of a drugstore feeitem
  NationFeeItem,    // attributes of an off-site feeitem
  NationTradeInfo,  // child elements of an off-site tradeinfo
  NationRecipe,     // child elements of an off-site recipe
  TradeInfo,        // child elements of a drugstore tradeinfo
};

// The Chinese label of an input field (ANSI text); empty for a name without
// one. The name is compared exactly.
const std::string& FieldLabel(std::string_view name);

// Known field names per kind of node, compared without regard to case.
bool IsTradeInfoAttr(const std::wstring& name);
bool IsFeeItemAttr(const std::wstring& name);
bool IsRecipeAttr(const std::wstring& name);
bool IsNationTradeInfoAttr(const std::wstring& name);
bool IsNationRecipeAttr(const std::wstring& name);
bool IsNationFeeItemAttr(const std::wstring& name);
// The kind's list knows the plain ASCII name (without regard to case).
bool IsKnownField(ExtraAttrKind kind, std::string_view asciiName);
bool IsKnownField(ExtraAttrKind kind, const std::wstring& name);

class XMLDoc {
 public:
  XMLDoc();
  ~XMLDoc();
  XMLDoc(const XMLDoc&) = delete;
  XMLDoc& operator=(const XMLDoc&) = delete;

  // --- the whole document ---------------------------------------------------
  // Starts an output document: the declaration, then `root` with `version`.
  bool CreateDocument(const std::string& version);
  // Replaces the held document by one parsed from the text. Throws
  // "解析xml错误：" + the parser's reason when the text is not well-formed.
  bool LoadText(std::u16string_view text);
  bool LoadText(const std::wstring& text);
  // LoadText for an input document that may hold neither "'" nor "|":
  // false with `illegal` set, and no document held, when the text holds one
  // (tested before parsing) or the parsed document does (a character
  // reference such as &#39; resolved to one).
  bool LoadText(std::u16string_view text, bool& illegal);
  // Serialises the held document into XmlText(); without a document the last
  // text stays.
  void GetXmlText();
  // The last serialisation (UTF-16, beginning with the declaration).
  const std::u16string& XmlText() const;
  bool HasXmlText() const { return xmlText.has_value(); }
  // The last serialisation handed over without a copy; none is held after.
  std::u16string TakeXmlText();
  // The held document's serialisation as ANSI text (empty without one).
  std::string GetXmlString();
  void Close();
  XmlNode GetRoot() const;

  // --- navigation -------------------------------------------------------------
  // First child of the node whose name equals `name` without regard to case.
  // Missing: throws "解析xml错误：未找到" + name + "(" + label + ")节点！"
  // (the wide form throws only when required is 1, else returns null).
  XmlNode FindChild(XmlNode node, std::string_view name);
  XmlNode FindChild(XmlNode node, std::string_view name, std::string& text);
  XmlNode FindChild(XmlNode node, std::string_view name, std::wstring& text, int required);
  // Frees an element of the held document, with all it holds, that nothing
  // will read again: a line of a large bill freed as soon as it is read is
  // freed while it is still in the caches.
  void Discard(XmlNode node);
  // Next sibling; null at the end and when the next sibling is a comment.
  static XmlNode NextSibling(XmlNode node);
  // Next sibling that is not a comment; null at the end. The walks over the
  // lines of a bill use it: a comment between two lines must not end the
  // bill, or the lines after it would be dropped unchecked.
  static XmlNode NextEntry(XmlNode node);

  // --- writers: new nodes of the document, placed by AddChild/AttachAttribute
  XmlNode NewElement(std::string_view name);
  XmlNode NewElement(std::string_view name, const std::wstring& value);
  XmlNode NewElement(std::string_view name, const wchar_t* value);
  XmlNode NewElement(std::string_view name, const std::string& value);
  XmlNode NewElement(std::string_view name, const char* value);
  XmlNode NewElement(std::string_view name, int value);
  XmlNode NewElement(std::string_view name, long value);
  // Rounded with RoundTo first, then printed with `decimals` decimals.
  XmlNode NewElement(std::string_view name, double value, int decimals);
  XmlNode NewElement(std::string_view name, bool value);

  XmlAttr NewAttribute(std::string_view name, const std::wstring& value);
  XmlAttr NewAttribute(std::string_view name, const wchar_t* value);
  XmlAttr NewAttribute(std::string_view name, const std::string& value);
  XmlAttr NewAttribute(std::string_view name, const char* value);
  XmlAttr NewAttribute(std::string_view name, int value);
  XmlAttr NewAttribute(std::string_view name, long value);
  // The stored double printed with `decimals` decimals, not rounded first.
  XmlAttr NewAttribute(std::string_view name, double value, int decimals);
  XmlAttr NewAttribute(std::string_view name, bool value);

  // Appends the child as the parent's last child.
  bool AddChild(XmlNode parent, XmlNode child);
  // Sets the attribute on the element; one of the same name is replaced.
  bool AttachAttribute(XmlNode element, XmlAttr attribute);
  // Appends a finished element as the parent's last child by writing it out
  // at once and freeing it: the lines of a long answer are never held as a
  // tree, whose walk and frees grow dearer than the lines once it outgrows
  // the caches. The text is the same as AddChild's. Such children follow
  // one another at the end of one parent; nothing of theirs can be read or
  // changed once added.
  void AddWrittenChild(XmlNode parent, XmlNode child);

  // --- validating readers of input fields (field_readers.cpp) ---------------
  // Text of a required child element.
  bool GetTextAttr(XmlNode node, std::string_view name, std::wstring& value, int maxLength,
                   bool mayBeEmpty, int base64);
  // Text of an optional child element; false when a too-long value was
  // replaced.
  bool GetOptionalTextAttr(XmlNode node, std::string_view name, std::wstring& value, int maxLength,
                           int unused, int base64);
  bool GetIntAttr(XmlNode node, std::string_view name, int& number, unsigned maxLength,
                  bool mayBeEmpty);
  // OLE date of a required child element in the form YYYYMMDDHHMISS.
  bool GetDateTimeAttr(XmlNode node, std::string_view name, double& date);
  // ANSI text of an attribute.
  bool GetAttr(XmlNode node, std::string_view name, std::string& value, bool optional);
  bool GetItemTextAttr(XmlNode node, std::string_view name, std::wstring& value, int maxLength,
                       bool mayBeEmpty, int base64);
  bool GetItemIntAttr(XmlNode node, std::string_view name, int& number, int maxLength,
                      bool mayBeEmpty);
  bool GetDecimalAttr(XmlNode node, std::string_view name, double& number, int totalDigits,
                      int decimalDigits, bool mayBeEmpty);
  bool GetFlagAttr(XmlNode node, std::string_view name, int& number);
  bool GetWTextAttr(XmlNode node, std::string_view name, std::wstring& value, unsigned maxLength,
                    bool& tooLong, int base64);
  bool GetWTextAttrPlain(XmlNode node, std::string_view name, std::wstring& value, int base64);
  // Keeps every field of the node that the kind's list does not know.
  void CollectExtraAttrs(XmlNode node, ExtraAttrMap& extra, ExtraAttrKind kind);
  // First attribute of an element whose name equals `name` without regard to
  // case; null when the node is not an element or has none.
  xmlAttr* FindAttribute(XmlNode node, std::string_view name);

 private:
  bool Load(std::u16string_view text, bool* illegal);
  XmlNode Track(XmlNode node);
  void Placed(XmlNode node);
  void FreeUnplaced();
  void Forget(XmlNode node);
  std::u16string Serialise();

  struct Written;

  // The last serialisation; null until GetXmlText finds a document.
  std::optional<std::u16string> xmlText;
  xmlDoc* document = nullptr;
  // The children written by AddWrittenChild, with the parent they go in.
  std::unique_ptr<Written> written;
  // Nodes made by the writers and not yet known as placed (see Placed): the
  // ones never placed are freed on Close.
  std::vector<XmlNode> created;
  // The element the readers look in and where its next search starts (a
  // fee line's score of fields is read one after another, mostly in the
  // order of the document). Forgotten whenever the tree may change.
  const xmlNode* lookIn = nullptr;
  xmlAttr* lookFrom = nullptr;
  bool oneMatchAtMost = false;
};

// Helpers the readers and the parsers share.
namespace xml_doc_detail {
// Name of a node as the DOM gives it ("#text", "#comment", an element's
// qualified name, ...), in ANSI text.
std::string NodeName(const xmlNode* node);
// Concatenated text of the node's descendants (an attribute's value).
std::wstring NodeText(const xmlNode* node);
// WStringToString(NodeText(node)), without the wide text between.
std::string NodeAnsi(const xmlNode* node);
// The plain ASCII name of an element or attribute without a prefix; empty
// for any other (whose DOM name needs a conversion).
std::string_view PlainName(const xmlNode* node);
// Equal without regard to the case of the letters a-z.
bool EqualNoCase(std::string_view a, std::string_view b);
bool EqualNoCase(std::wstring_view a, std::wstring_view b);
}  // namespace xml_doc_detail
