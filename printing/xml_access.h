#pragma once
// Loading XML documents and reading typed values out of them with fixed
// failure texts. Texts are wide (std::wstring); failures are
// std::runtime_error with CP936 text (see stage.h).
//
// Documents are parsed without network access, without loading external
// DTDs and without substituting external entities: the print data comes from
// the caller and must not make this library read other files.
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

namespace printing::xml {

struct DocumentDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

// Loads `source` (the XML text itself when fromString, else a file path)
// into `doc`, replacing what it held. Returns 1; fails with "文件不存在:\r\n"
// + path or "At line " + line + "\n" + reason.
int LoadXmlDocument(Document& doc, const std::wstring& source, bool fromString);
// The same for a UTF-8 text already in memory.
int LoadXmlDocumentUtf8(Document& doc, const std::string& utf8Text);

// The text of a node (all descendant text of an element, the value of an
// attribute); empty for a null node. Never fails.
std::wstring GetNodeText(const xmlNode* node);

// The element's text converted to the value's type. Fails with
// "元素对象为空。" for a null element and with the element's name +
// "元素的文本值不正确。" when the text does not convert; the value is written
// only on success.
void GetElementValue(const xmlNode* element, double& value);
void GetElementValue(const xmlNode* element, int& value);
void GetElementValue(const xmlNode* element, short& value);
void GetElementValue(const xmlNode* element, std::wstring& value);

// The attribute's value converted to the value's type; an absent attribute
// leaves `value` as the caller set it (its default).
void GetAttributeValue(const xmlNode* element, const std::wstring& name, int& value);
void GetAttributeValue(const xmlNode* element, const std::wstring& name, bool& value);
void GetAttributeValue(const xmlNode* element, const std::wstring& name, float& value);
void GetAttributeValue(const xmlNode* element, const std::wstring& name, std::wstring& value);

// The first node the XPath expression selects in the document (or under a
// node), or null. An expression that does not compile is a failed DOM call.
xmlNode* SelectNode(xmlDoc* doc, const std::wstring& xpath);
xmlNode* SelectNode(xmlNode* context, const std::wstring& xpath);
// Every node the expression selects, in document order.
std::vector<xmlNode*> SelectNodes(xmlNode* context, const std::wstring& xpath);
std::vector<xmlNode*> SelectNodes(xmlDoc* doc, const std::wstring& xpath);

// The child elements of a node, in document order (whitespace between them
// is no child).
std::vector<xmlNode*> ChildElements(const xmlNode* node);
// The element name as wide text.
std::wstring NodeName(const xmlNode* node);

// The integer text of root/<child>; `defaultValue` when root or the child is
// missing.
int GetRootChildInt(xmlDoc* doc, const std::wstring& child, int defaultValue);

// A new element appended under `parent`.
xmlNode* AppendElement(xmlDoc* doc, xmlNode* parent, const std::string& name);
// Sets (or replaces) an attribute.
void SetAttribute(xmlNode* element, const std::wstring& name, const std::wstring& value);
void SetText(xmlNode* element, const std::wstring& text);

// A string literal for an XPath expression: a name that holds a quote must
// not change the expression it is put into.
std::wstring XPathLiteral(const std::wstring& text);

// The same helpers for programs whose text is narrow (code page 936): the
// print-settings editor and the update client.
namespace narrow {
int LoadXmlDocument(Document& doc, const std::string& source, bool fromString);
std::string GetNodeText(const xmlNode* node);
void GetElementValue(const xmlNode* element, std::string& value);
void GetAttributeValue(const xmlNode* element, const std::string& name, std::string& value);
// Every "file" element of the document ("//file").
std::vector<xmlNode*> SelectFileNodes(xmlDoc* doc);
}  // namespace narrow

}  // namespace printing::xml
