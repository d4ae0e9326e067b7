/*
 * Parses XML with libxml2, finds nodes by XPath and converts their text to C++ values. A load
 * creates a parser context, parses, and lets Finish either hand the tree to the caller's Document
 * or raise the parser's last error. Selections run through Evaluate; numeric and bool reads go
 * through ConvertElement or ConvertAttribute, which rest on GetNodeText. Returned nodes belong to
 * the tree, so they become invalid when the Document is destroyed or loaded again. The narrow
 * functions wrap the wide ones with code page conversions.
 */
#include "printing/xml_access.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <sys/stat.h>

#include <boost/lexical_cast.hpp>

#include "platform/codepage.h"
#include "printing/stage.h"

using platform::Utf8ToAnsi;

namespace printing::xml {
namespace {

// Leaving out XML_PARSE_NOENT and XML_PARSE_DTDLOAD is what keeps entities unsubstituted and
// external DTDs unread, so adding either changes what a document can pull in. The NOERROR and
// NOWARNING flags silence the reports only; the last error stays in the context for FailParse.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// The pointer borrows the string's buffer. With a temporary, as in X(Utf8(name)), it is valid only
// until the end of the full expression, so pass it on directly and never store it.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

std::string Utf8(const std::wstring& w) { return platform::WideToUtf8(w); }

std::wstring Wide(const xmlChar* s) {
  return s ? platform::Utf8ToWide(reinterpret_cast<const char*>(s)) : std::wstring();
}

// Frees the context only; the parsed tree has its own owner and outlives it.
struct ParserDeleter {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

std::string NarrowName(const xmlNode* node) {
  return node && node->name ? Utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(node->name)))
                            : std::string();
}

[[noreturn]] void FailParse(xmlParserCtxt* ctxt) {
  const xmlError* err = xmlCtxtGetLastError(ctxt);
  std::string reason = err && err->message ? err->message : "";
  int line = err ? err->line : 0;
  FailAnsi("At line " + std::to_string(line) + "\n" + Utf8ToAnsi(std::string_view(reason)));
}

// Takes ownership of parsed. Nodes taken from the previous tree are invalid afterwards on both
// paths, because the failure path also replaces the document before it throws.
void Finish(Document& doc, xmlDoc* parsed, xmlParserCtxt* ctxt) {
  if (!parsed) {
    // A failed load leaves an empty document behind, as the DOM would.
    doc.reset(xmlNewDoc(BAD_CAST "1.0"));
    FailParse(ctxt);
  }
  doc.reset(parsed);
}

// lexical_cast must consume the whole text: "12" gives 12, while " 12", "12 " and "" fail, as does
// 40000 for a short. The assignment runs only after a successful cast, so value keeps its old
// content on failure.
template <class T>
void ConvertElement(const xmlNode* element, T& value) {
  if (!element) Fail("元素对象为空。");
  std::wstring text = GetNodeText(element);
  try {
    value = boost::lexical_cast<T>(text);
  } catch (const boost::bad_lexical_cast&) {
    FailAnsi(NarrowName(element) + Utf8ToAnsi("元素的文本值不正确。"));
  }
}

// Returns false when the attribute is absent.
bool AttributeText(const xmlNode* element, const std::wstring& name, std::wstring& text) {
  if (!element) Fail("元素对象为空。");
  if (name.empty()) FailAnsi(NarrowName(element) + Utf8ToAnsi("元素的属性名不能为空。"));
  // Absence is told apart from an empty value: a missing attribute returns false, while e=""
  // returns true with an empty text.
  xmlAttr* attr = xmlHasProp(element, X(Utf8(name)));
  if (!attr) return false;
  // libxml2 lays out xmlAttr with the same leading fields as xmlNode, so the attribute can be read
  // as a node.
  text = GetNodeText(reinterpret_cast<xmlNode*>(attr));
  return true;
}

// An absent attribute returns before any conversion, which is how the caller's default survives; a
// present one must convert completely or the call fails.
template <class T>
void ConvertAttribute(const xmlNode* element, const std::wstring& name, T& value) {
  std::wstring text;
  if (!AttributeText(element, name, text)) return;
  try {
    value = boost::lexical_cast<T>(text);
  } catch (const boost::bad_lexical_cast&) {
    FailAnsi(NarrowName(element) + Utf8ToAnsi("元素的") + platform::WideToNarrow(name) + Utf8ToAnsi("属性值不正确。"));
  }
}

struct XPathContextDeleter {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct XPathObjectDeleter {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

// Common path of the SelectNode and SelectNodes overloads. The context and result objects are
// freed on every exit, including the throws.
std::vector<xmlNode*> Evaluate(xmlDoc* doc, xmlNode* context, const std::wstring& xpath) {
  if (!doc) throw DomFailure{};
  std::unique_ptr<xmlXPathContext, XPathContextDeleter> ctx(xmlXPathNewContext(doc));
  if (!ctx) throw DomFailure{};
  // Relative paths start at this node. Without a context that is the document itself, so "root"
  // matches the document element.
  ctx->node = context ? context : reinterpret_cast<xmlNode*>(doc);
  std::string expr = Utf8(xpath);
  std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result(xmlXPathEvalExpression(X(expr), ctx.get()));
  // A null result means the expression did not compile or could not be evaluated; an expression
  // that merely matches nothing goes on to give an empty list.
  if (!result) throw DomFailure{};
  std::vector<xmlNode*> nodes;
  // Expressions yielding a number, string or boolean, such as count(//a), also give an empty list.
  if (result->type == XPATH_NODESET && result->nodesetval) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) nodes.push_back(result->nodesetval->nodeTab[i]);
  }
  return nodes;
}

}  // namespace

