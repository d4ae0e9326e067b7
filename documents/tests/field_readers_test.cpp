/*
 * Checks how XMLDoc turns elements and attributes into typed values, and which message it throws
 * when it refuses one. Small factory functions wrap a reader method so that its result, value or
 * exception can be compared as one text, which lets a single table of documents, readers and
 * expected texts drive one parameterized test. Separate tests cover what does not fit that shape:
 * the exactness of decimals, the collecting of unknown attributes, the lookup of labels, and
 * repeated attribute lookups over several elements. Each case of the table loads its own document,
 * so nothing carries over from one case to the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "support/text_convert.h"
#include "support/base64.h"
#include "support/number_text.h"
#include "support/ole_date.h"
#include "documents/xml_doc.h"
#include "platform/codepage.h"

namespace {

// A reader applied to the root of a document; gives its outcome as text:
// the result and value, or "!" + the exception's message.
using Reader = std::function<std::wstring(XMLDoc&, XmlNode)>;

// The colon keeps the result apart from the value, so an empty value still shows: an allowed empty
// text gives "true:" and nothing after it.
std::wstring Flag(bool b) { return b ? L"true:" : L"false:"; }

// The lambda outlives this call, so it captures by value. That copies only the pointer in name,
// which is why callers pass string literals. What max counts depends on the field: operator is
// measured in bytes, so ten Chinese characters fill 20, while diagnosename is measured in UTF-16
// units, so 21 characters outside the basic plane make 42 and exceed 41. For sectionname a longer
// text is cut instead of refused.
Reader Text(const char* name, int max, bool mayBeEmpty, int base64 = 0) {
  return [=](XMLDoc& d, XmlNode n) {
    std::wstring v;
    const bool r = d.GetTextAttr(n, name, v, max, mayBeEmpty, base64);
    return Flag(r) + v;
  };
}
Reader Optional(const char* name, int max, int base64 = 0) {
  return [=](XMLDoc& d, XmlNode n) {
    // A start value that no document contains shows whether the reader wrote to v. A missing
    // remark is expected as "true:" and a missing helpmedicineflag as "true:0", so in both cases
    // the reader must have replaced it.
    std::wstring v = L"untouched";
    // What happens to an overlong value depends on the name. A remark of 51 Chinese characters is
    // 102 bytes against 100 and gives false with an empty text, helpmedicineflag "12" gives false
    // with "0", and EX_RECIPE_ID throws.
    const bool r = d.GetOptionalTextAttr(n, name, v, max, 0, base64);
    return Flag(r) + v;
  };
}
// Length is judged before content, and the point counts toward it. "1.5" with max 2 is therefore
// refused as too long, and only with max 3 does it reach the check for a whole number. "-1" fits
// into 2 and is refused for its sign.
Reader Int(const char* name, unsigned max, bool mayBeEmpty) {
  return [=](XMLDoc& d, XmlNode n) {
    int v = -1;
    const bool r = d.GetIntAttr(n, name, v, max, mayBeEmpty);
    return Flag(r) + std::to_wstring(v);
  };
}
// A date that cannot be read is no error here: an empty text, one of ten digits and one with a
// letter among its digits all give true and 19000101000000. A missing element still throws.
Reader Date(const char* name) {
  return [=](XMLDoc& d, XmlNode n) {
    double v = -1;
    const bool r = d.GetDateTimeAttr(n, name, v);
    return Flag(r) + StringToWString(FormatDateTimeCompact(v));
  };
}
Reader Attr(const char* name, bool optional) {
  return [=](XMLDoc& d, XmlNode n) {
    // With optional set, a missing attribute gives true and leaves v alone, hence
    // "true:untouched". The result alone does not tell a caller whether the attribute was there.
    std::string v = "untouched";
    const bool r = d.GetAttr(n, name, v, optional);
    return Flag(r) + StringToWString(v);
  };
}
// Unlike Text, a max of 0 here admits only an empty value. The length is judged before the check
// for Chinese characters: for howtouse with max 3, two of them make four bytes and are too long,
// while a single one fits and then gets the message about Chinese characters. With base64 on,
// hiscode is still taken as plain text.
Reader ItemText(const char* name, int max, bool mayBeEmpty, int base64 = 0) {
  return [=](XMLDoc& d, XmlNode n) {
    std::wstring v;
    const bool r = d.GetItemTextAttr(n, name, v, max, mayBeEmpty, base64);
    return Flag(r) + v;
  };
}
// Blanks inside the number are dropped as well as those around it, so " 1 2 " reads as 12. An
// empty value is refused unless mayBeEmpty is set, and then gives 0 and not the starting -1.
Reader ItemInt(const char* name, int max, bool mayBeEmpty) {
  return [=](XMLDoc& d, XmlNode n) {
    int v = -1;
    const bool r = d.GetItemIntAttr(n, name, v, max, mayBeEmpty);
    return Flag(r) + std::to_wstring(v);
  };
}
// total counts digits without the point, and total less decimals is what may stand before it. With
// 10 and 4, 123456.1234 passes, 1234567 fails on its seven integer digits and 1.12345 on its five
// decimals. The overall length is judged first: 123456.12345 has eleven digits, so it gets the
// general message and not the one for decimals.
Reader Decimal(const char* name, int total, int decimals, bool mayBeEmpty) {
  return [=](XMLDoc& d, XmlNode n) {
    double v = -1;
    const bool r = d.GetDecimalAttr(n, name, v, total, decimals, mayBeEmpty);
    // Four decimals are printed whatever count the field allows, so ".25" read with two decimals
    // is expected as 0.2500.
    return Flag(r) + StringToWString(FixedToString(v, 4));
  };
}
Reader FlagAttr(const char* name) {
  return [=](XMLDoc& d, XmlNode n) {
    int v = -1;
    // The flag is in v and not in the result: the table expects false even for "1". Letters and a
    // missing attribute both give 0 in place of the starting -1.
    const bool r = d.GetFlagAttr(n, name, v);
    return Flag(r) + std::to_wstring(v);
  };
}
Reader WText(const char* name, unsigned max, int base64 = 0) {
  return [=](XMLDoc& d, XmlNode n) {
    std::wstring v = L"untouched";
    bool tooLong = false;
    const bool r = d.GetWTextAttr(n, name, v, max, tooLong, base64);
    // An overlong text does not throw. It is reported through tooLong while the result stays true
    // and the text is emptied, so 1001 characters against 1000 give "true:toolong:" with nothing
    // after it. A missing attribute gives false and keeps "untouched".
    return Flag(r) + (tooLong ? L"toolong:" : L"") + v;
  };
}

// The members are filled by position in the table below, so their order here must match the order
// of the values there.
struct Case {
  const char* what;
  std::wstring xml;  // the reader gets this document's root
  Reader reader;
  std::wstring expected;
};

// GoogleTest finds this overload through the type of its argument and prints the case's name with
// it; without it a failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// A count of zero or less gives an empty text.
std::wstring Repeat(const std::wstring& s, int n) {
  std::wstring out;
  while (n-- > 0) out += s;
  return out;
}

// Name and value go into the markup unescaped, so a value holding "<" or "&" would change the
// document or keep it from loading.
std::wstring Input(const std::wstring& name, const std::wstring& value) {
  return L"<input><" + name + L">" + value + L"</" + name + L"></input>";
}

// The value stands between double quotes and is not escaped either, so it must hold no double
// quote, "<" or "&".
std::wstring Item(const std::wstring& name, const std::wstring& value) {
  return L"<feeitem " + name + L"=\"" + value + L"\"/>";
}

// Base64 of the ANSI bytes of a wide text, as a PB6 host sends it.
std::wstring B64(const std::wstring& text) {
  return StringToWString(Base64Encode(WStringToString(text)));
}

// Marks the refusals that name a missing node or a wrong kind of content, while the messages about
// length start without it. It must stay above kCases: both are initialized in the order they stand
// in the file, and the table's texts are built from this one.
const std::wstring kParse = L"!解析xml错误：";

class FieldReaders : public testing::TestWithParam<Case> {};

TEST_P(FieldReaders, GiveValueOrExactMessage) {
  const Case& c = GetParam();
  XMLDoc doc;
  // Loading happens outside the try block, so a document that fails to load fails the test and
  // cannot pass for a reader's refusal.
  ASSERT_TRUE(doc.LoadText(c.xml));
  std::wstring outcome;
  try {
    outcome = c.reader(doc, doc.GetRoot());
  } catch (const std::exception& e) {
    // The message is narrow text in the code page and has to be widened before it can be compared
    // with the wide expected text.
    outcome = L"!" + StringToWString(e.what());
  }
  // Both sides are turned into UTF-8 so that a failure prints the Chinese texts legibly instead of
  // as numbers.
  EXPECT_EQ(platform::WideToUtf8(outcome), platform::WideToUtf8(c.expected)) << c.what;
}

// Each expected text is exact, so rewording a message or swapping two checks in a reader breaks
// cases here. Several inputs break two rules at once on purpose, to pin which check comes first.
// Neighbouring cases often sit on either side of a limit, such as 10 and 11 Chinese characters for
// 20 bytes; when a limit changes, both must move.
const Case kCases[] = {
    // Text of a child element.
    {"code field with Chinese", Input(L"feeno", L"F中"), Text("feeno", 20, false),
     L"!收费单据号不允许存在汉字字符！"},
    {"20 bytes: 10 Chinese pass", Input(L"operator", Repeat(L"字", 10)), Text("operator", 20, false),
     L"true:" + Repeat(L"字", 10)},
    {"20 bytes: 11 Chinese fail", Input(L"operator", Repeat(L"字", 11)), Text("operator", 20, false),
     L"!操作员姓名输入数据超长！"},
    {"wide length counts characters", Input(L"diagnosename", Repeat(L"诊", 41)),
     Text("diagnosename", 41, false), L"true:" + Repeat(L"诊", 41)},
    {"wide length too long", Input(L"diagnosename", Repeat(L"诊", 42)),
     Text("diagnosename", 41, false), L"!诊断名称输入数据超长！"},
    {"wide length counts UTF-16 units", Input(L"diagnosename", Repeat(L"\U00020000", 21)),
     Text("diagnosename", 41, false), L"!诊断名称输入数据超长！"},
    {"a cut never splits a surrogate pair", Input(L"sectionname", Repeat(L"\U00020000", 3)),
     Text("sectionname", 5, false), L"true:" + Repeat(L"\U00020000", 2)},
    {"sectionname is cut silently", Input(L"sectionname", Repeat(L"科", 25)),
     Text("sectionname", 20, false), L"true:" + Repeat(L"科", 20)},
    {"hissectionname cut to nothing, then empty", Input(L"hissectionname", L"abc"),
     Text("hissectionname", 0, false), L"!his就诊科别名称输入数据不能为空！"},
    {"max 0 is no limit", Input(L"drname", Repeat(L"名", 300)), Text("drname", 0, false),
     L"true:" + Repeat(L"名", 300)},
    {"no label: bare message", Input(L"termId", Repeat(L"x", 41)), Text("termId", 40, false),
     L"!输入数据超长！"},
    {"empty refused", Input(L"operator", L""), Text("operator", 20, false),
     L"!操作员姓名输入数据不能为空！"},
    {"empty allowed", Input(L"operator", L""), Text("operator", 20, true), L"true:"},
    {"element name ignores case", L"<INPUT><Operator>op</Operator></INPUT>",
     Text("operator", 20, false), L"true:op"},
    {"missing element", L"<input/>", Text("operator", 20, false),
     kParse + L"未找到operator(操作员姓名)节点！"},
    {"Base64 decoded", Input(L"operator", B64(L"中文")), Text("operator", 20, false, 1),
     L"true:中文"},
    {"Base64 with a bar", Input(L"operator", B64(L"a|b")), Text("operator", 20, false, 1),
     L"!操作员姓名含有非法字符！"},
    {"Base64 too long after decoding", Input(L"operator", B64(Repeat(L"字", 11))),
     Text("operator", 20, false, 1), L"!操作员姓名输入数据超长！"},
    {"Base64 longer than any buffer", Input(L"medicalrecord", B64(Repeat(L"病", 3000))),
     Text("medicalrecord", 400, false, 1), L"!病历信息输入数据超长！"},
    {"Base64 ends at a zero byte", Input(L"operator", L"YWIAY2Q="), Text("operator", 20, false, 1),
     L"true:ab"},
    // Optional text of a child element.
    {"remark too long becomes empty", Input(L"remark", Repeat(L"备", 51)), Optional("remark", 100),
     L"false:"},
    {"remark of 100 bytes kept", Input(L"remark", Repeat(L"备", 50)), Optional("remark", 100),
     L"true:" + Repeat(L"备", 50)},
    {"missing remark is empty", L"<input/>", Optional("remark", 100), L"true:"},
    {"missing helpmedicineflag is 0", L"<input/>", Optional("helpmedicineflag", 1), L"true:0"},
    {"helpmedicineflag too long is 0", Input(L"helpmedicineflag", L"12"),
     Optional("helpmedicineflag", 1), L"false:0"},
    {"other optional too long", Input(L"EX_RECIPE_ID", Repeat(L"9", 25)),
     Optional("EX_RECIPE_ID", 24), L"!外配处方流水号字段超长！"},
    {"registertradeno with Chinese", Input(L"registertradeno", L"号1"),
     Optional("registertradeno", 22), L"!挂号交易流水号不允许存在汉字字符！"},
    {"optional Base64", Input(L"remark", B64(L"备注")), Optional("remark", 100, 1), L"true:备注"},
    // Integer of a child element.
    {"digit between blanks", Input(L"curetype", L" 1 "), Int("curetype", 2, false), L"true:1"},
    {"point in an integer", Input(L"curetype", L"1.5"), Int("curetype", 3, false),
     kParse + L"就诊类型字段应为整型变量，请确认！"},
    {"negative integer", Input(L"curetype", L"-1"), Int("curetype", 2, false),
     kParse + L"就诊类型字段应该为数字型，请确认！"},
    {"point counts toward the length first", Input(L"curetype", L"1.5"), Int("curetype", 2, false),
     L"!就诊类型输入数据超长！"},
    {"three digits, max 2", Input(L"curetype", L"123"), Int("curetype", 2, false),
     L"!就诊类型输入数据超长！"},
    {"empty integer refused", Input(L"curetype", L"  "), Int("curetype", 2, false),
     L"!就诊类型输入数据不能为空！"},
    {"empty integer allowed", Input(L"curetype", L""), Int("curetype", 2, true), L"true:0"},
    // Date of a child element.
    {"empty date", Input(L"recipedate", L""), Date("recipedate"), L"true:19000101000000"},
    {"short date", Input(L"recipedate", L"2020010212"), Date("recipedate"), L"true:19000101000000"},
    {"full date", Input(L"recipedate", L"20200102030405"), Date("recipedate"),
     L"true:20200102030405"},
    {"date with a letter", Input(L"recipedate", L"2020O102030405"), Date("recipedate"),
     L"true:19000101000000"},
    {"missing date keeps its message", L"<input/>", Date("recipedate"),
     kParse + L"未找到recipedate(处方日期时间)节点！"},
    // Attributes.
    {"attribute ignores case", L"<feeitem HISCODE=\"A1\"/>", Attr("hiscode", false), L"true:A1"},
    {"missing attribute", L"<feeitem/>", Attr("hiscode", false),
     kParse + L"未找到hiscode(HIS项目代码)属性！"},
    {"missing optional attribute", L"<feeitem/>", Attr("hiscode", true), L"true:untouched"},
    // Text of a fee-item attribute.
    {"item text trimmed", Item(L"hiscode", L"  A1 "), ItemText("hiscode", 40, false), L"true:A1"},
    {"itemname cut silently", Item(L"itemname", Repeat(L"药", 101)), ItemText("itemname", 100, false),
     L"true:" + Repeat(L"药", 100)},
    {"max 0 allows only empty", Item(L"EX_RECIPE_DETAIL_NO", L"1"),
     ItemText("EX_RECIPE_DETAIL_NO", 0, true), L"!外配处方明细流水号输入数据超长！"},
    {"item text empty refused", Item(L"dose", L" "), ItemText("dose", 6, false),
     L"!剂型输入数据不能为空！"},
    {"item code with Chinese", Item(L"howtouse", L"口服"), ItemText("howtouse", 3, false),
     L"!用法输入数据超长！"},
    {"item code with Chinese, fits", Item(L"howtouse", L"服"), ItemText("howtouse", 3, false),
     L"!用法不允许存在汉字字符！"},
    {"Base64 item text with a bar", Item(L"itemname", B64(L"a|b")), ItemText("itemname", 100, false, 1),
     L"!HIS项目名称含有非法字符！"},
    {"Base64 item text", Item(L"unit", B64(L"盒")), ItemText("unit", 20, false, 1), L"true:盒"},
    {"hiscode is not decoded but checked", Item(L"hiscode", L"码1"), ItemText("hiscode", 40, false, 1),
     L"!HIS项目代码不允许存在汉字字符！"},
    {"hiscode plain with Base64 on", Item(L"hiscode", L"YXxi"), ItemText("hiscode", 40, false, 1),
     L"true:YXxi"},
    {"missing item attribute", L"<feeitem/>", ItemText("hiscode", 40, false),
     kParse + L"未找到hiscode(HIS项目代码)属性！"},
    // Integer of a fee-item attribute.
    {"empty itemno", Item(L"itemno", L""), ItemInt("itemno", 9, false),
     kParse + L"项目序号字段不能为空，请确认！"},
    {"ten digits, max 9", Item(L"itemno", L"1234567890"), ItemInt("itemno", 9, false),
     kParse + L"项目序号字段最大长度为：9，请确认！"},
    {"itemno stripped", Item(L"itemno", L" 1 2 "), ItemInt("itemno", 9, false), L"true:12"},
    {"itemno with a point", Item(L"itemno", L"1.0"), ItemInt("itemno", 9, false),
     kParse + L"项目序号字段应为整型变量，请确认！"},
    {"itemno negative", Item(L"itemno", L"-1"), ItemInt("itemno", 9, false),
     kParse + L"项目序号字段应该为数字型，请确认！"},
    {"empty allowed item integer", Item(L"days", L""), ItemInt("days", 8, true), L"true:0"},
    // Decimal of a fee-item attribute, (10,4).
    {"six and four digits", Item(L"unitprice", L"123456.1234"), Decimal("unitprice", 10, 4, false),
     L"true:123456.1234"},
    {"seven integer digits", Item(L"unitprice", L"1234567"), Decimal("unitprice", 10, 4, false),
     L"!单价整数位数据超长！"},
    {"seven integer digits with point", Item(L"unitprice", L"1234567.1"),
     Decimal("unitprice", 10, 4, false), L"!单价整数位数据超长！"},
    {"five decimals", Item(L"unitprice", L"1.12345"), Decimal("unitprice", 10, 4, false),
     L"!单价小数位数据超长！"},
    {"eleven digits", Item(L"unitprice", L"12345678901"), Decimal("unitprice", 10, 4, false),
     L"!单价数据超长！"},
    {"twelve characters with point", Item(L"unitprice", L"123456.12345"),
     Decimal("unitprice", 10, 4, false), L"!单价数据超长！"},
    {"negative decimal", Item(L"unitprice", L"-1.5"), Decimal("unitprice", 10, 4, false),
     kParse + L"单价字段应该为数字型，请确认！"},
    {"two points", Item(L"unitprice", L"12.5.9"), Decimal("unitprice", 10, 4, false),
     kParse + L"单价字段应该为数字型，请确认！"},
    {"a point alone", Item(L"fee", L"."), Decimal("fee", 10, 4, false),
     kParse + L"项目总金额字段应该为数字型，请确认！"},
    {"empty decimal refused", Item(L"count", L" "), Decimal("count", 10, 2, false),
     L"!数量数据为必填项！"},
    {"empty decimal allowed", Item(L"count", L""), Decimal("count", 10, 2, true), L"true:0.0000"},
    {"point last", Item(L"count", L"2."), Decimal("count", 10, 2, false), L"true:2.0000"},
    {"point first", Item(L"count", L".25"), Decimal("count", 10, 2, false), L"true:0.2500"},
    {"decimal stripped", Item(L"count", L" 2.5 "), Decimal("count", 10, 2, false), L"true:2.5000"},
    // Characters the code page cannot hold become "?" before a trimmed value
    // is measured; the untrimmed readers keep them.
    {"trimmed item text outside the code page", Item(L"hiscode", L" A\u0E01\U0001F600 "),
     ItemText("hiscode", 40, false), L"true:A??"},
    {"no-break and ideographic spaces are not trimmed", Item(L"specification", L"\u00A0 1g \u3000"),
     ItemText("specification", 40, true), L"true:? 1g \u3000"},
    {"a character outside counts one byte", Item(L"hiscode", Repeat(L"\u0E01", 40)),
     ItemText("hiscode", 40, false), L"true:" + Repeat(L"?", 40)},
    {"a Chinese character counts two bytes", Item(L"hiscode", Repeat(L"码", 20) + L"1"),
     ItemText("hiscode", 40, false), L"!" + StringToWString(FieldLabel("hiscode")) + L"输入数据超长！"},
    {"a character outside is no Chinese", Item(L"howtouse", L"\u0E01"), ItemText("howtouse", 3, false),
     L"true:?"},
    {"untrimmed text keeps characters outside", Input(L"feeno", L"\u0E01\U0001F600"),
     Text("feeno", 20, false), L"true:\u0E01\U0001F600"},
    {"wide text outside the code page", Item(L"drugsafetycode", L" \U0001F600x "),
     WText("drugsafetycode", 1000), L"true:?x"},
    // Flags.
    {"babyflag 1", Item(L"babyflag", L"1"), FlagAttr("babyflag"), L"false:1"},
    {"babyflag letters", Item(L"babyflag", L"ab"), FlagAttr("babyflag"), L"false:0"},
    {"babyflag missing", L"<feeitem/>", FlagAttr("babyflag"), L"false:0"},
    // Optional wide text of an attribute.
    {"drugsafetycode too long", Item(L"drugsafetycode", Repeat(L"1", 1001)),
     WText("drugsafetycode", 1000), L"true:toolong:"},
    {"drugsafetycode fits", Item(L"drugsafetycode", L" 12 "), WText("drugsafetycode", 1000),
     L"true:12"},
    {"drugsafetycode missing", L"<feeitem/>", WText("drugsafetycode", 1000), L"false:untouched"},
    {"drugsafetycode Base64 too long", Item(L"drugsafetycode", B64(Repeat(L"码", 1001))),
     WText("drugsafetycode", 1000, 1), L"true:toolong:"},
};

// GoogleTest names these cases by their position in the table, so inserting one in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(EdgeCases, FieldReaders, testing::ValuesIn(kCases));

// EXPECT_EQ on doubles allows no tolerance: the reader must give the very double the compiler
// makes from the same digits. Adding up digits times powers of ten can miss it in the last bit.
TEST(DecimalReader, ValueIsTheNearestDouble) {
  // Amounts are compared with each other later: no error may creep in.
  const std::pair<const wchar_t*, double> values[] = {
      {L"123456.1234", 123456.1234}, {L"0.1234", 0.1234}, {L"99999999.99", 99999999.99}, {L"0.3", 0.3}};
  for (const auto& [text, expected] : values) {
    XMLDoc doc;
    doc.LoadText(Item(L"fee", text));
    double value = 0;
    // A total of 12 with 4 decimals leaves eight integer digits, just what 99999999.99 needs; the
    // limits of 10 and 4 used in the table would refuse it.
    doc.GetDecimalAttr(doc.GetRoot(), "fee", value, 12, 4, false);
    EXPECT_EQ(value, expected) << platform::WideToUtf8(text);
  }
}

TEST(ExtraAttrs, UnknownFeeItemAttributesAreKept) {
  XMLDoc doc;
  doc.LoadText(std::wstring(
      L"<feeitem ITEMNO=\"1\" hiscode=\"h\" foo=\"bar\" Extra=\"中\" ex_recipe_detail_no=\"x\"/>"));
  ExtraAttrMap extra;
  // Known names are skipped whatever their case, as ITEMNO shows, while a name that is kept
  // retains its spelling, as Extra shows.
  doc.CollectExtraAttrs(doc.GetRoot(), extra, ExtraAttrKind::FeeItem);
  EXPECT_EQ(extra, (ExtraAttrMap{{L"foo", L"bar"}, {L"Extra", L"中"}}));
}

// The kind selects both the list of known names and where to look. The two trade-info kinds and
// NationRecipe read child elements, whereas NationFeeItem reads the root's attributes. curetype is
// known to the trade-info kinds but extra for NationRecipe, and Histradeno is known only to
// NationTradeInfo among these three. Of the two x elements the later one wins, so x is 5, and the
// comment between them adds no entry.
TEST(ExtraAttrs, VariantsUseTheirOwnListAndSource) {
  XMLDoc doc;
  doc.LoadText(std::wstring(
      L"<tradeinfo NATION_SUBJECT_CODE=\"a\" ex_recipe_detail_no=\"b\">"
      L"<curetype>1</curetype><Histradeno>2</Histradeno><DoctorLevel>3</DoctorLevel>"
      L"<x>4</x><!--c--><x>5</x></tradeinfo>"));
  XmlNode node = doc.GetRoot();
  ExtraAttrMap extra;
  doc.CollectExtraAttrs(node, extra, ExtraAttrKind::NationTradeInfo);
  EXPECT_EQ(extra, (ExtraAttrMap{{L"DoctorLevel", L"3"}, {L"x", L"5"}}));
  // Emptied before each variant, so an entry left by the one before cannot satisfy or spoil the
  // next comparison.
  extra.clear();
  doc.CollectExtraAttrs(node, extra, ExtraAttrKind::NationRecipe);
  EXPECT_EQ(extra, (ExtraAttrMap{{L"Histradeno", L"2"}, {L"curetype", L"1"}, {L"x", L"5"}}));
  extra.clear();
  doc.CollectExtraAttrs(node, extra, ExtraAttrKind::TradeInfo);
  EXPECT_EQ(extra, (ExtraAttrMap{{L"DoctorLevel", L"3"}, {L"Histradeno", L"2"}, {L"x", L"5"}}));
  extra.clear();
  doc.CollectExtraAttrs(node, extra, ExtraAttrKind::NationFeeItem);
  EXPECT_EQ(extra, (ExtraAttrMap{{L"ex_recipe_detail_no", L"b"}}));
  extra.clear();
  // No blank text stands before curetype in the document, so the root's first child is that
  // element. Neither it nor a null node may add an entry or crash.
  doc.CollectExtraAttrs(node->children, extra, ExtraAttrKind::FeeItem);  // an element without attributes
  doc.CollectExtraAttrs(nullptr, extra, ExtraAttrKind::FeeItem);
  EXPECT_TRUE(extra.empty());
}

// Labels are looked up by exact spelling, while the tests for known attributes ignore case. An
// unknown name gives an empty label, which is why the overlong termId in the table gets a message
// without a field name. Labels are narrow text in the code page, so the expected ones are
// converted first.
TEST(FieldLabels, KnownAndUnknownNames) {
  EXPECT_EQ(FieldLabel("unitprice"), WStringToString(L"单价"));
  EXPECT_EQ(FieldLabel("EX_RECIPE_DETAIL_NO"), WStringToString(L"外配处方明细流水号"));
  EXPECT_EQ(FieldLabel("ex_recipe_detail_no"), "");  // exact name only
  EXPECT_EQ(FieldLabel("termId"), "");
  EXPECT_TRUE(IsFeeItemAttr(L"UnitPrice"));
  EXPECT_FALSE(IsFeeItemAttr(L"NATION_SUBJECT_CODE"));
  EXPECT_TRUE(IsNationFeeItemAttr(L"nation_subject_code"));
  EXPECT_TRUE(IsRecipeAttr(L"helpmedicineidno"));
  EXPECT_FALSE(IsNationRecipeAttr(L"md5"));
}

}  // namespace

// The attribute readers find the first attribute whose name matches without
// regard to case, in whatever order they ask and on element after element.
TEST(AttributeLookup, FirstMatchWhateverTheOrderOfAsking) {
  // The elements hold the same names in different order and case, so a position remembered from
  // one element is wrong for the next. In the third, A comes before a, and both spellings must
  // give 100. drugsafetycodx and drugsafetycode have the same length and differ only in the last
  // letter, so the whole name has to be compared.
  XMLDoc doc;
  ASSERT_TRUE(doc.LoadText(std::wstring(
      L"<r><e a=\"1\" specification=\"s\" b=\"2\" SPECIFICATIOn=\"S2\" drugsafetycodx=\"x\" drugsafetycode=\"y\"/>"
      L"<e c=\"30\" b=\"20\" a=\"10\"/><e 名=\"n\" b=\"200\" A=\"100\" a=\"101\"/><e/></r>")));
  // The order of the rows matters: they go back and forth within an element, ask again after a
  // miss, and at the end return to the second element after the third and fourth.
  const struct {
    int element;
    const char* name;
    const char* value;  // null: not found
  } asks[] = {
      {0, "b", "2"},       {0, "specification", "s"}, {0, "a", "1"},  {0, "drugsafetycode", "y"},
      {0, "SPECIFICATION", "s"}, {0, "c", nullptr},   {0, "b", "2"},  {1, "a", "10"},
      {1, "c", "30"},      {1, "b", "20"},            {1, "a", "10"}, {1, "zz", nullptr},
      {1, "B", "20"},      {1, "", nullptr},          {2, "a", "100"}, {2, "b", "200"},
      {2, "A", "100"},     {3, "a", nullptr},         {1, "c", "30"},
  };
  std::vector<XmlNode> elements;
  for (XmlNode e = doc.FindChild(doc.GetRoot(), "e"); e; e = XMLDoc::NextSibling(e)) elements.push_back(e);
  // Must hold before the loop below, which indexes elements up to 3 without a check of its own.
  ASSERT_EQ(elements.size(), 4u);
  for (const auto& ask : asks) {
    std::string value = "untouched";
    // The result is ignored because an optional attribute gives true even when missing; only a
    // value still "untouched" shows that nothing was found.
    doc.GetAttr(elements[static_cast<size_t>(ask.element)], ask.name, value, true);
    EXPECT_EQ(value, ask.value ? ask.value : "untouched") << ask.element << " " << ask.name;
  }
}
