// The drugstore DivideInfo parser: one accepted bill and a table of
// mutations of it, each refused with its message or tolerated with its
// warning.
#include <DSNationTrade.h>
#include <QELNTrade.h>
#include <Trade.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/text_convert.h"
#include "support/base64_text.h"
#include "documents/codec.h"
#include "documents/version_signature.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"

namespace {

// Messages come back from the parser as narrow text, so expected wide texts are converted before
// they are compared.
std::string Ansi(const std::wstring& text) { return WStringToString(text); }

// --- the base bill and its parts --------------------------------------------

struct RecipeSpec {
  // diagnoseno and recipeno together form the key that the parser tests for duplicates. Two
  // recipes made from the defaults collide, so a test that wants several must change one of the
  // two.
  std::wstring diagnoseno = L"1";
  std::wstring recipeno = L"R001";
  std::wstring extra;  // further child elements
  // Fourteen digits, year to second; the base test expects them back as 2024-03-01 10:20:30.
  std::wstring recipedate = L"20240301102030";
  std::wstring recipetype = L"1";
};

// The values are pasted in without escaping. Tests rely on this to plant character references,
// comments and whole elements, so a value with a bare "<" or "&" changes the markup.
std::wstring Recipe(const RecipeSpec& r) {
  return L"<recipe><diagnoseno>" + r.diagnoseno + L"</diagnoseno><recipeno>" + r.recipeno +
         L"</recipeno><recipedate>" + r.recipedate +
         L"</recipedate><diagnosename>感冒</diagnosename><diagnosecode>J00</diagnosecode>"
         L"<medicalrecord/><sectioncode>01</sectioncode><sectionname>内科</sectionname>"
         L"<hissectionname>内科</hissectionname><drname>李四</drname><drid>D01</drid><recipetype>" +
         r.recipetype + L"</recipetype>" + r.extra + L"</recipe>";
}

// The line number also makes the hiscode, so item 1 becomes H001 and item 2 becomes H002, while
// recipeno stays R001 for every line. `extra` adds further attributes and must begin with a space.
std::wstring FeeItem(int itemno, const std::wstring& name, const std::wstring& extra = L"",
                     const std::wstring& days = L"3") {
  return L"<feeitem itemno=\"" + std::to_wstring(itemno) + L"\" recipeno=\"R001\" hiscode=\"H00" +
         std::to_wstring(itemno) + L"\" itemname=\"" + name +
         L"\" itemtype=\"1\" unitprice=\"12.3456\" count=\"2\" fee=\"24.69\" dose=\"\" "
         L"specification=\"0.25g*24\" unit=\"盒\" howtouse=\"\" dosage=\"\" packaging=\"盒\" minpackage=\"粒\" "
         L"conversion=\"24\" days=\"" +
         days + L"\" extra1=\"x\" drugapprovalnumber=\"国药准字H1\" drugsafetycode=\"81234567890123456789\"" +
         extra + L"/>";
}

// An acceptable bill by default. A test changes the fields it is about and calls Text() last,
// since the text is put together only then.
struct Bill {
  std::wstring sender = L"HIS-V1.0";
  std::wstring curetype = L"11";
  std::wstring buymode = L"1";
  // Twelve characters, of which the last nine, 000000123, go into the signature of a signed
  // sender.
  std::wstring feeno = L"F00000000123";
  std::wstring tradeExtra;  // further child elements of tradeinfo
  std::wstring recipes = Recipe({});
  std::wstring feeitems = FeeItem(1, L"阿莫西林胶囊") + FeeItem(2, L"板蓝根颗粒");

  // The text starts directly with the root element, which lets rows put an XML declaration or a
  // DOCTYPE in front of it.
  std::wstring Text() const {
    return L"<DivideInfo sender=\"" + sender + L"\"><input><tradeinfo><curetype>" + curetype +
           L"</curetype><buymode>" + buymode + L"</buymode><operator>张三</operator><feeno>" + feeno +
           L"</feeno>" + tradeExtra + L"</tradeinfo><recipearray>" + recipes + L"</recipearray><feeitemarray>" +
           feeitems + L"</feeitemarray></input></DivideInfo>";
  }
};

// The base bill with what the off-site parser needs besides; the drugstore
// parsers read it as the base bill.
Bill BillForBothParsers() {
  // The additions are two elements in tradeinfo and one in the recipe; everything else keeps the
  // defaults.
  Bill b;
  b.tradeExtra = L"<illtype>0</illtype><Histradeno>H0001</Histradeno>";
  RecipeSpec r;
  r.extra = L"<DoctorLevel>1</DoctorLevel>";
  b.recipes = Recipe(r);
  return b;
}

// Changes the first occurrence only. The expectation makes a test fail when `from` is no longer in
// the bill; without it the test would silently run on the unchanged text.
std::wstring Replace(std::wstring text, const std::wstring& from, const std::wstring& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::wstring::npos) << Ansi(from);
  if (at != std::wstring::npos) text.replace(at, from.size(), to);
  return text;
}

// The signed sender of a person and a bill number.
std::wstring SignedSender(const std::string& icNo, const std::string& feeno, const std::wstring& version) {
  // Signs the first 11 characters of the card number followed by the last 9 of the bill number:
  // 12345678901 and 000000123 for the usual pair. `feeno` must have at least 9 characters, because
  // a shorter one makes the start position wrap round and substr throws. The version is appended
  // unsigned.
  return StringToWString(VersionSignaturePrefix() +
                         MakeVersionSignature(icNo.substr(0, 11) + feeno.substr(feeno.size() - 9))) +
         version;
}

// Collects the result and all outputs of one parse, so a test can look at them after a refusal
// too.
struct Outcome {
  int result = 0;
  std::string message;
  LCYBQELN::Trade trade;
  LCYBQELN::StatInfoSeq warnings;
  int buyMode = 0;
};

