#include "documents/xml_doc.h"

#include <libxml/dict.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "support/text_convert.h"
#include "support/number_text.h"
#include "support/text_checks.h"
#include "platform/codepage.h"

using platform::Utf8ToAnsi;

namespace {

const xmlChar* X(const std::string& utf8) { return reinterpret_cast<const xmlChar*>(utf8.c_str()); }

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Names and texts inside libxml2 are UTF-8; names given to the wrapper are
// ANSI. Names are nearly always ASCII, which both forms share.
std::string AnsiToUtf8(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);
  return platform::WideToUtf8(platform::NarrowToWide(ansi));
}

// A text value as the document may hold it. XML 1.0 has no form, not even a
// character reference, for most C0 controls, U+FFFE/U+FFFF and lone
// surrogates; a service's message carrying one would make the whole answer
// unreadable, so such characters are left out.
bool IsXmlChar(wchar_t c) {
  const auto u = static_cast<uint32_t>(c);
  return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD) ||
         (u >= 0x10000 && u <= 0x10FFFF);
}

std::string XmlTextUtf8(const std::wstring& value) {
  if (std::all_of(value.begin(), value.end(), IsXmlChar)) return platform::WideToUtf8(value);
  std::wstring kept;
  std::copy_if(value.begin(), value.end(), std::back_inserter(kept), IsXmlChar);
  return platform::WideToUtf8(kept);
}

