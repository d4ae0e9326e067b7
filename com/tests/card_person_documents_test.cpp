// The card and person documents, built on the codec classes.
#include "documents/card_person_documents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "documents/codec.h"
#include "platform/codepage.h"

namespace {

// Must stay a std::string, because the tests add raw literals to it with +. It ends in the line
// feed that follows the declaration; each expected document adds its own one after the root.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n";

std::string Utf8(const std::u16string& s) { return platform::Utf16ToUtf8(s); }

// The card route's record: narrow strings, with dates as day counts whose fraction is the time of
// day. Each builder picks its own subset of these fields.
chip::CardPersonInfo Card() {
  chip::CardPersonInfo p;
  p.card_no = "A12345678901";
  p.ic_no = "123456789012";
  p.id_no = "110101198005060011";
  // The name is held in the ANSI code page, not UTF-8, so a builder has to convert it on the way
  // to the UTF-16 document.
  p.personname = platform::Utf8ToAnsi("张三");
  p.sex = 1;
  p.birthday = 29347;  // 1980-05-06
  p.fromhosp = "";
  // The half day is noon. The person document is expected to drop it and write 20240102, unlike
  // the QELN route, which keeps the time.
  p.fromhospdate = 45293.5;  // 2024-01-02 12:00
  p.fundtype = 11;
  p.isyt = 1;
  p.jclevel = 0;
  p.hospflag = 0;
  p.persontype = 21;
  return p;
}

// The same kind of person as the QELN route delivers it: wide strings, dates as text, and the
// red-list values nested in the person instead of passed beside it.
LCYBQELN::Person QelnPerson() {
  LCYBQELN::Person p;
  p.card_no = L"";
  p.ic_no = L"123456789012";
  p.id_no = L"110101198005060011";
  p.personname = L"李四";
  p.sex = 2;
  // Month and day have one digit on purpose: the reader must accept them, and the document must
  // pad them to 19800506.
  p.birthday = L"1980-5-6";
  p.fromhosp = L"H0000001";
  p.fromhospdate = L"2024-01-02 03:04:05";
  p.fundtype = 12;
  p.isyt = 0;
  p.jclevel = 1;
  p.hospflag = 1;
  p.redlist.persontype = 31;
  // The value 2 is expected to come out as false, while ischronichosp 1 below comes out as true,
  // so this flag cannot be a plain test for non-zero.
  p.redlist.isinredlist = 2;
  p.redlist.isspecifiedhosp = 1;
  p.redlist.ischronichosp = 1;
  p.redlist.personcount = 12.345;
  p.redlist.chroniccode = L"M01";
  return p;
}

TEST(CardInfoDocument, HasEmptyEntriesAndTheFirstSixIcElementsOnly) {
  DoXMLClass codec;
  std::u16string out;
  BuildCardInfo(codec, out, Card(), "1.00.0100");
  // The builder gets no message list and writes empty error and warning elements. Fields such as
  // fundtype and persontype are filled in the record but must not appear.
  EXPECT_EQ(Utf8(out), kDecl +
                           R"(<root version="1.00.0100"><state success="true"><error/><warning/></state><output><ic>)"
                           R"(<card_no>A12345678901</card_no><ic_no>123456789012</ic_no>)"
                           R"(<id_no>110101198005060011</id_no><personname>张三</personname><sex>1</sex>)"
                           R"(<birthday>19800506</birthday></ic></output></root>)" "\n");
}

TEST(PersonInfoDocument, MzDivideRouteTakesTheCardAndTheRedList) {
  DoXMLClass codec;
  LCYB::RedListInfo red;
  red.isinredlist = true;
  red.isspecifiedhosp = 3;
  red.ischronichosp = false;
  // As a double, 2.675 lies just below its decimal value, so plain two-digit formatting would give
  // 2.67. The expected 2.68 pins rounding half up on the decimal value.
  red.personcount = 2.675;
  red.chroniccode = L"C09";
  // Level 2 becomes an error entry, levels 0 and 1 become warning entries in list order. The state
  // still says success="true", since the builder does not derive it from the messages.
  LCYB::StatInfoSeq messages(3);
  messages[0] = {2, 101, L"错误一"};
  messages[1] = {0, 0, L"信息"};
  messages[2] = {1, 102, L"警告"};
  std::u16string out;
  BuildPersonInfo(codec, out, Card(), red, messages, "v");
  EXPECT_EQ(Utf8(out),
            kDecl + R"(<root version="v"><state success="true"><error no="101" info="错误一"/>)"
                    R"(<warning no="0" info="信息"/><warning no="102" info="警告"/></state><output><ic>)"
                    R"(<card_no>A12345678901</card_no><ic_no>123456789012</ic_no><id_no>110101198005060011</id_no>)"
                    R"(<personname>张三</personname><sex>1</sex><birthday>19800506</birthday><fromhosp/>)"
                    R"(<fromhospdate>20240102</fromhospdate><fundtype>11</fundtype><isyt>1</isyt><jclevel>0</jclevel>)"
                    R"(<hospflag>0</hospflag></ic><net><persontype>21</persontype><isinredlist>true</isinredlist>)"
                    R"(<isspecifiedhosp>3</isspecifiedhosp><ischronichosp>false</ischronichosp>)"
                    R"(<personcount>2.68</personcount><chroniccode>C09</chroniccode></net></output></root>)" "\n");
  // The base-info builder has to give the identical document for the same input, so a change to
  // one of the two must reach the other.
  std::u16string base;
  BuildPersonBaseInfo(codec, base, Card(), red, messages, "v");
  EXPECT_EQ(base, out);
}

TEST(PersonInfoDocument, QelnRouteTakesThePersonOfTheSale) {
  DoXMLClass codec;
  std::u16string out;
  // With an empty message list the state element has no children at all, unlike the card document
  // with its empty error and warning.
  BuildPersonInfoQeln(codec, out, QelnPerson(), LCYBQELN::StatInfoSeq(), "v");
  EXPECT_EQ(Utf8(out),
            kDecl + R"(<root version="v"><state success="true"/><output><ic>)"
                    // An empty card number is replaced by the insurance manual number.
                    R"(<card_no>123456789012</card_no><ic_no>123456789012</ic_no><id_no>110101198005060011</id_no>)"
                    R"(<personname>李四</personname><sex>2</sex><birthday>19800506</birthday><fromhosp>H0000001</fromhosp>)"
                    R"(<fromhospdate>20240102030405</fromhospdate><fundtype>12</fundtype><isyt>0</isyt>)"
                    R"(<jclevel>1</jclevel><hospflag>1</hospflag></ic><net><persontype>31</persontype>)"
                    R"(<isinredlist>false</isinredlist><isspecifiedhosp>1</isspecifiedhosp>)"
                    R"(<ischronichosp>true</ischronichosp><personcount>12.35</personcount>)"
                    R"(<chroniccode>M01</chroniccode></net></output></root>)" "\n");
}

TEST(PersonInfoDocument, UnreadableQelnDatesBecomeTheZeroDate) {
  DoXMLClass codec;
  auto person = QelnPerson();
  person.birthday = L"unknown";
  // A valid day without a time counts as unreadable here, because this field is read as date and
  // time. Both fields then fall back to day zero, 1899-12-30, written with 8 digits for the
  // birthday and 14 for this one.
  person.fromhospdate = L"2024-01-02";
  std::u16string out;
  BuildPersonInfoQeln(codec, out, person, LCYBQELN::StatInfoSeq(), "v");
  EXPECT_NE(Utf8(out).find("<birthday>18991230</birthday>"), std::string::npos);
  EXPECT_NE(Utf8(out).find("<fromhospdate>18991230000000</fromhospdate>"), std::string::npos);
}

TEST(PersonInfoDocument, Pb6CodecEncodesNamesAndMessagesOnly) {
  // This codec turns names and message texts into code page 936 bytes and then Base64; codes and
  // numbers stay readable.
  DoXMLPb6Class codec;
  LCYBQELN::StatInfoSeq messages(1);
  messages[0].level = 1;
  messages[0].code = 9;
  messages[0].text = L"中文";
  std::u16string out;
  BuildPersonInfoQeln(codec, out, QelnPerson(), messages, "v");
  std::string text = Utf8(out);
  // 李四 = C0 EE CB C4, 中文 = D6 D0 CE C4 in code page 936.
  EXPECT_NE(text.find("<personname>wO7LxA==</personname>"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(<warning no="9" info="1tDOxA=="/>)"), std::string::npos) << text;
  // An ordinary text field has to pass through unencoded even with this codec.
  EXPECT_NE(text.find("<chroniccode>M01</chroniccode>"), std::string::npos) << text;

  // The card route starts from an ANSI name instead of a wide one, yet must end in the same
  // encoding: D5 C5 C8 FD becomes 1cXI/Q==.
  std::u16string card;
  BuildCardInfo(codec, card, Card(), "v");
  EXPECT_NE(Utf8(card).find("<personname>1cXI/Q==</personname>"), std::string::npos);
}

}  // namespace