// The default card number is the one the signed rows sign with, so a signed bill passes without
// further arguments. `buyMode` starts at 0, a value the parser does not accept, so the 1 seen
// after a parse must have come from the document.
Outcome ParseQeln(const std::wstring& text, int pb6 = 0, const std::wstring& icNo = L"123456789012") {
  DoXMLClass codec;
  Outcome out;
  LCYBQELN::Person person;
  person.ic_no = icNo;
  out.result = codec.ParseDivideInfoQeln(pb6, "112233445566", person, out.trade, platform::WideToUtf16(text),
                                         out.buyMode, out.message, out.warnings);
  return out;
}

// The warnings are compared as whole texts and these literals repeat them, so a change of wording
// in the parser has to be made here as well.
const wchar_t kW1[] =
    L"处方日期时间字段格式错误（应为YYYYMMDDHHMISS并不能为空），可能导致医保拒付，本版本系统将其默认为19000101000000，下一版本将进行强制校验，请联系HIS开发商依照医保接口规范进行修改。";
// Goes with a recipetype that is kept as sent: the row with type 3 expects both this warning and
// the value 3, where the other warnings go with a substituted default.
const wchar_t kW2[] =
    L"处方类别字段内容错误，可能导致医保拒付，应该为1（医保内处方）或者2（医保外处方），请联系HIS开发商依照医保接口规范进行修改。";
// An empty element also brings this warning, although the text calls empty permitted; a bill
// without the element gets the default 0 and no warning.
const wchar_t kW3[] =
    L"代开药标识字段内容错误，可以为空，或者应该为1（代开药）或者0（非代开药），系统使用默认值0，请联系HIS开发商依照医保接口规范进行修改。";
const wchar_t kW4[] =
    L"备注字段内容错误，可以为空，或者其长度不能超过100个字符（50个汉字），系统使用默认值空字符串，请联系HIS开发商依照医保接口规范进行修改。";
// The limit is 22, and the table tries it with 23 characters.
const wchar_t kW5[] =
    L"挂号交易流水号字段内容错误，可以为空，其长度不应超过22位，系统使用默认值空字符串，请联系HIS开发商依照医保接口规范进行修改。";
// Given for a wrong value such as 3 or 5. An empty billstype passes without it.
const wchar_t kW6[] =
    L"单据类型字段内容错误，应该为2-西药或中成药处方；4-中草药处方；系统使用默认值空字符串，请联系HIS开发商依照医保接口规范进行修改。";

// --- the accepted base bill ---------------------------------------------------

TEST(DivideInfoParser, BaseBillFillsTheRequest) {
  Outcome out = ParseQeln(Bill().Text());
  // ASSERT ends the test here on a refusal, so the checks below do not index into records that
  // were never filled.
  ASSERT_EQ(out.result, 0) << out.message;
  EXPECT_TRUE(out.message.empty());
  EXPECT_TRUE(out.warnings.empty());
  EXPECT_EQ(out.buyMode, 1);
  const LCYBQELN::Trade& t = out.trade;
  EXPECT_EQ(t.psamNo, L"112233445566");
  EXPECT_EQ(t.feeno, L"F00000000123");
  EXPECT_EQ(t.curetype, 11);
  EXPECT_EQ(t.number1, 0);
  EXPECT_EQ(t.sender, L"HIS-V1.0");
  // The plain sender has no signature prefix, so the trade is not marked as signed and fee_type is
  // left unread.
  EXPECT_EQ(t.signedVersion, 0);
  EXPECT_EQ(t._cpp_operator, L"张三");
  ASSERT_EQ(t.recipes.size(), 1u);
  const LCYBQELN::Recipe& r = t.recipes[0];
  EXPECT_EQ(r.recipedate, L"2024-03-01 10:20:30");
  EXPECT_EQ(r.diagnosename, L"感冒");
  EXPECT_EQ(r.recipetype, 1);
  // The base recipe has no helpmedicineflag, and the default is filled in without a warning.
  EXPECT_EQ(r.helpmedicineflag, L"0");
  EXPECT_EQ(r.remark, L"");
  EXPECT_EQ(r.EX_RECIPE_ID, L"");
  ASSERT_EQ(t.feeitems.size(), 2u);
  const LCYBQELN::FeeItem& f = t.feeitems[0];
  EXPECT_EQ(f.itemno, 1);
  EXPECT_EQ(f.hiscode, L"H001");
  // The document's itemname goes into hisitemname, and the record's own itemname stays empty.
  EXPECT_EQ(f.hisitemname, L"阿莫西林胶囊");
  EXPECT_EQ(f.itemname, L"");
  EXPECT_DOUBLE_EQ(f.unitprice, 12.3456);
  EXPECT_DOUBLE_EQ(f.count, 2);
  EXPECT_DOUBLE_EQ(f.fee, 24.69);
  EXPECT_EQ(f.unit, L"盒");
  EXPECT_EQ(f.days, 3);
  EXPECT_EQ(f.drugsafetycode, L"81234567890123456789");
  EXPECT_EQ(f.fee_type, L"");  // read only for a signed sender
  // Unknown attributes are kept as sent; drugsafetycode is one of them,
  // drugapprovalnumber is a known name and is not.
  EXPECT_EQ(f.extension, (LCYBQELN::StringMap{{L"extra1", L"x"}, {L"drugsafetycode", L"81234567890123456789"}}));
  EXPECT_EQ(t.feeitems[1].hisitemname, L"板蓝根颗粒");
}

// --- refusals ------------------------------------------------------------------

struct Refusal {
  const char* name;
  // A function rather than a finished text, so the bill is built inside the running test and a
  // failed Replace counts against that row.
  std::function<std::wstring()> text;
  std::wstring message;  // the whole message, or its beginning with `prefixOnly`
  // For messages that go on after the fixed beginning, such as the XML errors; comparing the whole
  // text would tie the table to that remainder.
  bool prefixOnly = false;
};

// Takes the field's label from the codec's own FieldLabel, so the rows spell out only the part of
// the message after it.
std::wstring Label(const char* field) { return StringToWString(FieldLabel(field)); }