std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool IsBlank(const xmlChar* text) {
  for (const xmlChar* p = text; p && *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
  return true;
}

// "'" or "|" in a text of the document, as its serialisation would show it.
bool HoldsIllegal(const xmlChar* text) {
  for (const xmlChar* p = text; p && *p; ++p)
    if (*p == '\'' || *p == '|') return true;
  return false;
}

// A literal the serialisation writes between quotes of its own choice: one
// holding '"' is written between apostrophes.
bool HoldsIllegalQuoted(const xmlChar* text) {
  for (const xmlChar* p = text; p && *p; ++p)
    if (*p == '\'' || *p == '|' || *p == '"') return true;
  return false;
}

bool DtdEntryHoldsIllegal(const xmlNode* node) {
  switch (node->type) {
    case XML_ENTITY_DECL: {
      const auto* entity = reinterpret_cast<const xmlEntity*>(node);
      // An entity's value is written as it stood in the text, references
      // unresolved.
      return HoldsIllegalQuoted(entity->ExternalID) || HoldsIllegalQuoted(entity->SystemID) ||
             (entity->orig ? HoldsIllegalQuoted(entity->orig) : HoldsIllegal(entity->content));
    }
    case XML_ATTRIBUTE_DECL:
      return HoldsIllegalQuoted(reinterpret_cast<const xmlAttribute*>(node)->defaultValue);
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return HoldsIllegal(node->content);
    default:
      return false;
  }
}

// The tidying of a loaded document, done as the parser closes each element
// (while its nodes are still in the caches) and then over the nodes outside
// the root. The DOM drops whitespace-only text when whitespace is not
// preserved, so the children of an element are its elements, comments and
// non-blank texts. With `illegal` given, the values are tested for "'" and
// "|" on the way: a character reference such as &#39; is resolved only by
// the parse. Entity references stay unexpanded, their values are tested
// where they are declared.

// One node that is not an element (elements are tidied when they close).
void TidyNode(xmlNode* node, bool* illegal) {
  switch (node->type) {
    case XML_TEXT_NODE:
      if (IsBlank(node->content)) {
        xmlUnlinkNode(node);
        xmlFreeNode(node);
      } else if (illegal && HoldsIllegal(node->content)) {
        *illegal = true;
      }
      break;
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      if (illegal && HoldsIllegal(node->content)) *illegal = true;
      break;
    case XML_DTD_NODE:
      if (illegal) {
        const auto* dtd = reinterpret_cast<const xmlDtd*>(node);
        if (HoldsIllegalQuoted(dtd->ExternalID) || HoldsIllegalQuoted(dtd->SystemID)) *illegal = true;
        for (const xmlNode* entry = node->children; entry && !*illegal; entry = entry->next)
          if (DtdEntryHoldsIllegal(entry)) *illegal = true;
      }
      break;
    default:
      break;
  }
}

// A closed element: its namespaces, attributes and the children that are
// not elements.
void TidyElement(xmlNode* element, bool* illegal) {
  if (illegal) {
    for (const xmlNs* ns = element->nsDef; ns; ns = ns->next)
      if (HoldsIllegalQuoted(ns->href)) *illegal = true;
    for (const xmlAttr* attr = element->properties; attr; attr = attr->next)
      for (const xmlNode* part = attr->children; part; part = part->next)
        if (part->type == XML_TEXT_NODE && HoldsIllegal(part->content)) *illegal = true;
  }
  for (xmlNode* child = element->children; child;) {
    xmlNode* next = child->next;
    if (child->type != XML_ELEMENT_NODE) TidyNode(child, illegal);
    child = next;
  }
}

// The names of the answers written on this thread; each document holds a
// reference of its own.
xmlDict* AnswerNames() {
  struct Names {
    xmlDict* dict = xmlDictCreate();
    ~Names() {
      if (dict) xmlDictFree(dict);
    }
  };
  thread_local Names names;
  return names.dict;
}

// The parse under way on this thread: its own context (an entity's content
// is parsed in a context of its own and stays as it is) and the flag.
struct Tidying {
  const xmlParserCtxt* context;
  bool* illegal;
};
thread_local Tidying* tidying = nullptr;

void EndElementTidied(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  auto* context = static_cast<xmlParserCtxt*>(ctx);
  xmlNode* element = context->node;
  xmlSAX2EndElementNs(ctx, localname, prefix, uri);
  if (tidying && tidying->context == context && element && element->type == XML_ELEMENT_NODE)
    TidyElement(element, tidying->illegal);
}

void AppendText(const xmlNode* node, std::string& out) {
  for (const xmlNode* child = node->children; child; child = child->next) {
    switch (child->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (child->content) out += reinterpret_cast<const char*>(child->content);
        break;
      case XML_ELEMENT_NODE:
        AppendText(child, out);
        break;
      default:  // comments, instructions and unexpanded entity references
        break;
    }
  }
}

// The text as the parser reads it: UTF-8 written straight into the parser's
// own buffer, so that no copy of a whole document is made beside the tree.
struct Utf8Pieces {
  std::u16string_view rest;
  // A character wider than the room the parser left waits here.
  char carry[4] = {};
  size_t carried = 0;
  size_t carryUsed = 0;

  static int Read(void* context, char* buffer, int length) {
    auto* self = static_cast<Utf8Pieces*>(context);
    const size_t room = length > 0 ? static_cast<size_t>(length) : 0;
    size_t written = 0;
    while (written < room && self->carryUsed < self->carried) buffer[written++] = self->carry[self->carryUsed++];
    written += platform::Utf16ToUtf8Into(self->rest, buffer + written, room - written);
    if (written == 0 && room > 0 && !self->rest.empty()) {
      self->carried = platform::Utf16ToUtf8Into(self->rest, self->carry, sizeof self->carry);
      self->carryUsed = 0;
      while (written < room && self->carryUsed < self->carried) buffer[written++] = self->carry[self->carryUsed++];
    }
    return static_cast<int>(written);
  }
};

[[noreturn]] void ThrowNotFound(std::string_view name) {
  std::string message = WStringToString(L"解析xml错误：未找到");
  message += name;
  message += "(";
  message += FieldLabel(name);
  message += ")";
  message += WStringToString(L"节点！");
  throw std::runtime_error(message);
}

// The serialiser's UTF-16 bytes decoded as they are written, without the
// whole text held a second time as bytes. A byte-order mark first tells the
// byte order (and is not part of the text); without one it is little-endian.
// The units gather in blocks of a fixed size, joined once at the end: a text
// grown by doubling would copy a large answer again and again, each time
// into fresh memory.
class Utf16Sink {
 public:
  static int Write(void* context, const char* bytes, int size) {
    if (size < 0) return -1;
    try {
      static_cast<Utf16Sink*>(context)->Add(reinterpret_cast<const unsigned char*>(bytes),
                                            static_cast<size_t>(size));
    } catch (...) {
      return -1;
    }
    return size;
  }

  std::u16string Text() const {
    std::u16string text;
    text.reserve(Size());
    AppendTo(text);
    return text;
  }

  size_t Size() const {
    size_t total = 0;
    for (const std::u16string& block : blocks) total += block.size();
    return total;
  }

  void AppendTo(std::u16string& text) const {
    for (const std::u16string& block : blocks) text += block;
  }

  // A new serialiser writes into the same text: its byte-order mark comes
  // first again.
  void Restart() {
    started = false;
    held = 0;
  }

 private:
  static constexpr size_t kBlockUnits = 16 * 1024;

  void Add(const unsigned char* bytes, size_t size) {
    // The mark and a unit split between two writes go a byte at a time.
    while (size > 0 && (!started || held > 0)) {
      pending[held++] = *bytes++;
      --size;
      if (held == 2) Unit();
    }
    const unsigned loAt = bigEndian ? 1 : 0;
    for (size_t units = size / 2; units > 0;) {
      std::u16string& block = Room();
      const size_t take = std::min(units, kBlockUnits - block.size());
      const size_t old = block.size();
      block.resize(old + take);
      char16_t* out = block.data() + old;
      for (size_t i = 0; i < take; ++i)
        out[i] = static_cast<char16_t>(bytes[2 * i + loAt] | (bytes[2 * i + (1 - loAt)] << 8));
      bytes += 2 * take;
      units -= take;
    }
    if (size % 2) pending[held++] = bytes[0];
  }

  void Unit() {
    held = 0;
    if (!started) {
      started = true;
      if (pending[0] == 0xFE && pending[1] == 0xFF) {
        bigEndian = true;
        return;
      }
      if (pending[0] == 0xFF && pending[1] == 0xFE) return;
    }
    const unsigned lo = pending[bigEndian ? 1 : 0];
    const unsigned hi = pending[bigEndian ? 0 : 1];
    Room().push_back(static_cast<char16_t>(lo | (hi << 8)));
  }

  // The last block, or a new one when it is full.
  std::u16string& Room() {
    if (blocks.empty() || blocks.back().size() == kBlockUnits) {
      blocks.emplace_back();
      blocks.back().reserve(kBlockUnits);
    }
    return blocks.back();
  }

  std::vector<std::u16string> blocks;
  unsigned char pending[2] = {};
  size_t held = 0;       // bytes of `pending` in use
  bool started = false;  // the first two bytes were seen
  bool bigEndian = false;
};

// Serialisation in UTF-16. For an output document libxml2 writes the
// declaration <?xml version="1.0" encoding="UTF-16" standalone="yes"?>; the
// byte-order mark it puts first is not part of the text.
xmlSaveCtxt* OpenUtf16Save(Utf16Sink& sink) {
  return xmlSaveToIO(Utf16Sink::Write, nullptr, &sink, "UTF-16", XML_SAVE_AS_XML);
}

std::u16string Serialise(xmlDoc* doc) {
  Utf16Sink sink;
  xmlSaveCtxt* save = OpenUtf16Save(sink);
  if (!save) return {};
  const long written = xmlSaveDoc(save, doc);
  if (xmlSaveClose(save) < 0 || written < 0) return {};
  return sink.Text();
}

// Stands in the tree for the written children until the text is put
// together. A processing instruction is the one node whose text no value can
// make: values are escaped, so "<?" in the text is always markup.
constexpr char kWrittenMark[] = "tuvak-written";

std::u16string WrittenMarkText() {
  return u"<?" + std::u16string(kWrittenMark, kWrittenMark + sizeof kWrittenMark - 1) + u"?>";
}

// A node placed under `parent` would hold one of its own ancestors.
void RefuseAncestor(XmlNode parent, XmlNode child, const char* who) {
  for (XmlNode up = parent; up; up = up->parent)
    if (up == child) throw std::logic_error(std::string(who) + ": a node cannot hold its ancestor");
}

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// A plain name (no prefix) compared in place: 1 equal, 0 not, -1 when it
// is not plain ASCII and needs the conversion.
inline int PlainNameEquals(const xmlChar* own, std::string_view name) {
  size_t i = 0;
  for (; own[i] != '\0'; ++i) {
    if (own[i] >= 0x80) return -1;
    if (i == name.size() || FoldCase(static_cast<char>(own[i])) != FoldCase(name[i])) return 0;
  }
  return i == name.size() ? 1 : 0;
}

// The node's DOM name equals `name` without regard to case. Plain ASCII
// names, nearly all of them, are compared in place without a conversion.
bool NameEquals(const xmlNode* node, std::string_view name) {
  const bool plain = (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) &&
                     !(node->ns && node->ns->prefix);
  if (plain && node->name) {
    const int equal = PlainNameEquals(node->name, name);
    if (equal >= 0) return equal == 1;
  }
  return xml_doc_detail::EqualNoCase(xml_doc_detail::NodeName(node), name);
}

}  // namespace

