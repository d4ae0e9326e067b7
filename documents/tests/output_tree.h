#pragma once
// An output document read back into a plain tree, so that tests compare
// shapes and values instead of bytes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/text_convert.h"
#include "documents/xml_doc.h"

namespace output_tree {

struct Node {
  std::string name;
  std::vector<std::pair<std::string, std::wstring>> attrs;  // in document order
  std::wstring text;                                       // text of a leaf element
  std::vector<Node> children;

  // The first child of that name; fails the test when there is none.
  const Node& operator[](const std::string& child) const {
    for (const Node& c : children)
      if (c.name == child) return c;
    ADD_FAILURE() << "no child " << child << " under " << name;
    static const Node none;
    return none;
  }
  bool Has(const std::string& child) const {
    for (const Node& c : children)
      if (c.name == child) return true;
    return false;
  }
  std::wstring Attr(const std::string& attr) const {
    for (const auto& [n, v] : attrs)
      if (n == attr) return v;
    ADD_FAILURE() << "no attribute " << attr << " on " << name;
    return {};
  }
  bool HasAttr(const std::string& attr) const {
    for (const auto& a : attrs)
      if (a.first == attr) return true;
    return false;
  }
  std::vector<std::string> ChildNames() const {
    std::vector<std::string> names;
    for (const Node& c : children) names.push_back(c.name);
    return names;
  }
  std::vector<std::string> AttrNames() const {
    std::vector<std::string> names;
    for (const auto& a : attrs) names.push_back(a.first);
    return names;
  }
};

inline Node Convert(const xmlNode* node) {
  Node out;
  out.name = xml_doc_detail::NodeName(node);
  for (const xmlAttr* a = node->properties; a; a = a->next)
    out.attrs.emplace_back(xml_doc_detail::NodeName(reinterpret_cast<const xmlNode*>(a)),
                           xml_doc_detail::NodeText(reinterpret_cast<const xmlNode*>(a)));
  for (const xmlNode* c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.children.push_back(Convert(c));
  if (out.children.empty()) out.text = xml_doc_detail::NodeText(node);
  return out;
}

// The `root` element of an output text.
inline Node Read(const std::u16string& text) {
  EXPECT_EQ(text.rfind(u"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>", 0), 0u);
  XMLDoc doc;
  doc.LoadText(text);
  return Convert(doc.GetRoot());
}

}  // namespace output_tree