// Eleven recipes with diagnoseno 1 to 11, so the joint key never repeats. With `sameRecipeNo` they
// all belong to R001 and exceed the limit of ten; otherwise they are R101 to R111, with one
// diagnosis each, and pass.
std::wstring ElevenRecipes(bool sameRecipeNo) {
  std::wstring recipes;
  for (int i = 1; i <= 11; ++i) {
    RecipeSpec r;
    r.diagnoseno = std::to_wstring(i);
    r.recipeno = sameRecipeNo ? L"R001" : L"R" + std::to_wstring(100 + i);
    recipes += Recipe(r);
  }
  return recipes;
}

const wchar_t kIllegal[] = L"传入的分解串含有非法字符，不能进行费用分解的后续操作。";

// One change of the base bill per row, with the message it must bring. The first group shows that
// the illegal-character test looks at the raw text, even inside the XML declaration, and also at
// character references in values, namespace names and attribute defaults. The quote is refused by
// reference in the last two places but accepted in an ordinary value, as the table of tolerated
// faults shows.
const Refusal kRefusals[] = {
    {"apostrophe in a value", [] { return Replace(Bill().Text(), L"张三", L"张'三"); }, kIllegal},
    {"bar in an attribute", [] { return Replace(Bill().Text(), L"H001", L"H0|1"); }, kIllegal},
    {"apostrophe in a single-quoted declaration",
     [] { return L"<?xml version='1.0'?>" + Bill().Text(); }, kIllegal},
    {"apostrophe as a character reference", [] { return Replace(Bill().Text(), L"张三", L"张&#39;三"); },
     kIllegal},
    {"bar as a hexadecimal reference", [] { return Replace(Bill().Text(), L"H001", L"H0&#x7C;1"); }, kIllegal},
    {"apostrophe as the predefined entity", [] { return Replace(Bill().Text(), L"R001</recipeno>", L"R&apos;1</recipeno>"); },
     kIllegal},
    {"apostrophe by reference in a namespace name",
     [] { return Replace(Bill().Text(), L"<DivideInfo ", L"<DivideInfo xmlns:p=\"urn:&#39;\" "); }, kIllegal},
    {"bar by reference in an attribute default of the internal subset",
     [] { return L"<!DOCTYPE DivideInfo [<!ATTLIST x y CDATA \"&#124;\">]>" + Bill().Text(); }, kIllegal},
    {"quote by reference in an attribute default, written between apostrophes",
     [] { return L"<!DOCTYPE DivideInfo [<!ATTLIST x y CDATA \"&#34;\">]>" + Bill().Text(); }, kIllegal},
    {"quote by reference in a namespace name, written between apostrophes",
     [] { return Replace(Bill().Text(), L"<DivideInfo ", L"<DivideInfo xmlns:p=\"urn:&#34;\" "); }, kIllegal},
    {"not well-formed", [] { return Replace(Bill().Text(), L"</input>", L""); }, L"解析xml错误：", true},
    {"input as the document element",
     [] {
       // Without the outer tags `input` itself becomes the document element. The parser looks for
       // it below the root, so it reports it as not found although the text is well-formed.
       std::wstring text = Replace(Bill().Text(), L"<DivideInfo sender=\"HIS-V1.0\">", L"");
       return Replace(text, L"</DivideInfo>", L"");
     },
     L"解析xml错误：未找到input", true},
    {"buymode 3", [] { Bill b; b.buymode = L"3"; return b.Text(); },
     L"购药方式字段的值不能为空，且只能为1或者2。"},
    {"buymode empty", [] { Bill b; b.buymode = L""; return b.Text(); },
     Label("buymode") + L"输入数据不能为空！"},
    {"sender missing", [] { return Replace(Bill().Text(), L" sender=\"HIS-V1.0\"", L""); },
     L"解析xml错误：未找到sender", true},
    {"sender empty", [] { Bill b; b.sender = L""; return b.Text(); }, L"版本信息长度错误，不能为空。"},
    {"plain sender of 23", [] { Bill b; b.sender = std::wstring(23, L'V'); return b.Text(); },
     L"版本信息长度错误，应不超过22。"},
    {"signed sender of 26",
     [] { Bill b; b.sender = SignedSender("123456789012", "F00000000123", L"").substr(0, 24) + L"12"; return b.Text(); },
     L"版本信息长度错误，应为27或者28。"},
    {"signed sender of 29",
     [] { Bill b; b.sender = SignedSender("123456789012", "F00000000123", L"1.0.0"); return b.Text(); },
     L"版本信息长度错误，应为27或者28。"},
    {"signed sender, feeno of 8",
     [] { Bill b; b.feeno = L"F0000001"; b.sender = SignedSender("123456789012", "F00000000123", L"1.0"); return b.Text(); },
     L"传入的收费单据号不足9位，不能进行版本信息的校验。"},
    {"signed sender, curetype 17 without feeno",
     [] { Bill b; b.curetype = L"17"; b.feeno = L""; b.sender = SignedSender("123456789012", "F00000000123", L"1.0"); return b.Text(); },
     Label("feeno") + L"输入数据不能为空！"},
    {"signed sender, wrong signature",
     [] { Bill b; b.sender = SignedSender("123456789012", "F00000000999", L"1.0"); return b.Text(); },
     L"版本信息校验未通过。"},
    {"plain sender, curetype 11 without feeno", [] { Bill b; b.feeno = L""; return b.Text(); },
     Label("feeno") + L"输入数据不能为空！"},
    {"duplicate diagnosis and prescription key",
     [] {
       Bill b;
       RecipeSpec one, two;
       // The pairs 1 and 23, and 12 and 3, both join to 123. The key is compared as joined text
       // without a separator, so these different pairs count as a conflict, and the row fixes that
       // behaviour.
       one.diagnoseno = L"1";
       one.recipeno = L"23";
       two.diagnoseno = L"12";
       two.recipeno = L"3";
       b.recipes = Recipe(one) + Recipe(two);
       return b.Text();
     },
     L"诊断序号与处方序号作为联合主键，发生主键冲突！"},
    {"eleven recipes of one prescription", [] { Bill b; b.recipes = ElevenRecipes(true); return b.Text(); },
     L"诊断数目大于10条，不予进行分解操作！处方编号为：R001"},
    {"recipearray missing",
     [] { return Replace(Replace(Bill().Text(), L"<recipearray>", L""), L"</recipearray>", L""); },
     L"解析xml错误：未找到recipearray", true},
    {"feeitemarray missing", [] { Bill b; b.feeitems = L""; return Replace(b.Text(), L"<feeitemarray></feeitemarray>", L""); },
     L"解析xml错误：未找到feeitemarray", true},
    {"no feeitem", [] { Bill b; b.feeitems = L""; return b.Text(); }, L"解析xml错误：未找到feeitem", true},
    {"babyflag 1 on the third line",
     [] { Bill b; b.feeitems += FeeItem(3, L"叶酸片", L" babyflag=\"1\""); return b.Text(); },
     L"该交易的明细列表中含有生育类项目，不予进行结算！"},
    {"two lines over 300 days",
     [] {
       Bill b;
       // The limit is above 300: the lines with 301 and 400 days are named, the one with exactly
       // 300 is not. The parser gathers the offending lines before it refuses, one per text line.
       b.feeitems = FeeItem(1, L"甲药", L"", L"301") + FeeItem(2, L"乙药", L"", L"300") + FeeItem(3, L"丙药", L"", L"400");
       return b.Text();
     },
     L"“甲药”明细条目的用药天数大于300天\r\n“丙药”明细条目的用药天数大于300天\r\n不予进行分解操作！"},
    {"unitprice with 7 integer digits", [] { return Replace(Bill().Text(), L"12.3456", L"1234567.1"); },
     Label("unitprice") + L"整数位数据超长！"},
    {"count with 3 decimals", [] { return Replace(Bill().Text(), L"count=\"2\"", L"count=\"2.125\""); },
     Label("count") + L"小数位数据超长！"},
    {"buy mode 2 without EX_RECIPE_ID", [] { Bill b; b.buymode = L"2"; return b.Text(); },
     L"解析xml错误：未找到EX_RECIPE_ID", true},
    {"line after a comment is still checked",
     [] { Bill b; b.feeitems = FeeItem(1, L"甲药") + L"<!-- x -->" + FeeItem(2, L"乙药", L" babyflag=\"1\""); return b.Text(); },
     L"该交易的明细列表中含有生育类项目，不予进行结算！"},
    {"recipe after a comment is still checked",
     [] { Bill b; b.recipes = Recipe({}) + L"<!-- x -->" + Recipe({}); return b.Text(); },
     L"诊断序号与处方序号作为联合主键，发生主键冲突！"},
};