namespace xml_doc_detail {

std::string NodeName(const xmlNode* node) {
  if (!node) return {};
  switch (node->type) {
    case XML_TEXT_NODE:
      return "#text";
    case XML_CDATA_SECTION_NODE:
      return "#cdata-section";
    case XML_COMMENT_NODE:
      return "#comment";
    case XML_DOCUMENT_NODE:
      return "#document";
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      if (node->ns && node->ns->prefix) {
        std::string qualified(View(node->ns->prefix));
        qualified += ':';
        qualified += View(node->name);
        return Utf8ToAnsi(qualified);
      }
      return Utf8ToAnsi(View(node->name));
    default:
      return Utf8ToAnsi(View(node->name));
  }
}

namespace {
// The UTF-8 text of a node; a text node, or a node whose text is one text
// node (an attribute's value, nearly always), is read in place.
template <class Use>
auto WithText(const xmlNode* node, Use use) {
  const xmlNode* only = nullptr;
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
    only = node;
  else if (node->children && !node->children->next &&
           (node->children->type == XML_TEXT_NODE || node->children->type == XML_CDATA_SECTION_NODE))
    only = node->children;
  if (only) return use(View(only->content));
  std::string utf8;
  AppendText(node, utf8);
  return use(std::string_view(utf8));
}
}  // namespace

std::wstring NodeText(const xmlNode* node) {
  if (!node) return {};
  return WithText(node, [](std::string_view utf8) { return platform::Utf8ToWide(utf8); });
}

std::string NodeAnsi(const xmlNode* node) {
  if (!node) return {};
  return WithText(node, [](std::string_view utf8) {
    // As WStringToString: up to the first null character.
    std::string ansi = platform::Utf8ToAnsi(utf8.substr(0, utf8.find('\0')));
    ansi.resize(std::strlen(ansi.c_str()));
    return ansi;
  });
}

std::string_view PlainName(const xmlNode* node) {
  if (!node || (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) ||
      (node->ns && node->ns->prefix))
    return {};
  const std::string_view name = View(node->name);
  return IsAscii(name) ? name : std::string_view();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x += L'a' - L'A';
    if (y >= L'A' && y <= L'Z') y += L'a' - L'A';
    if (x != y) return false;
  }
  return true;
}


}  // namespace xml_doc_detail

