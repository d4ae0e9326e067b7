/*
 * Builds answer documents with the codec and checks them, mostly by parsing them back into a
 * StateDoc and now and then against the exact text. Read does the parsing and also checks the
 * layout, so the tests that use it cover the declaration, the root name and the place of `state`
 * as well. The list tests are typed and run once for each of three services' message lists. The
 * Pb6 tests use the derived codec, whose text hooks turn messages into Base64, and the last test
 * reaches those hooks through a base pointer.
 */
#include "documents/codec.h"

#include <DSNationTrade.h>
#include <QELNTrade.h>
#include <Trade.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/message_list.h"
#include "support/text_convert.h"
#include "support/base64.h"
#include "platform/codepage.h"

namespace {

const std::u16string kDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>";

// An output document read back: the `state` element's success and entries.
struct Entry {
  std::string kind;  // "error" or "warning"
  std::string no;
  std::wstring info;
  bool operator==(const Entry& o) const { return kind == o.kind && no == o.no && info == o.info; }
};

struct StateDoc {
  std::string version;
  std::string success;
  std::vector<Entry> entries;
  // Names of the root's children in document order, which lets a test notice an extra or misplaced
  // sibling of `state`.
  std::vector<std::string> rootChildren;
};

StateDoc Read(const std::u16string& text) {
  // rfind with position 0 can match only at the start, so this is a test for the prefix.
  EXPECT_EQ(text.rfind(kDeclaration, 0), 0u);
  XMLDoc doc;
  doc.LoadText(text);
  StateDoc out;
  XmlNode root = doc.GetRoot();
  EXPECT_EQ(xml_doc_detail::NodeName(root), "root");
  doc.GetAttr(root, "version", out.version, false);
  for (XmlNode child = root->children; child; child = child->next)
    out.rootChildren.push_back(xml_doc_detail::NodeName(child));
  XmlNode state = doc.FindChild(root, "state");
  EXPECT_EQ(root->children, state);  // state comes first
  doc.GetAttr(state, "success", out.success, false);
  for (XmlNode entry = state->children; entry; entry = entry->next) {
    Entry e{xml_doc_detail::NodeName(entry), "", L""};
    std::string info;
    doc.GetAttr(entry, "no", e.no, false);
    doc.GetAttr(entry, "info", info, false);
    e.info = StringToWString(info);
    // In libxml2 an attribute has its own struct, but its leading fields, the name among them, are
    // laid out like those of a node, so the cast is enough for NodeName.
    EXPECT_EQ(xml_doc_detail::NodeName(reinterpret_cast<XmlNode>(entry->properties)), "no");  // no, then info
    out.entries.push_back(e);
  }
  return out;
}

// The codec takes its messages as narrow text in the code page, so wide literals are converted
// before the call.
std::string Ansi(const wchar_t* text) { return WStringToString(text); }

TEST(StateDocuments, StateInfoWithErrorFlag) {
  DoXMLClass codec;
  std::u16string out;
  codec.BuildStateInfo(out, 5002, Ansi(L"中文"), "1.00.0100", true);
  StateDoc doc = Read(out);
  EXPECT_EQ(doc.version, "1.00.0100");
  EXPECT_EQ(doc.success, "false");
  EXPECT_EQ(doc.entries, (std::vector<Entry>{{"error", "5002", L"中文"}}));
  // Fixes the exact bytes of the layout: a line break after the declaration and one at the end,
  // with no indentation between the elements.
  EXPECT_EQ(out, kDeclaration + u"\n<root version=\"1.00.0100\"><state success=\"false\">"
                                u"<error no=\"5002\" info=\"中文\"/></state></root>\n");
}

TEST(StateDocuments, StateInfoWithoutErrorFlagIsAWarning) {
  DoXMLClass codec;
  std::u16string out;
  codec.BuildStateInfo(out, 5004, Ansi(L"提示"), "v", false);
  StateDoc doc = Read(out);
  EXPECT_EQ(doc.success, "true");
  EXPECT_EQ(doc.entries, (std::vector<Entry>{{"warning", "5004", L"提示"}}));
}

// An empty version is still written as version="", and a state without entries closes itself. The
// negative number of the error keeps its sign.
TEST(StateDocuments, SuccessAndErrorStates) {
  DoXMLClass codec;
  std::u16string out;
  codec.BuildSuccessState(out, "");
  EXPECT_EQ(out, kDeclaration + u"\n<root version=\"\"><state success=\"true\"/></root>\n");
  codec.BuildErrorState(out, -1, "bad", "v");
  StateDoc doc = Read(out);
  EXPECT_EQ(doc.success, "false");
  EXPECT_EQ(doc.entries, (std::vector<Entry>{{"error", "-1", L"bad"}}));
  EXPECT_EQ(doc.rootChildren, std::vector<std::string>{"state"});
}

// The list builders take the message lists of every service module.
template <class Seq>
class StateLists : public testing::Test {};
using ListTypes = testing::Types<LCYB::StatInfoSeq, LCYBDSNation::StatInfoSeq, LCYBQELN::StatInfoSeq>;
// Each test of the suite is compiled and run for all three list types, so a builder has to accept
// every one of them.
TYPED_TEST_SUITE(StateLists, ListTypes);

// Six messages go in. The two added with levels 0 and 3 give no entry, which leaves four.
// BuildStateList keeps the one with code 0, while the nation and cancel builders drop it and end
// with three; the negative code -2 stays in all of them.
TYPED_TEST(StateLists, LevelsAndCodeZero) {
  TypeParam list;
  AddError(12, L"错误", list);
  AddStatInfo(L"信息", list, 0, 13);
  AddWarning(14, L"警告", list);
  AddError(0, L"无编号", list);
  AddStatInfo(L"级别3", list, 3, 15);
  AddError(-2, L"负", list);
  DoXMLClass codec;
  std::u16string out;

  // The 5001 passed here shows up in no entry; the entries carry the codes of the list.
  codec.BuildStateList(out, 5001, list, "v");
  StateDoc doc = Read(out);
  EXPECT_EQ(doc.success, "false");
  const std::vector<Entry> all = {
      {"error", "12", L"错误"}, {"warning", "14", L"警告"}, {"error", "0", L"无编号"}, {"error", "-2", L"负"}};
  EXPECT_EQ(doc.entries, all);

  const std::vector<Entry> withoutZero = {
      {"error", "12", L"错误"}, {"warning", "14", L"警告"}, {"error", "-2", L"负"}};
  codec.BuildNationStateList(out, 2017, list, "v");
  doc = Read(out);
  EXPECT_EQ(doc.success, "false");
  EXPECT_EQ(doc.entries, withoutZero);

  codec.BuildCancelState(out, "v", list);
  doc = Read(out);
  EXPECT_EQ(doc.success, "cancel");
  EXPECT_EQ(doc.entries, withoutZero);
}

// Success is "false" even though no entry explains it: BuildStateList does not derive the flag
// from the list, and it adds no entry of its own when the list is empty or holds only information.
TYPED_TEST(StateLists, OnlyInformationGivesNoEntry) {
  TypeParam list;
  AddStatInfo(L"信息", list, 0, 1);
  DoXMLClass codec;
  std::u16string out;
  codec.BuildStateList(out, 5001, list, "v");
  StateDoc doc = Read(out);
  EXPECT_EQ(doc.success, "false");
  EXPECT_TRUE(doc.entries.empty());
  codec.BuildStateList(out, 5001, TypeParam(), "v");
  EXPECT_TRUE(Read(out).entries.empty());
}

TEST(StateDocuments, OutputState) {
  LCYB::StatInfoSeq list;
  AddError(7, L"错", list);
  DoXMLClass codec;
  std::u16string out;
  // With the flag true the separate text becomes a warning with number 1, placed ahead of the
  // entries from the list.
  codec.BuildOutputState(out, true, Ansi(L"注意"), list, "v");
  StateDoc doc = Read(out);
  EXPECT_EQ(doc.success, "true");
  EXPECT_EQ(doc.entries, (std::vector<Entry>{{"warning", "1", L"注意"}, {"error", "7", L"错"}}));
  EXPECT_EQ(doc.rootChildren, (std::vector<std::string>{"state", "output"}));
  // With the flag false the text "x" is dropped, so an empty list leaves no entry at all.
  codec.BuildOutputState(out, false, "x", LCYB::StatInfoSeq(), "v");
  EXPECT_TRUE(Read(out).entries.empty());
}

// The two characters are the four code page bytes D6 D0 CE C4, which encode to 1tDOxA==. UTF-8
// would be six bytes and give another text, so the expected value also fixes the byte encoding.
TEST(Pb6Codec, MessagesBecomeBase64OfAnsiBytes) {
  DoXMLPb6Class codec;
  std::u16string out;
  codec.BuildStateInfo(out, 5002, Ansi(L"中文"), "v", true);
  EXPECT_EQ(Read(out).entries, (std::vector<Entry>{{"error", "5002", L"1tDOxA=="}}));

  LCYB::StatInfoSeq list;
  AddWarning(3, L"中文", list);
  codec.BuildStateList(out, 0, list, "v");
  EXPECT_EQ(Read(out).entries, (std::vector<Entry>{{"warning", "3", L"1tDOxA=="}}));

  // An empty message stays empty after encoding, and its entry is still written.
  codec.BuildStateInfo(out, 1, "", "v", true);
  EXPECT_EQ(Read(out).entries, (std::vector<Entry>{{"error", "1", L""}}));
}

TEST(Pb6Codec, TextsAreCutAtTwoThousandBytesOnACharacterBoundary) {
  DoXMLPb6Class codec;
  const std::string exact(2000, 'a');
  EXPECT_EQ(codec.ConvertOutText(exact), Base64Encode(exact));
  EXPECT_EQ(codec.ConvertOutText(exact + "b"), Base64Encode(exact));
  // 2000 bytes make 667 groups of three, the last one padded, and 667 times 4 is 2668 characters.
  EXPECT_EQ(codec.ConvertOutText(exact).size(), 2668u);
  // 1999 single bytes and a Chinese character: the character does not fit
  // whole and is left out instead of being split.
  const std::string ascii(1999, 'a');
  EXPECT_EQ(codec.ConvertOutText(ascii + Ansi(L"中")), Base64Encode(ascii));
  // The wide hook has to cut by converted bytes and not by wide characters: 1999 plus 2 is already
  // over the limit.
  EXPECT_EQ(codec.ConvertOutWText(StringToWString(ascii) + L"中文"), Base64Encode(ascii));
  // 1000 Chinese characters are exactly 2000 bytes.
  const std::wstring chinese(1000, L'中');
  // The "x" would be byte 2001 and is cut, although the text has only 1001 characters.
  EXPECT_EQ(codec.ConvertOutWText(chinese + L"x"), Base64Encode(WStringToString(chinese)));
  EXPECT_EQ(codec.ConvertOutTextToW(Ansi(L"中文")), L"1tDOxA==");
}

TEST(PlainCodec, HooksKeepTheText) {
  DoXMLClass codec;
  EXPECT_EQ(codec.ConvertOutText(Ansi(L"中文")), Ansi(L"中文"));
  EXPECT_EQ(codec.ConvertOutWText(L"中文"), Ansi(L"中文"));
  // The narrow-to-wide hook reads GB18030: a four-byte character comes through.
  EXPECT_EQ(codec.ConvertOutTextToW("\x81\x30\x81\x30"), L"\u0080");
  EXPECT_EQ(codec.ConvertOutTextToW(Ansi(L"中文")), L"中文");
  // The DivideInfo tests expect this same number as the code of the warnings they check.
  EXPECT_EQ(codec.warningNo, 9999);
}

// Production of the Base64 form depends on virtual dispatch; if the hook were bound to the
// pointer's type, the plain Chinese text would come back.
TEST(Codec, HooksAreReachedThroughTheBase) {
  std::unique_ptr<DoXMLClass> codec = std::make_unique<DoXMLPb6Class>();
  EXPECT_EQ(codec->ConvertOutText(Ansi(L"中文")), "1tDOxA==");
  EXPECT_EQ(codec->warningNo, 9999);
}

}  // namespace