// googletest calls this to show the parameter; without it a failure would print the row as raw
// bytes instead of its name.
void PrintTo(const Refusal& row, std::ostream* os) { *os << row.name; }

class DivideInfoRefusal : public testing::TestWithParam<Refusal> {};

// Runs one row of kRefusals. Both the -1 and the message are needed, since a bill refused for
// another reason would return -1 as well.
TEST_P(DivideInfoRefusal, RefusesWithItsMessage) {
  const Refusal& row = GetParam();
  Outcome out = ParseQeln(row.text());
  EXPECT_EQ(out.result, -1);
  const std::string expected = Ansi(row.message);
  if (row.prefixOnly) {
    // Position 0 limits the search to the start, so further text after the expected beginning does
    // no harm.
    EXPECT_EQ(out.message.rfind(expected, 0), 0u) << out.message;
  } else {
    EXPECT_EQ(out.message, expected);
  }
}

// googletest allows only letters, digits and underscores in these names, so "buymode 3" becomes
// buymode_3. The names must also stay unique, so two rows may not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Table, DivideInfoRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) {
                           std::string name;
                           // The cast keeps isalnum defined for bytes that are negative as plain
                           // char.
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// --- tolerated faults ------------------------------------------------------------

struct Tolerated {
  const char* name;
  std::function<std::wstring()> text;
  // Compared in full and in order. An empty list means that the bill must pass without a warning.
  std::vector<std::wstring> warnings;
  // Looks at the filled trade; nullptr for rows where the warnings say enough.
  std::function<void(const LCYBQELN::Trade&)> check;
};

// A default recipe with further child elements, for rows about the optional fields.
RecipeSpec WithExtra(const std::wstring& extra) {
  RecipeSpec r;
  r.extra = extra;
  return r;
}