using namespace xml_doc_detail;

struct XMLDoc::Written {
  XmlNode parent = nullptr;
  xmlNode* mark = nullptr;
  Utf16Sink text;
  // Open while children are being written; closed (flushed) when the
  // document is serialised.
  xmlSaveCtxt* save = nullptr;

  ~Written() {
    if (save) xmlSaveClose(save);
  }

  bool Flush() {
    if (!save) return true;
    const bool ok = xmlSaveClose(save) >= 0;
    save = nullptr;
    return ok;
  }
};

XMLDoc::XMLDoc() = default;
XMLDoc::~XMLDoc() { Close(); }

bool XMLDoc::CreateDocument(const std::string& version) {
  Close();
  xmlInitParser();
  document = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (!document)
    throw std::runtime_error(
        WStringToString(L"无法创建DOMDocument对象，请检查是否安装了MS XML Parser 运行库!"));
  // The declaration version='1.0' encoding='UTF-16' standalone='yes' is
  // written by the serialiser from these settings.
  document->standalone = 1;
  // Element and attribute names shared, not copied per node: an answer
  // repeats the same few names over every line. The names are the builders'
  // own, a fixed few, so one table serves every answer of the thread (a
  // table made per answer would be a large block made and freed each time).
  document->dict = AnswerNames();
  if (!document->dict || xmlDictReference(document->dict) != 0) {
    document->dict = nullptr;
    throw std::bad_alloc();
  }
  xmlNode* root = xmlNewDocNode(document, nullptr, reinterpret_cast<const xmlChar*>("root"), nullptr);
  xmlDocSetRootElement(document, root);
  AttachAttribute(root, NewAttribute("version", version));
  return true;
}

