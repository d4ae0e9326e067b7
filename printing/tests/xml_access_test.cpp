/*
 * Exercises the XML access helpers on small documents: typed reads of elements and attributes,
 * loading and its failure texts, XPath selection and quoting, appending, and the code page 936
 * variants. Expected failure texts are compared through FailureOf, which returns the thrown text
 * as UTF-8 to match the literals here. The fixture parses one sample document anew for each of its
 * tests, and the remaining tests build their own.
 */
#include "printing/xml_access.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/testing/scoped_env.h"
#include "printing/tests/test_support.h"

namespace printing::xml {
namespace {

using printing::testing::ParseUtf8;
using printing::testing::Utf8;

// The failure text of fn in UTF-8, "" when it does not fail.
template <class F>
std::string FailureOf(F&& fn) {
  // Only exceptions derived from std::exception are caught; anything else leaves the helper and
  // fails the test. An exception with an empty text would look like success.
  try {
    fn();
  } catch (const std::exception& e) {
    return Utf8(e.what());
  }
  return "";
}

class XmlAccessTest : public ::testing::Test {
 protected:
  // The blanks in N and M, the out-of-range S and the empty E are deliberate inputs for the
  // conversion failures below.
  Document doc = ParseUtf8(
      "<root><N> 12</N><M>12 </M><I>12</I><S>40000</S><D>1234.5</D><E></E>"
      "<A i=\"7\" b=\"1\" t=\"true\" e=\"\" f=\"1.5\" s=\"文字\"/></root>");
  // The node belongs to doc and must not be freed by a test.
  xmlNode* Node(const wchar_t* path) { return SelectNode(doc.get(), path); }
};

TEST_F(XmlAccessTest, ElementValuesConvertOnlyWholeTexts) {
  int i = -1;
  GetElementValue(Node(L"/root/I"), i);
  EXPECT_EQ(i, 12);
  // lexical_cast does not skip blanks, so " 12" fails just as "12 " does.
  EXPECT_EQ(FailureOf([&] { GetElementValue(Node(L"/root/N"), i); }), "N元素的文本值不正确。");
  EXPECT_EQ(FailureOf([&] { GetElementValue(Node(L"/root/M"), i); }), "M元素的文本值不正确。");
  short s = 5;
  // 40000 is above 32767, the largest short, so the cast fails rather than wrapping.
  EXPECT_EQ(FailureOf([&] { GetElementValue(Node(L"/root/S"), s); }), "S元素的文本值不正确。");
  EXPECT_EQ(s, 5);  // unchanged on failure
  double d = 0;
  GetElementValue(Node(L"/root/D"), d);
  EXPECT_DOUBLE_EQ(d, 1234.5);
  EXPECT_EQ(FailureOf([&] { GetElementValue(nullptr, d); }), "元素对象为空。");
  std::wstring t = L"x";
  // An empty element is a valid wide string and replaces the "x"; for a number it would be a
  // failure.
  GetElementValue(Node(L"/root/E"), t);
  EXPECT_EQ(t, L"");
}

TEST_F(XmlAccessTest, AttributesKeepTheDefaultWhenAbsent) {
  xmlNode* a = Node(L"/root/A");
  int i = 3;
  GetAttributeValue(a, L"missing", i);
  EXPECT_EQ(i, 3);
  GetAttributeValue(a, L"i", i);
  EXPECT_EQ(i, 7);
  bool b = false;
  GetAttributeValue(a, L"b", b);
  EXPECT_TRUE(b);
  // The bool conversion takes the digit 1 but not the word "true".
  EXPECT_EQ(FailureOf([&] { GetAttributeValue(a, L"t", b); }), "A元素的t属性值不正确。");
  // A present but empty attribute is not an absent one: it fails for a number and overwrites the
  // default for a string.
  EXPECT_EQ(FailureOf([&] { GetAttributeValue(a, L"e", i); }), "A元素的e属性值不正确。");
  std::wstring text = L"default";
  GetAttributeValue(a, L"e", text);
  EXPECT_EQ(text, L"");
  GetAttributeValue(a, L"s", text);
  EXPECT_EQ(text, L"文字");
  float f = 0;
  GetAttributeValue(a, L"f", f);
  EXPECT_FLOAT_EQ(f, 1.5f);
  EXPECT_EQ(FailureOf([&] { GetAttributeValue(a, L"", i); }), "A元素的属性名不能为空。");
  EXPECT_EQ(FailureOf([&] { GetAttributeValue(nullptr, L"i", i); }), "元素对象为空。");
}

TEST_F(XmlAccessTest, RootChildInt) {
  EXPECT_EQ(GetRootChildInt(doc.get(), L"I", 9), 12);
  EXPECT_EQ(GetRootChildInt(doc.get(), L"Nope", 9), 9);
  // The default covers a missing child only; E exists but holds no number, so the call fails.
  EXPECT_EQ(FailureOf([&] { GetRootChildInt(doc.get(), L"E", 9); }), "E元素的文本值不正确。");
  Document other = ParseUtf8("<top><I>1</I></top>");
  EXPECT_EQ(GetRootChildInt(other.get(), L"I", 4), 4);
}

TEST(XmlLoadTest, ParseErrorsAndMissingFiles) {
  Document doc;
  std::string text = FailureOf([&] { LoadXmlDocument(doc, L"<root>\n<a></b></root>", true); });
  // rfind from position 0 is a prefix test; the reason after the line number is the parser's own
  // wording and is left open.
  EXPECT_EQ(text.rfind("At line 2\n", 0), 0u) << text;
  EXPECT_EQ(FailureOf([&] { LoadXmlDocument(doc, L"/no/such/文件.xml", false); }),
            "文件不存在:\r\n/no/such/文件.xml");
  EXPECT_EQ(FailureOf([&] { LoadXmlDocument(doc, L"", false); }), "文件不存在:\r\n");
}

TEST(XmlLoadTest, Utf16DeclarationAndNoExternalEntities) {
  platform::testing::TempWorld world;
  auto secret = world.dir() / "secret.txt";
  printing::testing::WriteFile(secret, "SECRET");
  Document doc;
  // The caller's text says UTF-16: it arrives as wide text and parses.
  LoadXmlDocument(doc, L"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?><root><a>值</a></root>", true);
  EXPECT_EQ(GetNodeText(SelectNode(doc.get(), L"/root/a")), L"值");
  // The entity x names the file written above, so its text would appear in element a if the parser
  // substituted it.
  std::wstring evil = L"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                      std::wstring(secret.wstring()) + L"\">]><root><a>&x;</a></root>";
  try {
    // Rejecting the document or loading it with the entity unexpanded are both accepted; the check
    // below only demands that the file's text is absent.
    LoadXmlDocument(doc, evil, true);
  } catch (const std::exception&) {
  }
  EXPECT_EQ(GetNodeText(SelectNode(doc.get(), L"/root/a")).find(L"SECRET"), std::wstring::npos);
}

TEST(XmlSelectTest, QuotesInNamesDoNotChangeTheExpression) {
  Document doc = ParseUtf8("<root><T Name=\"it's\">1</T><T Name='say \"x\"'>2</T><T Name=\"a'b&quot;c\">3</T></root>");
  // The three names reach the three forms of XPathLiteral: double quotes, single quotes and
  // concat.
  for (auto [name, value] : {std::pair{L"it's", L"1"}, {L"say \"x\"", L"2"}, {L"a'b\"c", L"3"}}) {
    xmlNode* n = SelectNode(doc.get(), L"/root/T[@Name=" + XPathLiteral(name) + L"]");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(GetNodeText(n), value);
  }
  // Pasted between plain single quotes this text would make the condition true for every T; as a
  // literal it is one string that equals no name.
  EXPECT_EQ(SelectNode(doc.get(), L"/root/T[@Name=" + XPathLiteral(L"x' or '1'='1") + L"]"), nullptr);
}

TEST(XmlAppendTest, AppendedElementsAreFoundAgain) {
  Document doc = ParseUtf8("<root><L/></root>");
  xmlNode* e = AppendElement(doc.get(), SelectNode(doc.get(), L"/root/L"), "OutText");
  SetAttribute(e, L"Name", L"Tip");
  SetText(e, L"a < b & 提示");
  // Reading back the same text shows that < and & were escaped on the way in.
  EXPECT_EQ(GetNodeText(SelectNode(doc.get(), L"/root/L/OutText[@Name='Tip']")), L"a < b & 提示");
}

TEST(XmlNarrowTest, TextsInCodePage936) {
  Document doc;
  narrow::LoadXmlDocument(doc, platform::WideToNarrow(L"<root><file name=\"甲\"/><d><file name=\"b\"/></d><t>打印</t></root>"),
                          true);
  auto files = narrow::SelectFileNodes(doc.get());
  // The second file element sits inside d, so the count also shows that the search goes below the
  // first level.
  ASSERT_EQ(files.size(), 2u);
  std::string name = "unchanged";
  narrow::GetAttributeValue(files[0], "missing", name);
  EXPECT_EQ(name, "unchanged");
  narrow::GetAttributeValue(files[0], "name", name);
  EXPECT_EQ(name, platform::WideToNarrow(L"甲"));
  std::string text;
  narrow::GetElementValue(SelectNode(doc.get(), L"/root/t"), text);
  EXPECT_EQ(text, platform::WideToNarrow(L"打印"));
  EXPECT_EQ(narrow::GetNodeText(nullptr), "");
  EXPECT_EQ(FailureOf([&] { narrow::LoadXmlDocument(doc, platform::WideToNarrow(L"/无此文件.xml"), false); }),
            "文件不存在:\r\n/无此文件.xml");
}

}  // namespace
}  // namespace printing::xml