// Bills that must be accepted with result 0. Some bring warnings and substituted values, some sit
// right at a limit that the refusals cross, and some hold unusual but valid XML. A fault without a
// warning has an empty list here, as with babyflag x.
const Tolerated kTolerated[] = {
    {"empty recipedate", [] { RecipeSpec r; r.recipedate = L""; Bill b; b.recipes = Recipe(r); return b.Text(); },
     {kW1}, [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.recipes[0].recipedate, L"1900-01-01 00:00:00"); }},
    {"recipedate with a letter",
     [] { RecipeSpec r; r.recipedate = L"2024030110203x"; Bill b; b.recipes = Recipe(r); return b.Text(); }, {kW1},
     [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.recipes[0].recipedate, L"1900-01-01 00:00:00"); }},
    {"recipedate that names no date",
     [] { RecipeSpec r; r.recipedate = L"20240231102030"; Bill b; b.recipes = Recipe(r); return b.Text(); }, {kW1},
     nullptr},
    {"recipetype 3", [] { RecipeSpec r; r.recipetype = L"3"; Bill b; b.recipes = Recipe(r); return b.Text(); },
     {kW2}, [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.recipes[0].recipetype, 3); }},
    {"helpmedicineflag 2",
     [] { Bill b; b.recipes = Recipe(WithExtra(L"<helpmedicineflag>2</helpmedicineflag>")); return b.Text(); },
     {kW3}, [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.recipes[0].helpmedicineflag, L"0"); }},
    {"helpmedicineflag empty",
     [] { Bill b; b.recipes = Recipe(WithExtra(L"<helpmedicineflag/>")); return b.Text(); }, {kW3},
     [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.recipes[0].helpmedicineflag, L"0"); }},
    {"helpmedicineflag 1 kept",
     [] { Bill b; b.recipes = Recipe(WithExtra(L"<helpmedicineflag>1</helpmedicineflag>")); return b.Text(); },
     {}, [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.recipes[0].helpmedicineflag, L"1"); }},
    {"remark of 101 bytes",
     [] { Bill b; b.recipes = Recipe(WithExtra(L"<remark>" + std::wstring(101, L'r') + L"</remark>")); return b.Text(); },
     {kW4}, [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.recipes[0].remark, L""); }},
    {"registertradeno of 23",
     [] { Bill b; b.recipes = Recipe(WithExtra(L"<registertradeno>" + std::wstring(23, L'9') + L"</registertradeno>")); return b.Text(); },
     {kW5}, [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.recipes[0].registertradeno, L""); }},
    {"billstype 3", [] { Bill b; b.recipes = Recipe(WithExtra(L"<billstype>3</billstype>")); return b.Text(); },
     {kW6}, [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.recipes[0].billstype, L""); }},
    {"billstype empty, no warning", [] { Bill b; b.recipes = Recipe(WithExtra(L"<billstype/>")); return b.Text(); },
     {}, nullptr},
    {"drugsafetycode of 1001",
     [] { Bill b; b.feeitems = FeeItem(1, L"甲药", L"", L"3"); return Replace(b.Text(), L"81234567890123456789", std::wstring(1001, L'8')); },
     {L"HIS编码为H001HIS名称为甲药的明细项目电子监管码字段超长，系统将自动赋为空字符串"},
     [](const LCYBQELN::Trade& t) {
       // The overlong value is cleared in its own field, while the map of unknown attributes keeps
       // all 1001 characters as sent. A reader of the map therefore can't count on the limit.
       EXPECT_EQ(t.feeitems[0].drugsafetycode, L"");
       EXPECT_EQ(t.feeitems[0].extension.at(L"drugsafetycode"), std::wstring(1001, L'8'));
     }},
    {"warnings in document order",
     [] {
       RecipeSpec r;
       // Three faults in one recipe. The expected order is date, type, billstype, which is also
       // their order in the text.
       r.recipedate = L"";
       r.recipetype = L"3";
       r.extra = L"<billstype>5</billstype>";
       Bill b;
       b.recipes = Recipe(r);
       return b.Text();
     },
     {kW1, kW2, kW6}, nullptr},
    {"babyflag x", [] { Bill b; b.feeitems = FeeItem(1, L"甲药", L" babyflag=\"x\""); return b.Text(); }, {}, nullptr},
    {"babyflag 0", [] { Bill b; b.feeitems = FeeItem(1, L"甲药", L" babyflag=\"0\""); return b.Text(); }, {}, nullptr},
    {"days 300 and days empty",
     [] { Bill b; b.feeitems = FeeItem(1, L"甲药", L"", L"300") + FeeItem(2, L"乙药", L"", L""); return b.Text(); },
     {}, [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.feeitems[1].days, 0); }},
    {"recipearray without recipe", [] { Bill b; b.recipes = L""; return b.Text(); }, {},
     [](const LCYBQELN::Trade& t) { EXPECT_TRUE(t.recipes.empty()); }},
    {"ten recipes of one prescription",
     [] {
       std::wstring recipes;
       // Ten diagnoses for R001 are exactly the number still accepted; the refusal table has the
       // same case with eleven. The changing diagnoseno keeps the joint key unique.
       for (int i = 1; i <= 10; ++i) {
         RecipeSpec r;
         r.diagnoseno = std::to_wstring(i);
         recipes += Recipe(r);
       }
       Bill b;
       b.recipes = recipes;
       return b.Text();
     },
     {}, [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.recipes.size(), 10u); }},
    {"eleven different prescriptions", [] { Bill b; b.recipes = ElevenRecipes(false); return b.Text(); }, {},
     [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.recipes.size(), 11u); }},
    {"plain sender, curetype 17 without feeno", [] { Bill b; b.curetype = L"17"; b.feeno = L""; return b.Text(); },
     {}, [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.feeno, L""); }},
    {"plain sender, curetype 18 without feeno", [] { Bill b; b.curetype = L"18"; b.feeno = L""; return b.Text(); },
     {}, nullptr},
    {"buy mode 1 ignores the prescription numbers",
     [] {
       Bill b;
       // The same numbers as in the next row, but with buy mode 1: they are present in the bill
       // and must still come out empty.
       b.recipes = Recipe(WithExtra(L"<EX_RECIPE_ID>X1</EX_RECIPE_ID>"));
       b.feeitems = FeeItem(1, L"甲药", L" EX_RECIPE_DETAIL_NO=\"D1\"");
       return b.Text();
     },
     {},
     [](const LCYBQELN::Trade& t) {
       EXPECT_EQ(t.recipes[0].EX_RECIPE_ID, L"");
       EXPECT_EQ(t.feeitems[0].EX_RECIPE_DETAIL_NO, L"");
     }},
    {"buy mode 2 reads the prescription numbers",
     [] {
       Bill b;
       // In this mode EX_RECIPE_ID is required, and the refusal table holds the bill without it,
       // so the recipe has to supply one as well as the fee line.
       b.buymode = L"2";
       b.recipes = Recipe(WithExtra(L"<EX_RECIPE_ID>X1</EX_RECIPE_ID>"));
       b.feeitems = FeeItem(1, L"甲药", L" EX_RECIPE_DETAIL_NO=\"D1\"");
       return b.Text();
     },
     {},
     [](const LCYBQELN::Trade& t) {
       EXPECT_EQ(t.recipes[0].EX_RECIPE_ID, L"X1");
       EXPECT_EQ(t.feeitems[0].EX_RECIPE_DETAIL_NO, L"D1");
     }},
    {"quote by reference in a value",
     [] { return Replace(Bill().Text(), L"张三", L"张&#34;三"); }, {},
     [](const LCYBQELN::Trade& t) { EXPECT_EQ(t._cpp_operator, L"张\"三"); }},
    {"a double-byte character whose second byte is a bar",
     [] { Bill b; b.feeitems = FeeItem(1, L"亅药"); return b.Text(); }, {},
     [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.feeitems[0].hisitemname, L"亅药"); }},
    {"references in comments and entity values stay as written",
     [] {
       // XML does not expand references inside comments or CDATA, and the entity `e` is declared
       // but never used. None of these places puts an apostrophe or a bar into a value, so the
       // bill passes.
       return L"<!DOCTYPE DivideInfo [<!ENTITY e \"&#39;\"><!--&#39;-->]><!--&#124;-->" +
              Replace(Bill().Text(), L"<input>", L"<!--&#39;--><![CDATA[&#124;]]><input>");
     },
     {}, [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.feeitems.size(), 2u); }},
    {"characters outside the code page in the lines",
     [] {
       Bill b;
       // Three characters the code page lacks: an emoji and a Thai letter in the name, and a
       // no-break space in the dose.
       b.feeitems = Replace(FeeItem(1, L"\U0001F600药\u0E01"), L"dose=\"\"", L"dose=\" \u00A0\"");
       return b.Text();
     },
     {},
     [](const LCYBQELN::Trade& t) {
       // Each such character becomes one question mark, also the emoji, which takes two units in
       // UTF-16. In the dose the leading blank is gone as well, leaving just "?".
       EXPECT_EQ(t.feeitems[0].hisitemname, L"?药?");
       EXPECT_EQ(t.feeitems[0].dose, L"?");
     }},
    {"comment between fee lines",
     [] { Bill b; b.feeitems = FeeItem(1, L"甲药") + L"<!-- x -->" + FeeItem(2, L"乙药") + FeeItem(3, L"丙药"); return b.Text(); },
     {},
     [](const LCYBQELN::Trade& t) {
       // The comment node must neither end the loop over the lines nor count as one. The size is
       // asserted first because the next check reads the third line.
       ASSERT_EQ(t.feeitems.size(), 3u);
       EXPECT_EQ(t.feeitems[2].hisitemname, L"丙药");
     }},
    {"comment between recipes",
     [] { RecipeSpec two; two.diagnoseno = L"2"; Bill b; b.recipes = Recipe({}) + L"<!--x-->" + Recipe(two); return b.Text(); },
     {}, [](const LCYBQELN::Trade& t) { EXPECT_EQ(t.recipes.size(), 2u); }},
    {"signed sender",
     [] {
       Bill b;
       // Prefix and signature take 24 characters, so the version may have 3 or 4 to reach the
       // accepted 27 or 28. This row uses 4; the refusals at 26 and 29 lie just outside.
       b.sender = SignedSender("123456789012", "F00000000123", L"1.01");
       b.feeitems = FeeItem(1, L"甲药", L" fee_type=\"01\"");
       return b.Text();
     },
     {},
     [](const LCYBQELN::Trade& t) {
       EXPECT_EQ(t.signedVersion, 1);
       EXPECT_EQ(t.sender.size(), 21u);  // without the prefix
       // The stored sender keeps the 17 characters of the signature, and the version starts right
       // after them: 17 and 4 make the 21 checked above.
       EXPECT_EQ(t.sender.substr(17), L"1.01");
       EXPECT_EQ(t.feeitems[0].fee_type, L"01");
     }},
};