bool XMLDoc::LoadText(const std::wstring& text) { return LoadText(platform::WideToUtf16(text)); }

bool XMLDoc::LoadText(std::u16string_view text) { return Load(text, nullptr); }

bool XMLDoc::LoadText(std::u16string_view text, bool& illegal) {
  illegal = HasIllegalChar(text);
  if (illegal) {
    Close();
    return false;
  }
  if (!Load(text, &illegal)) return false;
  if (!illegal) return true;
  Close();
  return false;
}

bool XMLDoc::Load(std::u16string_view text, bool* illegal) {
  Close();
  xmlInitParser();
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(),
                                                                       xmlFreeParserCtxt);
  if (!context) return false;
  if (!text.empty() && text.front() == u'\xFEFF') text.remove_prefix(1);
  if (text.size() > static_cast<size_t>(INT_MAX / 3) && platform::Utf8Length(text) > static_cast<size_t>(INT_MAX))
    throw std::runtime_error(WStringToString(L"解析xml错误：") + "Document too large");
  // The text is already decoded: its own encoding declaration does not count.
  // No entity substitution, no DTD loading and no network access, so the
  // input cannot make the parser read anything. Short texts (most values of
  // a bill) are kept inside their nodes rather than in blocks of their own.
  const int options =
      XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;
  Utf8Pieces source;
  source.rest = text;
  Tidying tidy{context.get(), illegal};
  context->sax->endElementNs = EndElementTidied;
  struct Restore {
    Tidying* previous;
    ~Restore() { tidying = previous; }
  } restore{tidying};
  tidying = &tidy;
  document = xmlCtxtReadIO(context.get(), Utf8Pieces::Read, nullptr, &source, nullptr, "UTF-8", options);
  if (!document || !context->wellFormed || !xmlDocGetRootElement(document)) {
    if (document) xmlFreeDoc(document);
    document = nullptr;
    std::string reason;
    if (context->lastError.message) reason = Utf8ToAnsi(View(reinterpret_cast<const xmlChar*>(context->lastError.message)));
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
      reason.pop_back();
    if (reason.empty()) reason = "Document is empty";
    throw std::runtime_error(WStringToString(L"解析xml错误：") + reason);
  }
  for (xmlNode* node = document->children; node;) {
    xmlNode* next = node->next;
    if (node->type != XML_ELEMENT_NODE) TidyNode(node, illegal);
    node = next;
  }
  return true;
}

std::u16string XMLDoc::Serialise() {
  if (!written) return ::Serialise(document);
  if (!written->Flush()) return {};
  std::u16string text = ::Serialise(document);
  const std::u16string mark = WrittenMarkText();
  const size_t at = text.find(mark);
  if (at == std::u16string::npos) throw std::logic_error("XMLDoc: the written children lost their place");
  std::u16string whole;
  whole.reserve(text.size() - mark.size() + written->text.Size());
  whole.append(text, 0, at);
  written->text.AppendTo(whole);
  whole.append(text, at + mark.size());
  return whole;
}

void XMLDoc::GetXmlText() {
  if (document) xmlText = Serialise();
}

const std::u16string& XMLDoc::XmlText() const {
  static const std::u16string empty;
  return xmlText ? *xmlText : empty;
}

std::u16string XMLDoc::TakeXmlText() {
  std::u16string text = xmlText ? std::move(*xmlText) : std::u16string();
  xmlText.reset();
  return text;
}

std::string XMLDoc::GetXmlString() {
  if (!document) return {};
  return platform::Utf16ToNarrow(Serialise());
}