// The context is kept until Finish is done, since a parse error is read from it.
int LoadXmlDocumentUtf8(Document& doc, const std::string& utf8Text) {
  std::unique_ptr<xmlParserCtxt, ParserDeleter> ctxt(xmlNewParserCtxt());
  if (!ctxt) Fail("无法创建MSXML40对象，请检查是否安装了MSXML40运行库。");
  // The text is UTF-8 now, whatever its declaration says.
  xmlDoc* parsed = xmlCtxtReadMemory(ctxt.get(), utf8Text.data(), static_cast<int>(utf8Text.size()),
                                     nullptr, "UTF-8", kParseOptions);
  Finish(doc, parsed, ctxt.get());
  return 1;
}

int LoadXmlDocument(Document& doc, const std::wstring& source, bool fromString) {
  if (fromString) return LoadXmlDocumentUtf8(doc, Utf8(source));
  std::unique_ptr<xmlParserCtxt, ParserDeleter> ctxt(xmlNewParserCtxt());
  if (!ctxt) Fail("无法创建MSXML40对象，请检查是否安装了MSXML40运行库。");
  std::string path = Utf8(source);
  struct stat st {};
  // Checked before parsing so that a missing file gets its own text instead of a parser error. At
  // this point doc still holds its previous content, unlike after a failed parse.
  if (path.empty() || stat(path.c_str(), &st) != 0) FailAnsi(Utf8ToAnsi("文件不存在:\r\n") + platform::WideToNarrow(source));
  // The null encoding lets the file's own declaration or byte order mark decide, in contrast to
  // text already in memory.
  xmlDoc* parsed = xmlCtxtReadFile(ctxt.get(), path.c_str(), nullptr, kParseOptions);
  Finish(doc, parsed, ctxt.get());
  return 1;
}

std::wstring GetNodeText(const xmlNode* node) {
  if (!node) return std::wstring();
  // libxml2 returns an allocated copy, which has to be released with xmlFree once it is converted.
  xmlChar* content = xmlNodeGetContent(node);
  std::wstring text = Wide(content);
  xmlFree(content);
  return text;
}

void GetElementValue(const xmlNode* e, double& v) { ConvertElement(e, v); }
void GetElementValue(const xmlNode* e, int& v) { ConvertElement(e, v); }
void GetElementValue(const xmlNode* e, short& v) { ConvertElement(e, v); }
// The text is taken as it stands, with blanks or empty, so only a null element fails.
void GetElementValue(const xmlNode* e, std::wstring& v) {
  if (!e) Fail("元素对象为空。");
  v = GetNodeText(e);
}

void GetAttributeValue(const xmlNode* e, const std::wstring& n, int& v) { ConvertAttribute(e, n, v); }
void GetAttributeValue(const xmlNode* e, const std::wstring& n, bool& v) { ConvertAttribute(e, n, v); }
void GetAttributeValue(const xmlNode* e, const std::wstring& n, float& v) { ConvertAttribute(e, n, v); }
void GetAttributeValue(const xmlNode* e, const std::wstring& n, std::wstring& v) {
  std::wstring text;
  // v is written only when the attribute exists, and then even with an empty text.
  if (AttributeText(e, n, text)) v = text;
}

xmlNode* SelectNode(xmlDoc* doc, const std::wstring& xpath) {
  auto nodes = Evaluate(doc, nullptr, xpath);
  return nodes.empty() ? nullptr : nodes.front();
}

xmlNode* SelectNode(xmlNode* context, const std::wstring& xpath) {
  if (!context) throw DomFailure{};
  // The search uses the tree the node is linked to, and an absolute path still starts at that
  // tree's top.
  auto nodes = Evaluate(context->doc, context, xpath);
  return nodes.empty() ? nullptr : nodes.front();
}