// Shows the row's name in a failure, as for the refusals.
void PrintTo(const Tolerated& row, std::ostream* os) { *os << row.name; }

class DivideInfoTolerated : public testing::TestWithParam<Tolerated> {};

// Runs one row of kTolerated. The result is asserted first because the row's check may index into
// the recipes and lines, which a refused bill need not have.
TEST_P(DivideInfoTolerated, AcceptsWithItsWarnings) {
  const Tolerated& row = GetParam();
  Outcome out = ParseQeln(row.text());
  ASSERT_EQ(out.result, 0) << out.message;
  std::vector<std::wstring> texts;
  for (const auto& w : out.warnings) {
    // Tolerated faults share one level and one code, so only their texts tell them apart.
    EXPECT_EQ(w.level, 1);
    EXPECT_EQ(w.code, 9999);
    texts.push_back(w.text);
  }
  // Comparing whole vectors catches a missing, an extra and a misplaced warning alike.
  EXPECT_EQ(texts, row.warnings);
  // Calling an empty std::function throws, so rows without a check are skipped.
  if (row.check) row.check(out.trade);
}

// The same conversion of names as for the refusals, with the same need for unique results.
INSTANTIATE_TEST_SUITE_P(Table, DivideInfoTolerated, testing::ValuesIn(kTolerated),
                         [](const testing::TestParamInfo<Tolerated>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// --- signature edge cases, PB6 and the MZDivide twin ---------------------------

TEST(DivideInfoParser, SignedSenderNeedsElevenCharactersOfIcNo) {
  Bill b;
  b.sender = SignedSender("123456789012", "F00000000123", L"1.0");
  b.feeitems = FeeItem(1, L"甲药", L" fee_type=\"01\"");
  // The full card number comes first to show that the bill and its signature are good, so the
  // refusals below can only come from the card number.
  EXPECT_EQ(ParseQeln(b.Text(), 0, L"123456789012").result, 0);
  // Nothing at all, and ten characters, one short of the eleven that are signed.
  for (const wchar_t* icNo : {L"", L"1234567890"}) {
    Outcome out = ParseQeln(b.Text(), 0, icNo);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.message, Ansi(L"人员的医保手册号不足11位，不能进行版本信息的校验。"));
  }
}

TEST(DivideInfoParser, SignedSenderPrefixIsTheConfiguredOne) {
  platform::testing::TempWorld world;
  Bill b;
  // Built before the registry value is set and not rebuilt later, so the same text is read under
  // both prefixes.
  b.sender = SignedSender("123456789012", "F00000000123", L"1.0");  // default prefix
  b.feeitems = FeeItem(1, L"甲药", L" fee_type=\"01\"");
  ASSERT_EQ(ParseQeln(b.Text()).trade.signedVersion, 1);
  // Under another prefix the same text is a plain sender (and too long).
  ASSERT_TRUE(platform::registry::SetValue(platform::registry::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy",
                                           "SignedSenderPrefix", platform::registry::Value::String("HISSIGN")));
  // Read as a plain sender, the 24 characters of prefix and signature plus 1.0 make 27, more than
  // the 22 allowed. The refusal for length thus shows that the signature was not considered.
  Outcome out = ParseQeln(b.Text());
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.message, Ansi(L"版本信息长度错误，应不超过22。"));
}