void XMLDoc::Close() {
  lookIn = nullptr;
  written.reset();
  FreeUnplaced();
  if (document) xmlFreeDoc(document);
  document = nullptr;
}

XmlNode XMLDoc::GetRoot() const { return document ? xmlDocGetRootElement(document) : nullptr; }

XmlNode XMLDoc::FindChild(XmlNode node, std::string_view name) {
  if (node)
    for (xmlNode* child = node->children; child; child = child->next)
      if (NameEquals(child, name)) return child;
  ThrowNotFound(name);
}

XmlNode XMLDoc::FindChild(XmlNode node, std::string_view name, std::string& text) {
  XmlNode child = FindChild(node, name);
  text = WStringToString(NodeText(child));
  return child;
}

XmlNode XMLDoc::FindChild(XmlNode node, std::string_view name, std::wstring& text, int required) {
  if (node)
    for (xmlNode* child = node->children; child; child = child->next)
      if (NameEquals(child, name)) {
        text = NodeText(child);
        return child;
      }
  if (required == 1) ThrowNotFound(name);
  return nullptr;
}

void XMLDoc::Discard(XmlNode node) {
  if (!node || !document || node->doc != document || node->type != XML_ELEMENT_NODE) return;
  lookIn = nullptr;
  xmlUnlinkNode(node);
  xmlFreeNode(node);
}

XmlNode XMLDoc::NextSibling(XmlNode node) {
  if (!node || !node->next || node->next->type == XML_COMMENT_NODE) return nullptr;
  return node->next;
}

XmlNode XMLDoc::NextEntry(XmlNode node) {
  if (!node) return nullptr;
  XmlNode next = node->next;
  while (next && next->type == XML_COMMENT_NODE) next = next->next;
  return next;
}

namespace {
// Marks a node made by the writers (its _private field, which libxml2 leaves
// to the application).
char madeByWriter;
}  // namespace

XmlNode XMLDoc::Track(XmlNode node) {
  if (!node) throw std::bad_alloc();
  node->_private = &madeByWriter;
  created.push_back(node);
  return node;
}

void XMLDoc::Placed(XmlNode node) {
  // A builder places each node soon after making it, mostly the last one
  // made: the list then stays short however large the document grows, and
  // Close need not visit every node of it. One placed elsewhere in the list
  // stays there; Close skips it as placed.
  if (!created.empty() && created.back() == node) created.pop_back();
}

void XMLDoc::Forget(XmlNode node) {
  // The node and whatever under it the list still holds are about to be
  // freed.
  created.erase(std::remove_if(created.begin(), created.end(),
                               [node](XmlNode made) {
                                 for (XmlNode up = made; up; up = up->parent)
                                   if (up == node) return true;
                                 return false;
                               }),
                created.end());
}

void XMLDoc::FreeUnplaced() {
  // A node made by a writer and never placed belongs to no tree. Collect
  // them all before freeing any: a placed node may sit under one of them.
  std::vector<XmlNode> orphans;
  for (XmlNode node : created)
    if (!node->parent) orphans.push_back(node);
  created.clear();
  for (XmlNode node : orphans) {
    if (node->type == XML_ATTRIBUTE_NODE)
      xmlFreeProp(reinterpret_cast<xmlAttr*>(node));
    else
      xmlFreeNode(node);
  }
}

XmlNode XMLDoc::NewElement(std::string_view name) {
  if (!document) throw std::logic_error("XMLDoc: no document");
  return Track(xmlNewDocNode(document, nullptr, X(AnsiToUtf8(name)), nullptr));
}

XmlNode XMLDoc::NewElement(std::string_view name, const std::wstring& value) {
  XmlNode element = NewElement(name);
  if (!value.empty()) {
    // A text node takes the value as it is: no entity references are parsed.
    xmlNode* text = xmlNewDocText(document, X(XmlTextUtf8(value)));
    if (!text) throw std::bad_alloc();
    xmlAddChild(element, text);
  }
  return element;
}

XmlNode XMLDoc::NewElement(std::string_view name, const wchar_t* value) {
  return NewElement(name, std::wstring(value ? value : L""));
}

XmlNode XMLDoc::NewElement(std::string_view name, const std::string& value) {
  return NewElement(name, platform::NarrowToWide(value));
}

