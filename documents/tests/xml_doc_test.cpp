#include "documents/xml_doc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>
#include <stdexcept>

#include "support/text_convert.h"
#include "platform/codepage.h"
#include "platform/testing/scoped_env.h"

namespace {

const std::u16string kDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>";

std::wstring Text(XmlNode node) { return xml_doc_detail::NodeText(node); }

std::string Name(XmlNode node) { return xml_doc_detail::NodeName(node); }

// The message of the exception that `action` throws, as wide text.
template <class F>
std::wstring MessageOf(F action) {
  try {
    action();
  } catch (const std::exception& e) {
    return StringToWString(e.what());
  }
  return L"<no exception>";
}

std::u16string Serialised(XMLDoc& doc) {
  doc.GetXmlText();
  return doc.XmlText();
}

TEST(XmlDocCreate, NewDocumentIsDeclarationAndRootWithVersion) {
  XMLDoc doc;
  ASSERT_TRUE(doc.CreateDocument("1.00.0000"));
  const std::u16string text = Serialised(doc);
  // Starts with the declaration itself: no byte-order mark.
  EXPECT_EQ(text, kDeclaration + u"\n<root version=\"1.00.0000\"/>\n");
}

TEST(XmlDocCreate, EmptyVersionGivesEmptyAttribute) {
  XMLDoc doc;
  doc.CreateDocument("");
  EXPECT_EQ(Serialised(doc), kDeclaration + u"\n<root version=\"\"/>\n");
}

TEST(XmlDocCreate, ChineseVersionIsReadAsAnsi) {
  XMLDoc doc;
  doc.CreateDocument(WStringToString(L"版本"));
  EXPECT_NE(Serialised(doc).find(u"version=\"版本\""), std::u16string::npos);
}

TEST(XmlDocCreate, XmlTextStaysAfterClose) {
  XMLDoc doc;
  EXPECT_FALSE(doc.HasXmlText());
  doc.CreateDocument("v");
  doc.GetXmlText();
  const std::u16string first = doc.XmlText();
  doc.Close();
  doc.GetXmlText();  // no document: the last text stays
  EXPECT_EQ(doc.XmlText(), first);
  EXPECT_EQ(doc.GetRoot(), nullptr);
}

TEST(XmlDocCreate, TakenTextLeavesNoneHeld) {
  XMLDoc doc;
  doc.CreateDocument("v");
  doc.GetXmlText();
  const std::u16string first = doc.XmlText();
  EXPECT_EQ(doc.TakeXmlText(), first);
  EXPECT_FALSE(doc.HasXmlText());
  EXPECT_EQ(doc.TakeXmlText(), u"");
}

TEST(XmlDocWriters, NumberForms) {
  XMLDoc doc;
  doc.CreateDocument("v");
  EXPECT_EQ(Text(doc.NewElement("x", 2.675, 2)), L"2.68");  // rounded with RoundTo first
  XmlNode holder = doc.NewElement("h");
  doc.AttachAttribute(holder, doc.NewAttribute("x", 2.675, 2));  // the stored double printed
  doc.AttachAttribute(holder, doc.NewAttribute("n", -42));
  doc.AttachAttribute(holder, doc.NewAttribute("f", 1234.5, 4));
  doc.AttachAttribute(holder, doc.NewAttribute("b", false));
  std::string value;
  doc.GetAttr(holder, "x", value, false);
  EXPECT_EQ(value, "2.67");
  doc.GetAttr(holder, "n", value, false);
  EXPECT_EQ(value, "-42");
  doc.GetAttr(holder, "f", value, false);
  EXPECT_EQ(value, "1234.5000");
  doc.GetAttr(holder, "b", value, false);
  EXPECT_EQ(value, "false");
  EXPECT_EQ(Text(doc.NewElement("x", 3.0, 2)), L"3.00");
  EXPECT_EQ(Text(doc.NewElement("x", -7)), L"-7");
  EXPECT_EQ(Text(doc.NewElement("x", true)), L"true");
  EXPECT_EQ(Text(doc.NewElement("x", "abc")), L"abc");
  EXPECT_EQ(Text(doc.NewElement("x", WStringToString(L"中文"))), L"中文");
  EXPECT_EQ(Text(doc.NewElement("x", L"宽\U00020000")), L"宽\U00020000");
  // Any magnitude prints; none is cut at a fixed width.
  EXPECT_EQ(Text(doc.NewElement("x", 1e20, 2)).size(), 24u);
}

TEST(XmlDocWriters, TextIsKeptAsItIsAndEscaped) {
  XMLDoc doc;
  doc.CreateDocument("v");
  XmlNode element = doc.NewElement("e", L"a&b<c>&amp;\U00020000");
  doc.AttachAttribute(element, doc.NewAttribute("a", L"x&y\"'<&lt;"));
  doc.AddChild(doc.GetRoot(), element);
  const std::u16string text = Serialised(doc);
  EXPECT_NE(text.find(u"\U00020000</e>"), std::u16string::npos);  // a surrogate pair in UTF-16
  XMLDoc back;
  back.LoadText(text);
  XmlNode read = back.FindChild(back.GetRoot(), "e");
  EXPECT_EQ(Text(read), L"a&b<c>&amp;\U00020000");
  std::wstring attr;
  bool tooLong = false;
  ASSERT_TRUE(back.GetWTextAttr(read, "a", attr, 100, tooLong, 0));
  EXPECT_EQ(attr, L"x&y\"'<&lt;");
}

// Whatever a service's text holds, the document written still loads: the
// characters XML has no form for are left out, tab and line ends are kept.
TEST(XmlDocWriters, CharactersXmlCannotHoldAreLeftOut) {
  const std::wstring sent = std::wstring(L"a\x01" L"b\x1F\tc\n\rd") + wchar_t(0xFFFE) + wchar_t(0xD800) + L"e\x0B\x7F";
  const std::wstring kept = L"ab\tc\n\rde\x7F";
  XMLDoc doc;
  doc.CreateDocument("v");
  XmlNode element = doc.NewElement("e", sent);
  doc.AttachAttribute(element, doc.NewAttribute("a", sent));
  doc.AddChild(doc.GetRoot(), element);
  XMLDoc back;
  ASSERT_TRUE(back.LoadText(Serialised(doc)));
  XmlNode read = back.FindChild(back.GetRoot(), "e");
  EXPECT_EQ(Text(read), kept);
  std::wstring attr;
  bool tooLong = false;
  ASSERT_TRUE(back.GetWTextAttr(read, "a", attr, 100, tooLong, 0));
  EXPECT_EQ(attr, kept);
}

TEST(XmlDocWriters, AttachReplacesSameNameInPlace) {
  XMLDoc doc;
  doc.CreateDocument("v");
  XmlNode element = doc.NewElement("e");
  doc.AttachAttribute(element, doc.NewAttribute("a", 1));
  doc.AttachAttribute(element, doc.NewAttribute("b", 2));
  doc.AttachAttribute(element, doc.NewAttribute("a", 3));
  doc.AddChild(doc.GetRoot(), element);
  EXPECT_NE(Serialised(doc).find(u"<e a=\"3\" b=\"2\"/>"), std::u16string::npos);
}

TEST(XmlDocWriters, ChildrenKeepTheirOrderAndUnplacedNodesAreFreed) {
  XMLDoc doc;
  doc.CreateDocument("v");
  XmlNode root = doc.GetRoot();
  doc.AddChild(root, doc.NewElement("a"));
  doc.AddChild(root, doc.NewElement("b", 5));
  doc.NewElement("never placed", L"x");
  doc.NewAttribute("never", 1);
  EXPECT_EQ(Serialised(doc), kDeclaration + u"\n<root version=\"v\"><a/><b>5</b></root>\n");
  doc.CreateDocument("w");  // the sanitizer build sees a leak if the unplaced nodes stayed
}

TEST(XmlDocWriters, ReplacedAndNestedUnplacedNodesStayUsableUntilClosed) {
  XMLDoc doc;
  doc.CreateDocument("v");
  XmlNode root = doc.GetRoot();
  XmlNode first = doc.NewElement("first");
  XmlAttr replaced = doc.NewAttribute("a", 1);
  doc.AttachAttribute(first, replaced);
  doc.AttachAttribute(first, doc.NewAttribute("a", 2));
  doc.AddChild(root, first);
  // The replaced attribute was made here: it stays valid and may be placed again.
  XmlNode second = doc.NewElement("second");
  doc.AttachAttribute(second, replaced);
  doc.AddChild(root, second);
  // A placed node under a node never placed is freed with it, once.
  XmlNode orphan = doc.NewElement("orphan");
  doc.AddChild(orphan, doc.NewElement("inner", 1));
  doc.AttachAttribute(orphan, doc.NewAttribute("b", 3));
  EXPECT_EQ(Serialised(doc), kDeclaration + u"\n<root version=\"v\"><first a=\"2\"/><second a=\"1\"/></root>\n");
  doc.CreateDocument("w");  // the sanitizer build sees a leak or a double free
}

TEST(XmlDocLoad, FindChildIgnoresCaseAndTakesTheFirst) {
  XMLDoc doc;
  ASSERT_TRUE(doc.LoadText(std::wstring(L"<Doc><Input>1</Input><INPUT>2</INPUT></Doc>")));
  std::wstring text;
  XmlNode input = doc.FindChild(doc.GetRoot(), "input", text, 1);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(text, L"1");
  std::string narrow;
  doc.FindChild(doc.GetRoot(), "iNpUt", narrow);
  EXPECT_EQ(narrow, "1");
}

TEST(XmlDocLoad, MissingChildMessages) {
  XMLDoc doc;
  doc.LoadText(std::wstring(L"<r><a/></r>"));
  EXPECT_EQ(MessageOf([&] { doc.FindChild(doc.GetRoot(), "recipearray"); }),
            L"解析xml错误：未找到recipearray()节点！");
  EXPECT_EQ(MessageOf([&] { doc.FindChild(doc.GetRoot(), "feeno"); }),
            L"解析xml错误：未找到feeno(收费单据号)节点！");
  std::wstring text = L"untouched";
  EXPECT_EQ(doc.FindChild(doc.GetRoot(), "feeno", text, 0), nullptr);
  EXPECT_EQ(text, L"untouched");
  EXPECT_EQ(MessageOf([&] { doc.FindChild(nullptr, "x"); }), L"解析xml错误：未找到x()节点！");
}

TEST(XmlDocLoad, BlankTextIsDroppedAndNextSiblingStopsAtComment) {
  XMLDoc doc;
  doc.LoadText(std::wstring(L"<r>\n  <a>x</a>\n\t<b> y </b>\r\n  <!-- note -->\n  <c/>\n</r>"));
  XmlNode a = doc.FindChild(doc.GetRoot(), "a");
  XmlNode b = XMLDoc::NextSibling(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Name(b), "b");
  EXPECT_EQ(Text(b), L" y ");  // text that is not blank keeps its blanks
  EXPECT_EQ(XMLDoc::NextSibling(b), nullptr);  // a comment follows
  EXPECT_EQ(Text(doc.GetRoot()), L"x y ");
}

TEST(XmlDocLoad, DeclaredEncodingIsIgnoredAndBothTextFormsLoad) {
  XMLDoc doc;
  doc.LoadText(std::wstring(L"<?xml version=\"1.0\" encoding=\"GBK\"?><r>中文</r>"));
  EXPECT_EQ(Text(doc.GetRoot()), L"中文");
  doc.LoadText(std::u16string(u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>编码\U00020000</r>"));
  EXPECT_EQ(Text(doc.GetRoot()), L"编码\U00020000");
  EXPECT_NE(platform::NarrowToWide(doc.GetXmlString()).find(L"<r>编码?</r>"), std::wstring::npos);
}

TEST(XmlDocLoad, MalformedTextsGiveTheParseMessage) {
  const wchar_t* texts[] = {L"",          L"<",          L"<a>",        L"<a></b>",
                            L"not xml",   L"<a/><b/>",   L"<a b=1/>",   L"<a>&undefined;</a>",
                            L"<a>\x01</a>", L"<a></a>\xFFFF"};
  for (const wchar_t* text : texts) {
    XMLDoc doc;
    const std::wstring message = MessageOf([&] { doc.LoadText(std::wstring(text)); });
    EXPECT_EQ(message.rfind(L"解析xml错误：", 0), 0u) << platform::WideToUtf8(text);
    EXPECT_GT(message.size(), std::wstring(L"解析xml错误：").size());
    EXPECT_EQ(doc.GetRoot(), nullptr);
  }
}

TEST(XmlDocLoad, ExternalEntitiesAndDtdsAreNeverRead) {
  platform::testing::TempWorld world;
  const std::filesystem::path secret = world.dir() / "secret.txt";
  std::ofstream(secret) << "TOPSECRET";
  const std::wstring uri = L"file://" + platform::Utf8ToWide(secret.string());
  const std::wstring texts[] = {
      L"<!DOCTYPE r [<!ENTITY x SYSTEM \"" + uri + L"\">]><r>&x;</r>",
      L"<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + uri + L"\"> %p;]><r>a</r>",
      L"<!DOCTYPE r SYSTEM \"" + uri + L"\"><r>a</r>",
  };
  for (const std::wstring& text : texts) {
    XMLDoc doc;
    ASSERT_NO_THROW(doc.LoadText(text)) << platform::WideToUtf8(text);
    EXPECT_EQ(Text(doc.GetRoot()).find(L"TOPSECRET"), std::wstring::npos);
    EXPECT_EQ(doc.GetXmlString().find("TOPSECRET"), std::string::npos);
  }
  // An entity in an attribute value is refused by the parser itself.
  XMLDoc doc;
  EXPECT_EQ(MessageOf([&] {
              doc.LoadText(L"<!DOCTYPE r [<!ENTITY x SYSTEM \"" + uri + L"\">]><r a=\"&x;\"/>");
            }).rfind(L"解析xml错误：", 0),
            0u);
}

TEST(XmlDocLoad, NodeNamesAreTheDomNames) {
  XMLDoc doc;
  doc.LoadText(std::wstring(L"<r xmlns:p=\"urn:x\"><p:q/><![CDATA[c]]><!--m--><?pi d?>t</r>"));
  XmlNode node = doc.GetRoot()->children;
  std::vector<std::string> names;
  for (; node; node = node->next) names.push_back(Name(node));
  EXPECT_EQ(names, (std::vector<std::string>{"p:q", "#cdata-section", "#comment", "pi", "#text"}));
  // A text node is not found under the name "text".
  EXPECT_THROW(doc.FindChild(doc.GetRoot(), "text"), std::runtime_error);
}

}  // namespace

TEST(XmlDocWriters, LargeAnswerSerialisesWhole) {
  XMLDoc doc;
  doc.CreateDocument("v");
  std::u16string expected = kDeclaration + u"\n<root version=\"v\">";
  for (int i = 0; i < 5000; ++i) {
    doc.AddChild(doc.GetRoot(), doc.NewElement("e", L"中文\U00020000" + std::to_wstring(i)));
    expected += u"<e>中文\U00020000" + platform::WideToUtf16(std::to_wstring(i)) + u"</e>";
  }
  expected += u"</root>\n";
  EXPECT_EQ(Serialised(doc), expected);
}

// The parser reads a large text in pieces: characters of one to four UTF-8
// bytes and surrogate pairs falling across the pieces' edges arrive whole.
TEST(XmlDocLoad, LargeTextLoadsWhole) {
  std::u16string text = u"<r>";
  for (int i = 0; i < 5000; ++i)
    text += u"<e a=\"\u00e9" + platform::WideToUtf16(std::to_wstring(i)) + u"\">中文\U00020000x" +
            std::u16string(static_cast<size_t>(i % 3), u'y') + u"</e>";
  text += u"</r>";
  XMLDoc doc;
  ASSERT_TRUE(doc.LoadText(text));
  int i = 0;
  for (XmlNode e = doc.FindChild(doc.GetRoot(), "e"); e; e = XMLDoc::NextSibling(e), ++i) {
    ASSERT_EQ(Text(e), L"中文\U00020000x" + std::wstring(static_cast<size_t>(i % 3), L'y')) << i;
    std::string a;
    doc.GetAttr(e, "a", a, false);
    ASSERT_EQ(platform::NarrowToWide(a), L"\u00e9" + std::to_wstring(i)) << i;
  }
  EXPECT_EQ(i, 5000);
}

namespace {

// One answer with a head, a list and a tail; the list's lines either placed
// in the tree or written out as they are made.
enum class Lines { Placed, Written };

void BuildListAnswer(XMLDoc& doc, Lines how, int from, int to, XmlNode* listOut = nullptr) {
  static const std::wstring kValues[] = {
      L"plain", L"", L"a\"b'c", L"<&>", L"line\nbreak\rreturn\ttab", L"阿莫西林胶囊", L"\U00020000x\U0001F600",
      L"]]>&amp;", std::wstring(3000, L'长') + L"end"};
  XmlNode root = doc.GetRoot();
  XmlNode list = listOut && *listOut ? *listOut : doc.NewElement("feeitemarray");
  for (int i = from; i < to; ++i) {
    XmlNode line = doc.NewElement("feeitem");
    doc.AttachAttribute(line, doc.NewAttribute("itemno", i));
    const std::wstring& value = kValues[static_cast<size_t>(i) % std::size(kValues)];
    doc.AttachAttribute(line, doc.NewAttribute("itemname", value));
    doc.AttachAttribute(line, doc.NewAttribute("spec", value + L"\"" + std::to_wstring(i)));
    doc.AddChild(line, doc.NewElement("note", value));
    XmlNode inner = doc.NewElement("inner");
    doc.AddChild(inner, doc.NewElement("deep", i));
    doc.AddChild(line, inner);
    if (how == Lines::Written)
      doc.AddWrittenChild(list, line);
    else
      doc.AddChild(list, line);
  }
  if (listOut) {
    *listOut = list;
    return;
  }
  XmlNode state = doc.NewElement("state");
  doc.AttachAttribute(state, doc.NewAttribute("success", true));
  doc.AddChild(root, state);
  XmlNode output = doc.NewElement("output");
  doc.AddChild(output, doc.NewElement("tradeinfo", L"<head>"));
  doc.AddChild(output, list);
  doc.AddChild(output, doc.NewElement("sumpay", L"tail & \"end\""));
  doc.AddChild(root, output);
}

std::u16string ListAnswer(Lines how, int lines) {
  XMLDoc doc;
  doc.CreateDocument("1.00");
  BuildListAnswer(doc, how, 0, lines, nullptr);
  return Serialised(doc);
}

}  // namespace

// Lines written out as they are made give the very text of the same lines
// placed in the tree: every escape, character width and nesting, none, one
// or enough lines to fill many of the serialiser's buffers.
TEST(XmlDocWriters, WrittenChildrenGiveTheTextOfPlacedOnes) {
  for (int lines : {0, 1, 9, 2000}) {
    const std::u16string placed = ListAnswer(Lines::Placed, lines);
    ASSERT_EQ(ListAnswer(Lines::Written, lines), placed) << lines << " lines";
    if (lines == 0) {
      EXPECT_NE(placed.find(u"<feeitemarray/>"), std::u16string::npos);
    }
  }
  XMLDoc written, placed;
  written.CreateDocument("v");
  placed.CreateDocument("v");
  BuildListAnswer(written, Lines::Written, 0, 30);
  BuildListAnswer(placed, Lines::Placed, 0, 30);
  EXPECT_EQ(written.GetXmlString(), placed.GetXmlString());
}

// The document can be serialised again, and lines written after a
// serialisation follow the earlier ones.
TEST(XmlDocWriters, WrittenChildrenSurviveASerialisationAndGoOn) {
  XMLDoc doc, whole;
  doc.CreateDocument("v");
  whole.CreateDocument("v");
  XmlNode list = nullptr, wholeList = nullptr;
  BuildListAnswer(doc, Lines::Written, 0, 5, &list);
  doc.AddChild(doc.GetRoot(), list);
  const std::u16string first = Serialised(doc);
  EXPECT_EQ(Serialised(doc), first);
  BuildListAnswer(doc, Lines::Written, 5, 12, &list);
  BuildListAnswer(whole, Lines::Placed, 0, 12, &wholeList);
  whole.AddChild(whole.GetRoot(), wholeList);
  EXPECT_EQ(Serialised(doc), Serialised(whole));
  EXPECT_NE(Serialised(doc), first);
  // A new document on the same object starts without them.
  doc.CreateDocument("v");
  EXPECT_EQ(Serialised(doc), kDeclaration + u"\n<root version=\"v\"/>\n");
}

// Written children follow one another at the end of one parent; anything
// else is refused before the tree is touched, and nodes made but never placed
// are still freed with the document.
TEST(XmlDocWriters, WrittenChildrenRules) {
  XMLDoc doc;
  doc.CreateDocument("v");
  XmlNode list = doc.NewElement("list");
  XmlNode other = doc.NewElement("other");
  XmlNode orphan = doc.NewElement("orphan");  // never placed
  doc.AddChild(doc.GetRoot(), list);
  doc.AddChild(doc.GetRoot(), other);
  XmlNode line = doc.NewElement("line");
  XmlNode inner = doc.NewElement("inner");
  doc.AddChild(line, inner);  // placed while not the last node made
  doc.AttachAttribute(inner, doc.NewAttribute("a", "1"));
  doc.AddWrittenChild(list, line);

  XmlNode placed = doc.NewElement("placed");
  doc.AddChild(other, placed);
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"a placed child", [&] { doc.AddWrittenChild(list, placed); }},
      {"the root", [&] { doc.AddWrittenChild(list, doc.GetRoot()); }},
      {"another parent", [&] { doc.AddWrittenChild(other, doc.NewElement("x")); }},
      {"its own child as parent", [&] {
         XmlNode up = doc.NewElement("up");
         XmlNode down = doc.NewElement("down");
         doc.AddChild(up, down);
         doc.AddWrittenChild(down, up);
       }},
      {"an attribute", [&] { doc.AddWrittenChild(list, reinterpret_cast<XmlNode>(doc.NewAttribute("b", "2"))); }},
      {"no parent", [&] { doc.AddWrittenChild(nullptr, doc.NewElement("x")); }},
  };
  for (const auto& [what, action] : refused) EXPECT_THROW(action(), std::logic_error) << what;

  // A placed child after the written ones closes the run.
  doc.AddChild(list, doc.NewElement("after"));
  EXPECT_THROW(doc.AddWrittenChild(list, doc.NewElement("late")), std::logic_error);
  EXPECT_EQ(Serialised(doc), kDeclaration +
                                 u"\n<root version=\"v\"><list><line><inner a=\"1\"/></line><after/></list>"
                                 u"<other><placed/></other></root>\n");
  (void)orphan;
  doc.Close();

  XMLDoc empty;
  EXPECT_THROW(empty.AddWrittenChild(nullptr, nullptr), std::logic_error);
}