// Back to wide text, since the bill is put together from wide strings.
std::wstring B64(const std::wstring& text) { return StringToWString(WStringToBase64(text)); }

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again without end. `from` must not be empty.
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The bill as a PB6 host sends it: the free texts in Base64, the first
// line's item name as given.
std::wstring Pb6Bill(const std::wstring& firstItemName, const Bill& bill = Bill()) {
  // Works on the finished text, so the names replaced here must still be the ones in the bill; a
  // bill with other item names keeps them unencoded.
  std::wstring text = bill.Text();
  text = ReplaceAll(text, L"阿莫西林胶囊", B64(firstItemName));
  text = ReplaceAll(text, L"板蓝根颗粒", B64(L"板蓝根颗粒"));
  // Encodes the first occurrence of each element only, so a second recipe would stay plain. All
  // five elements must be present, because a missing one is not noticed before the replacement.
  for (const wchar_t* element : {L"operator", L"diagnosename", L"sectionname", L"hissectionname", L"drname"}) {
    // The opening bracket is part of the search, which keeps sectionname from being found inside
    // hissectionname.
    const std::wstring open = L"<" + std::wstring(element) + L">";
    const size_t at = text.find(open) + open.size();
    const size_t end = text.find(L"<", at);
    text.replace(at, end - at, B64(text.substr(at, end - at)));
  }
  for (const wchar_t* attr : {L"specification", L"unit", L"packaging", L"minpackage", L"conversion", L"drugsafetycode",
                              L"drugapprovalnumber"}) {
    // The equals sign and quote end the name, so unit does not match unitprice. Unlike the
    // elements, the attributes are encoded in every fee line.
    const std::wstring open = L" " + std::wstring(attr) + L"=\"";
    for (size_t at = text.find(open); at != std::wstring::npos; at = text.find(open, at)) {
      at += open.size();
      const size_t end = text.find(L"\"", at);
      const std::wstring encoded = B64(text.substr(at, end - at));
      text.replace(at, end - at, encoded);
      // Continues behind the encoded value, whose length differs from the original.
      at += encoded.size();
    }
  }
  return text;
}

TEST(DivideInfoParser, Pb6DecodesTheFreeTextsButNotHiscode) {
  // hiscode is changed after the encoding, so it goes in as plain Chinese while the texts around
  // it are Base64. The blanks around the item name are inside the Base64, and the parser has to
  // trim them after decoding.
  const std::wstring text = Replace(Pb6Bill(L"  阿莫西林胶囊 "), L"hiscode=\"H001\"", L"hiscode=\"西药1\"");
  Outcome out = ParseQeln(text, 1);
  ASSERT_EQ(out.result, 0) << out.message;
  EXPECT_EQ(out.trade._cpp_operator, L"张三");
  EXPECT_EQ(out.trade.recipes[0].diagnosename, L"感冒");
  EXPECT_EQ(out.trade.recipes[0].drname, L"李四");
  EXPECT_EQ(out.trade.feeitems[0].hisitemname, L"阿莫西林胶囊");
  EXPECT_EQ(out.trade.feeitems[0].unit, L"盒");
  EXPECT_EQ(out.trade.feeitems[0].specification, L"0.25g*24");
  EXPECT_EQ(out.trade.feeitems[0].drugsafetycode, L"81234567890123456789");
  EXPECT_EQ(out.trade.feeitems[0].hiscode, L"西药1");  // taken as sent; Chinese passes in PB6 mode
  // Without PB6 a Chinese hiscode is refused.
  Outcome plain = ParseQeln(Replace(Bill().Text(), L"hiscode=\"H001\"", L"hiscode=\"西药1\""), 0);
  EXPECT_EQ(plain.result, -1);
  EXPECT_EQ(plain.message, FieldLabel("hiscode") + Ansi(L"不允许存在汉字字符！"));
}