XmlNode XMLDoc::NewElement(std::string_view name, const char* value) {
  return NewElement(name, std::string(value ? value : ""));
}

XmlNode XMLDoc::NewElement(std::string_view name, int value) {
  return NewElement(name, std::to_wstring(value));
}

XmlNode XMLDoc::NewElement(std::string_view name, long value) {
  return NewElement(name, std::to_wstring(value));
}

XmlNode XMLDoc::NewElement(std::string_view name, double value, int decimals) {
  return NewElement(name, FixedToString(RoundTo(value, decimals), decimals));
}

XmlNode XMLDoc::NewElement(std::string_view name, bool value) {
  return NewElement(name, value ? "true" : "false");
}

XmlAttr XMLDoc::NewAttribute(std::string_view name, const std::wstring& value) {
  if (!document) throw std::logic_error("XMLDoc: no document");
  xmlAttr* attr = xmlNewDocProp(document, X(AnsiToUtf8(name)), nullptr);
  Track(reinterpret_cast<XmlNode>(attr));
  if (!value.empty()) {
    // The value as it is (xmlNewDocProp would read entity references in it).
    xmlNode* text = xmlNewDocText(document, X(XmlTextUtf8(value)));
    if (!text) throw std::bad_alloc();
    xmlAddChild(reinterpret_cast<xmlNode*>(attr), text);
  }
  return attr;
}

XmlAttr XMLDoc::NewAttribute(std::string_view name, const wchar_t* value) {
  return NewAttribute(name, std::wstring(value ? value : L""));
}

XmlAttr XMLDoc::NewAttribute(std::string_view name, const std::string& value) {
  return NewAttribute(name, platform::NarrowToWide(value));
}

XmlAttr XMLDoc::NewAttribute(std::string_view name, const char* value) {
  return NewAttribute(name, std::string(value ? value : ""));
}

XmlAttr XMLDoc::NewAttribute(std::string_view name, int value) {
  return NewAttribute(name, std::to_wstring(value));
}

XmlAttr XMLDoc::NewAttribute(std::string_view name, long value) {
  return NewAttribute(name, std::to_wstring(value));
}

XmlAttr XMLDoc::NewAttribute(std::string_view name, double value, int decimals) {
  return NewAttribute(name, FixedToString(value, decimals));
}

XmlAttr XMLDoc::NewAttribute(std::string_view name, bool value) {
  return NewAttribute(name, value ? "true" : "false");
}

bool XMLDoc::AddChild(XmlNode parent, XmlNode child) {
  if (!parent || !child) throw std::logic_error("XMLDoc::AddChild: no node");
  RefuseAncestor(parent, child, "XMLDoc::AddChild");
  lookIn = nullptr;
  xmlUnlinkNode(child);
  xmlAddChild(parent, child);
  Placed(child);
  return true;
}

void XMLDoc::AddWrittenChild(XmlNode parent, XmlNode child) {
  if (!document || !parent || !child || parent->type != XML_ELEMENT_NODE || child->type != XML_ELEMENT_NODE ||
      parent->doc != document || child->doc != document)
    throw std::logic_error("XMLDoc::AddWrittenChild: no element of this document");
  if (child->parent || child == xmlDocGetRootElement(document))
    throw std::logic_error("XMLDoc::AddWrittenChild: the child is placed already");
  RefuseAncestor(parent, child, "XMLDoc::AddWrittenChild");
  if (!written) {
    // The serialiser writes values as they are (not as character
    // references) only in a document that names its encoding, as it does
    // for the whole document while saving it.
    if (!document->encoding) document->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-16"));
    if (!document->encoding) throw std::bad_alloc();
    auto fresh = std::make_unique<Written>();
    fresh->mark = xmlNewDocPI(document, reinterpret_cast<const xmlChar*>(kWrittenMark), nullptr);
    if (!fresh->mark) throw std::bad_alloc();
    fresh->parent = parent;
    xmlAddChild(parent, fresh->mark);
    written = std::move(fresh);
  } else if (written->parent != parent || parent->last != written->mark) {
    throw std::logic_error("XMLDoc::AddWrittenChild: written children follow one another at the end of one parent");
  }
  if (!written->save) {
    written->text.Restart();
    written->save = OpenUtf16Save(written->text);
    if (!written->save) throw std::bad_alloc();
  }
  lookIn = nullptr;
  Forget(child);
  xmlSaveTree(written->save, child);
  xmlFreeNode(child);
}