std::vector<xmlNode*> SelectNodes(xmlNode* context, const std::wstring& xpath) {
  if (!context) throw DomFailure{};
  return Evaluate(context->doc, context, xpath);
}

std::vector<xmlNode*> SelectNodes(xmlDoc* doc, const std::wstring& xpath) {
  return Evaluate(doc, nullptr, xpath);
}

std::vector<xmlNode*> ChildElements(const xmlNode* node) {
  std::vector<xmlNode*> out;
  if (!node) return out;
  // Looks at direct children only; text, comments and deeper elements are left out.
  for (xmlNode* c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  return out;
}

std::wstring NodeName(const xmlNode* node) { return node ? Wide(node->name) : std::wstring(); }

int GetRootChildInt(xmlDoc* doc, const std::wstring& child, int defaultValue) {
  xmlNode* root = SelectNode(doc, L"root");
  if (!root) return defaultValue;
  // child is evaluated as an XPath relative to root, not compared as a plain name.
  xmlNode* element = SelectNode(root, child);
  if (!element) return defaultValue;
  int value = defaultValue;
  // A child that exists but holds no valid int throws here rather than giving the default.
  GetElementValue(element, value);
  return value;
}

xmlNode* AppendElement(xmlDoc* doc, xmlNode* parent, const std::string& name) {
  if (!doc || !parent) throw DomFailure{};
  xmlNode* element = xmlNewDocNode(doc, nullptr, X(name), nullptr);
  if (!element) throw DomFailure{};
  // From here the tree owns the element, and the returned pointer is only borrowed.
  xmlAddChild(parent, element);
  return element;
}

void SetAttribute(xmlNode* element, const std::wstring& name, const std::wstring& value) {
  // xmlSetProp takes the raw value, so nothing is escaped here, unlike in SetText.
  if (!element || !xmlSetProp(element, X(Utf8(name)), X(Utf8(value)))) throw DomFailure{};
}

void SetText(xmlNode* element, const std::wstring& text) {
  if (!element) throw DomFailure{};
  // xmlNodeSetContent reads entity references in its input, so a bare & would be misread. "a < b &
  // c" goes in as "a &lt; b &amp; c" and is stored as the original text.
  xmlChar* escaped = xmlEncodeSpecialChars(element->doc, X(Utf8(text)));
  xmlNodeSetContent(element, escaped);
  xmlFree(escaped);
}

// XPath 1.0 literals have no escape character, so the text is wrapped in the quote kind it lacks.
// With both kinds it is split at the single quotes: a'b"c becomes concat('a',"'",'b"c').
std::wstring XPathLiteral(const std::wstring& text) {
  if (text.find(L'\'') == std::wstring::npos) return L"'" + text + L"'";
  if (text.find(L'"') == std::wstring::npos) return L"\"" + text + L"\"";
  // Both quote kinds: concat('a', "'", 'b').
  std::wstring out = L"concat(";
  std::wstring part;
  bool first = true;
  // Emits the collected run in single quotes, which is valid because a run never contains one.
  // Empty runs are skipped, so a leading quote or two in a row add no empty argument.
  auto flush = [&] {
    if (!part.empty()) {
      out += (first ? L"" : L",") + (L"'" + part + L"'");
      first = false;
      part.clear();
    }
  };
  for (wchar_t c : text) {
    if (c == L'\'') {
      flush();
      out += (first ? L"" : L",") + std::wstring(L"\"'\"");
      first = false;
    } else {
      part += c;
    }
  }
  // The run after the last single quote has not been emitted yet.
  flush();
  return out + L")";
}

namespace narrow {

int LoadXmlDocument(Document& doc, const std::string& source, bool fromString) {
  return xml::LoadXmlDocument(doc, platform::NarrowToWide(source), fromString);
}

std::string GetNodeText(const xmlNode* node) { return platform::WideToNarrow(xml::GetNodeText(node)); }

void GetElementValue(const xmlNode* element, std::string& value) {
  std::wstring wide;
  xml::GetElementValue(element, wide);
  value = platform::WideToNarrow(wide);
}

void GetAttributeValue(const xmlNode* element, const std::string& name, std::string& value) {
  // The caller's default is put into wide first, so an absent attribute converts that same default
  // back instead of clearing it.
  std::wstring wide = platform::NarrowToWide(value);
  xml::GetAttributeValue(element, platform::NarrowToWide(name), wide);
  value = platform::WideToNarrow(wide);
}

std::vector<xmlNode*> SelectFileNodes(xmlDoc* doc) { return SelectNodes(doc, L"//file"); }

}  // namespace narrow

}  // namespace printing::xml