// hiscode is never decoded. The drugstore parsers refuse Chinese in it in
// plain documents, the off-site parser in PB6 documents.
TEST(DivideInfoParser, ChineseInHiscodeByParserAndPb6Flag) {
  enum class Parser { Qeln, MzDivide, OffSite };
  struct Row {
    const char* name;
    Parser parser;
    int pb6;
    bool refused;
  };
  // The last column turns round between the parsers: for the two drugstore ones the plain row is
  // refused, for the off-site one the PB6 row.
  const Row rows[] = {
      {"QELN plain", Parser::Qeln, 0, true},          {"QELN PB6", Parser::Qeln, 1, false},
      {"MZDivide plain", Parser::MzDivide, 0, true},  {"MZDivide PB6", Parser::MzDivide, 1, false},
      {"off-site plain", Parser::OffSite, 0, false},  {"off-site PB6", Parser::OffSite, 1, true},
  };
  for (const Row& row : rows) {
    // One bill that all three parsers accept, so the hiscode planted below is the only thing that
    // can cause a refusal.
    const Bill bill = BillForBothParsers();
    // Encoding comes first and the hiscode goes in afterwards, which leaves it unencoded in the
    // PB6 rows as well.
    const std::wstring text =
        Replace(row.pb6 == 1 ? Pb6Bill(L"阿莫西林胶囊", bill) : bill.Text(), L"hiscode=\"H001\"", L"hiscode=\"中药01\"");
    DoXMLClass codec;
    const std::u16string input = platform::WideToUtf16(text);
    std::string message;
    int result = 0;
    std::wstring hiscode;
    int buyMode = 0;
    if (row.parser == Parser::Qeln) {
      LCYBQELN::Person person;
      person.ic_no = L"123456789012";
      LCYBQELN::Trade trade;
      LCYBQELN::StatInfoSeq warnings;
      result = codec.ParseDivideInfoQeln(row.pb6, "PSAM", person, trade, input, buyMode, message, warnings);
      // Read only after success; at() would throw on a trade without lines.
      if (result == 0) hiscode = trade.feeitems.at(0).hiscode;
    } else if (row.parser == Parser::MzDivide) {
      // This parser takes the person as the chip card record, with a narrow card number.
      chip::CardPersonInfo person;
      person.ic_no = "123456789012";
      LCYB::Trade trade;
      LCYB::StatInfoSeq warnings;
      result = codec.ParseDivideInfo(row.pb6, "PSAM", person, trade, input, buyMode, message, warnings);
      if (result == 0) hiscode = trade.feeitems.at(0).hiscode;
    } else {
      LCYBDSNation::Trade trade{};
      LCYBDSNation::StatInfoSeq warnings;
      result = codec.ParseNationDivideInfo(row.pb6, "PSAM", trade, input, message, warnings);
      if (result == 0) hiscode = trade.feeitems.at(0).hiscode;
    }
    if (row.refused) {
      EXPECT_EQ(result, -1) << row.name;
      // The same message is expected from all three parsers.
      EXPECT_EQ(message, Ansi(L"HIS项目代码不允许存在汉字字符！")) << row.name;
    } else {
      EXPECT_EQ(result, 0) << row.name << ": " << message;
      EXPECT_EQ(hiscode, L"中药01") << row.name;  // taken as sent, never decoded
    }
  }
}

// These checks must run on the decoded name. The Base64 of an apostrophe has none in it, so the
// test of the whole text can't see it, and three blanks are not empty until they are decoded and
// trimmed.
TEST(DivideInfoParser, Pb6ItemNameChecks) {
  struct Row {
    std::wstring decoded;
    std::wstring message;  // empty: accepted
  };
  const Row rows[] = {
      {L"   ", L"itemname（项目名称）字段不能为空！"},
      {L"甲'药", L"itemname（项目名称）字段含有非法字符！"},
      {std::wstring(101, L'药'), L""},
  };
  for (const Row& row : rows) {
    Outcome out = ParseQeln(Pb6Bill(row.decoded), 1);
    if (row.message.empty()) {
      ASSERT_EQ(out.result, 0) << out.message;
      // An overlong name is not refused but cut: 101 characters go in and 100 come out.
      EXPECT_EQ(out.trade.feeitems[0].hisitemname, std::wstring(100, L'药'));
    } else {
      EXPECT_EQ(out.result, -1);
      EXPECT_EQ(out.message, Ansi(row.message));
    }
  }
}

// Outputs are not cleared on a refusal. The first line and the warning about the recipe's type are
// still there, while the line that caused the refusal was not added, so only the result tells a
// complete trade from a partial one.
TEST(DivideInfoParser, RefusalKeepsWhatWasFilled) {
  Bill b;
  b.feeitems = FeeItem(1, L"甲药") + FeeItem(2, L"乙药", L" babyflag=\"1\"");
  RecipeSpec r;
  r.recipetype = L"3";
  b.recipes = Recipe(r);
  Outcome out = ParseQeln(b.Text());
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.trade.feeitems.size(), 1u);
  EXPECT_EQ(out.warnings.size(), 1u);
}

// The same kind of bill through ParseDivideInfo, which fills the LCYB records. The signed sender
// brings in fee_type and the empty date brings in the default with its warning, so one bill covers
// both.
TEST(DivideInfoParser, MzDivideTwinFillsItsRecords) {
  DoXMLClass codec;
  chip::CardPersonInfo person;
  person.ic_no = "123456789012";
  Bill b;
  b.sender = SignedSender("123456789012", "F00000000123", L"1.0");
  b.feeitems = FeeItem(1, L"甲药", L" fee_type=\"01\"");
  RecipeSpec r;
  r.recipedate = L"";
  b.recipes = Recipe(r);
  LCYB::Trade trade;
  LCYB::StatInfoSeq warnings;
  int buyMode = 0;
  std::string message;
  ASSERT_EQ(codec.ParseDivideInfo(0, "PSAM", person, trade, platform::WideToUtf16(b.Text()), buyMode, message,
                                  warnings),
            0)
      << message;
  EXPECT_EQ(trade.signedVersion, 1);
  EXPECT_EQ(trade.psamNo, L"PSAM");
  // Dates are numbers of days here, counted from 1899-12-30 as in an OLE date, so the default day
  // is 2. The other parser stores the same default as text.
  EXPECT_DOUBLE_EQ(trade.recipes[0].recipedate, 2.0);  // 1900-01-01 as a date
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text, kW1);
  EXPECT_EQ(trade.feeitems[0].fee_type, L"01");

  // Five characters are too few for the signature, so the bill accepted above is now refused. The
  // trade and the warnings still hold the first run's data, and therefore only the result is
  // checked.
  person.ic_no = "12345";
  EXPECT_EQ(codec.ParseDivideInfo(0, "PSAM", person, trade, platform::WideToUtf16(b.Text()), buyMode, message,
                                  warnings),
            -1);
}

}  // namespace