bool XMLDoc::AttachAttribute(XmlNode element, XmlAttr attribute) {
  if (!element || !attribute || element->type != XML_ELEMENT_NODE)
    throw std::logic_error("XMLDoc::AttachAttribute: no element");
  lookIn = nullptr;
  xmlNode* node = reinterpret_cast<xmlNode*>(attribute);
  xmlUnlinkNode(node);
  // Replace an attribute of the same name in its place.
  for (xmlAttr* old = element->properties; old; old = old->next) {
    if (!xmlStrEqual(old->name, attribute->name) || old->ns != attribute->ns) continue;
    attribute->parent = element;
    attribute->prev = old->prev;
    attribute->next = old->next;
    if (old->prev)
      old->prev->next = attribute;
    else
      element->properties = attribute;
    if (old->next) old->next->prev = attribute;
    old->parent = nullptr;
    old->prev = old->next = nullptr;
    Placed(node);
    // One made by a writer stays valid until Close, with the other unplaced
    // nodes.
    if (old->_private == &madeByWriter) {
      if (std::find(created.begin(), created.end(), reinterpret_cast<XmlNode>(old)) == created.end())
        created.push_back(reinterpret_cast<XmlNode>(old));
    } else {
      xmlFreeProp(old);
    }
    return true;
  }
  xmlAddChild(element, node);
  Placed(node);
  return true;
}

namespace {
// The first attribute matching, walking the whole list: the readers' search
// where names of one line could match alike.
xmlAttr* FirstAttributeNamed(const xmlNode* node, std::string_view name) {
  if (!node || node->type != XML_ELEMENT_NODE) return nullptr;
  // Most attributes differ from the name in their first letter.
  const char want = name.empty() ? '\0' : FoldCase(name[0]);
  for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
    const xmlChar first = attr->name ? attr->name[0] : 0;
    if (want != '\0' && first != 0 && first < 0x80 && FoldCase(static_cast<char>(first)) != want &&
        !(attr->ns && attr->ns->prefix))
      continue;
    if (first != 0 && !(attr->ns && attr->ns->prefix)) {
      const int equal = PlainNameEquals(attr->name, name);
      if (equal == 1) return attr;
      if (equal == 0) continue;
    }
    if (NameEquals(reinterpret_cast<const xmlNode*>(attr), name)) return attr;
  }
  return nullptr;
}
}  // namespace

xmlAttr* XMLDoc::FindAttribute(XmlNode node, std::string_view name) {
  if (!node || node->type != XML_ELEMENT_NODE) return nullptr;
  if (lookIn != node) {
    // Two names of one element can match the same name only when one of
    // them has a capital letter (or is not a plain name): equal names are
    // not well-formed.
    lookIn = node;
    lookFrom = nullptr;
    oneMatchAtMost = true;
    for (const xmlAttr* attr = node->properties; attr && oneMatchAtMost; attr = attr->next) {
      if (!attr->name || (attr->ns && attr->ns->prefix)) oneMatchAtMost = false;
      for (const xmlChar* c = attr->name; c && *c && oneMatchAtMost; ++c)
        if ((*c >= 'A' && *c <= 'Z') || *c >= 0x80) oneMatchAtMost = false;
    }
  }
  if (!oneMatchAtMost || !node->properties) return FirstAttributeNamed(node, name);
  // The readers mostly ask in the order of the document: the search starts
  // after the last attribute found and comes round to it.
  xmlAttr* start = lookFrom ? lookFrom : node->properties;
  for (xmlAttr* attr = start;;) {
    if (!attr) attr = node->properties;
    if (attr->name[0] == static_cast<xmlChar>(FoldCase(name.empty() ? '\0' : name[0])) &&
        PlainNameEquals(attr->name, name) == 1) {
      lookFrom = attr->next;
      return attr;
    }
    attr = attr->next;
    if ((attr ? attr : node->properties) == start) return nullptr;
  }
}
