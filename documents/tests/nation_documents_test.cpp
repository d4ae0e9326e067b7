// The off-site DivideInfo (on the shared walk) and the card-less and
// off-site query documents: one accepted document each and tables of
// mutations, refused with their message or kept with their warning.
#include <CountryMZTrade.h>
#include <DSNationTrade.h>
#include <QELNTrade.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "documents/codec.h"
#include "platform/codepage.h"
#include "support/text_convert.h"

namespace {

// Converts a wide literal to the narrow encoding the codec's messages come in, so that expected
// texts can be compared with them directly.
std::string Ansi(const std::wstring& text) { return WStringToString(text); }

// Puts a whole DivideInfo together from raw fragments. Nothing is escaped, so a caller can pass
// markup, comments or entities. recipes must bring its own recipearray element, which lets an
// empty argument leave that element out altogether, while lines go inside a feeitemarray that is
// always present.
std::wstring Bill(const std::wstring& sender, const std::wstring& tradeExtra, const std::wstring& recipes,
                  const std::wstring& lines) {
  return L"<DivideInfo sender=\"" + sender + L"\"><input><tradeinfo><curetype>11</curetype><illtype>0</illtype>"
         L"<feeno>F1</feeno><operator>OP</operator><Histradeno>H0001</Histradeno>" + tradeExtra +
         L"</tradeinfo>" + recipes + L"<feeitemarray>" + lines + L"</feeitemarray></input></DivideInfo>";
}

// One complete recipe; extra is appended as further child elements after DoctorLevel. The
// diagnoseno is fixed at 1, and a test that needs another number replaces that piece of the text.
std::wstring Recipe(const std::wstring& recipeno, const std::wstring& extra = L"",
                    const std::wstring& date = L"20240301102030") {
  return L"<recipe><diagnoseno>1</diagnoseno><recipeno>" + recipeno + L"</recipeno><recipedate>" + date +
         L"</recipedate><diagnosename>感冒</diagnosename><diagnosecode>J00</diagnosecode><medicalrecord/>"
         L"<sectioncode>01</sectioncode><sectionname>内科</sectionname><hissectionname>内科</hissectionname>"
         L"<drname>李</drname><drid>D1</drid><recipetype>1</recipetype><DoctorLevel>1</DoctorLevel>" + extra +
         L"</recipe>";
}

// One fee line that belongs to recipe R1, so the bill should carry Recipe(L"R1") if it has
// recipes. The amounts agree: 2.5 times 2 is 5. extra adds attributes and must not repeat one
// already written here, because XML forbids duplicate attributes.
std::wstring Line(const std::wstring& itemno, const std::wstring& extra = L"") {
  return L"<feeitem itemno=\"" + itemno + L"\" recipeno=\"R1\" hiscode=\"HC1\" itemname=\"阿莫西林\" itemtype=\"1\" "
         L"unitprice=\"2.5\" count=\"2\" fee=\"5\" dose=\"\" specification=\"\" unit=\"\" howtouse=\"\" "
         L"dosage=\"\" packaging=\"\" minpackage=\"\" conversion=\"\" days=\"\" " + extra + L"/>";
}

// Everything one parse hands back. In these tests a result of 0 means accepted and -1 refused;
// warnings can accompany an accepted bill.
struct Parsed {
  int result;
  std::string message;
  LCYBDSNation::Trade trade{};
  LCYBDSNation::StatInfoSeq warnings;
};

// Uses a new codec and a new request for each document, so no table row can be affected by the one
// before it. The fixed PSAM01 is expected back in the request's text10.
Parsed Parse(const std::wstring& text) {
  DoXMLClass codec;
  Parsed p;
  p.result = codec.ParseNationDivideInfo(0, "PSAM01", p.trade, platform::WideToUtf16(text), p.message, p.warnings);
  return p;
}

TEST(NationDivideInfo, AcceptedBillFillsTheOffsiteRequest) {
  const Parsed p = Parse(Bill(L"HIS1.0", L"<abc>x</abc>", L"<recipearray>" + Recipe(L"R1") + L"</recipearray>",
                              Line(L"1", L"NATION_SUBJECT_CODE=\"N01\" fee_type=\"9\" zz=\"q\"") + L"<!-- c -->" +
                                  Line(L"2")));
  ASSERT_EQ(p.result, 0) << p.message;
  EXPECT_EQ(p.trade.text10, L"PSAM01");
  EXPECT_EQ(p.trade.fundpayinfo.Histradeno, L"H0001");
  EXPECT_EQ(p.trade.tradeoperator, L"OP");
  EXPECT_EQ(p.trade.sender, L"HIS1.0");
  EXPECT_EQ(p.trade.text59, L"0");
  // An element the reader has no field for is kept in extrainfo under its own name.
  EXPECT_EQ(p.trade.extrainfo.at(L"abc"), L"x");
  // The size is asserted, not just expected, because the next lines index the first element.
  ASSERT_EQ(p.trade.recipes.size(), 1u);
  EXPECT_EQ(p.trade.recipes[0].DoctorLevel, L"1");
  EXPECT_EQ(p.trade.recipes[0].recipedate, L"2024-03-01 10:20:30");
  // The comment between the lines does not end the bill.
  ASSERT_EQ(p.trade.feeitems.size(), 2u);
  EXPECT_EQ(p.trade.feeitems[0].NATION_SUBJECT_CODE, L"N01");
  // fee_type is left out of the extras although it was given, whereas the unknown attribute zz is
  // kept.
  EXPECT_EQ(p.trade.feeitems[0].extrainfo.count(L"fee_type"), 0u);
  EXPECT_EQ(p.trade.feeitems[0].extrainfo.at(L"zz"), L"q");
  EXPECT_TRUE(p.warnings.empty());
}

// Each row changes one thing in an otherwise accepted bill, so the message or warning can be
// traced to that change.
TEST(NationDivideInfo, RefusalsAndWarnings) {
  struct Case {
    std::wstring text;
    std::wstring message;  // empty: accepted
    int warning;           // the one warning's number, 0 for none
  };
  const std::wstring one = L"<recipearray>" + Recipe(L"R1") + L"</recipearray>";
  // Eleven recipes with the same recipeno R1 and diagnose numbers 0 to 10, one more than the ten
  // the refusal message allows for a recipe number.
  const std::wstring eleven = [] {
    std::wstring r = L"<recipearray>";
    for (int i = 0; i < 11; ++i) {
      std::wstring recipe = Recipe(L"R1");
      const std::wstring one = L"<diagnoseno>1</diagnoseno>";
      // The search needs the exact diagnoseno text that Recipe writes. If Recipe changes it, find
      // returns npos and replace throws std::out_of_range.
      r += recipe.replace(recipe.find(one), one.size(), L"<diagnoseno>" + std::to_wstring(i) + L"</diagnoseno>");
    }
    return r + L"</recipearray>";
  }();
  // Limits are tested from both sides: a sender of 22 characters passes and 23 is refused, and a
  // NATION_SUBJECT_CODE of 40 passes and 41 is refused. A bill without a recipearray is accepted,
  // and an empty recipedate costs only warning 9008. billstype 5 passes silently while 3 brings
  // warning 9999. The last row holds no literal apostrophe, only the entity, and is still refused.
  const Case cases[] = {
      {Bill(L"", L"", one, Line(L"1")), L"版本信息长度错误，不能为空。", 0},
      {Bill(std::wstring(22, L'V'), L"", one, Line(L"1")), L"", 0},
      {Bill(std::wstring(23, L'V'), L"", one, Line(L"1")), L"版本信息长度错误，应不超过22。", 0},
      {Bill(L"V", L"", L"", Line(L"1")), L"", 0},
      {Bill(L"V", L"", one, Line(L"1", L"NATION_SUBJECT_CODE=\"" + std::wstring(40, L'N') + L"\"")), L"", 0},
      {Bill(L"V", L"", one, Line(L"1", L"NATION_SUBJECT_CODE=\"" + std::wstring(41, L'N') + L"\"")),
       L"国家收费项目编码字段长度限长40！", 0},
      {Bill(L"V", L"", one, Line(L"1", L"NATION_SUBJECT_CODE=\"国家\"")), L"国家收费项目编码不允许存在汉字字符！", 0},
      {Bill(L"V", L"", one, Line(L"1", L"babyflag=\"1\"")), L"该交易的明细列表中含有生育类项目，不予进行结算！", 0},
      {Bill(L"V", L"", one, Line(L"1", L"drugapprovalnumber=\"" + std::wstring(21, L'A') + L"\"")), L"", 9013},
      {Bill(L"V", L"", L"<recipearray>" + Recipe(L"R1", L"", L"") + L"</recipearray>", Line(L"1")), L"", 9008},
      {Bill(L"V", L"", L"<recipearray>" + Recipe(L"R1", L"<billstype>5</billstype>") + L"</recipearray>",
            Line(L"1")),
       L"", 0},
      {Bill(L"V", L"", L"<recipearray>" + Recipe(L"R1", L"<billstype>3</billstype>") + L"</recipearray>",
            Line(L"1")),
       L"", 9999},
      {Bill(L"V", L"", eleven, Line(L"1")), L"诊断数目大于10条，不予进行分解操作！处方编号为：R1", 0},
      {Bill(L"V", L"", one, Line(L"1", L"x=\"&apos;\"")), L"传入的分解串含有非法字符，不能进行费用分解的后续操作。", 0},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.text);
    if (c.message.empty()) {
      EXPECT_EQ(p.result, 0) << Ansi(c.text) << " " << p.message;
    } else {
      EXPECT_EQ(p.result, -1) << Ansi(c.text);
      // Refusals are compared with the whole message, so a changed wording in the codec has to be
      // changed in the table too.
      EXPECT_EQ(p.message, Ansi(c.message)) << Ansi(c.text);
    }
    // A row with a warning number expects exactly that one warning, and an accepted row without a
    // number expects none. For refused rows the warnings are not looked at.
    if (c.warning) {
      ASSERT_EQ(p.warnings.size(), 1u) << Ansi(c.text);
      EXPECT_EQ(p.warnings[0].code, c.warning);
    } else if (c.message.empty()) {
      EXPECT_TRUE(p.warnings.empty()) << Ansi(c.text);
    }
  }
}

// With multiclass 1 the QRcode element is ignored and the remaining fields may be missing; with
// multiclass 2 the code is read and checked.
TEST(MultimediaInfo, TheMediumDecidesWhatIsRead) {
  struct Case {
    std::wstring fields;
    int result;
    int buyMode;
    std::wstring qr;  // the request's code after the parse
    std::string message;
  };
  // The fields that go along with a QR code. The rows that include them differ in QRcode and
  // buymode, so those decide the outcome.
  const std::wstring rest = L"<businessType>01</businessType><termId>T</termId><termIp>I</termIp>"
                            L"<operatorId>O</operatorId><operatorName>N</operatorName><officeId>F</officeId>"
                            L"<officeName>M</officeName>";
  // A missing or unusable buymode becomes 1. A code of 300 characters is stored, while one of 301
  // is refused before it reaches the request, which keeps OLD. An empty code is refused as well,
  // but by then the request's field has already been emptied.
  const Case cases[] = {
      {L"<buymode>2</buymode><multiclass>1</multiclass><QRcode>Q</QRcode>", 0, 2, L"OLD", ""},
      {L"<buymode>x</buymode><multiclass>2</multiclass><QRcode>Q</QRcode>" + rest, 0, 1, L"Q", ""},
      {L"<multiclass>2</multiclass><QRcode>" + std::wstring(300, L'Q') + L"</QRcode>" + rest, 0, 1,
       std::wstring(300, L'Q'), ""},
      {L"<multiclass>2</multiclass><QRcode></QRcode>" + rest, -1, 1, L"",
       Ansi(L"介质类型字段mutliclass为2（二维码）时，QRcode（码值）字段不能为空！")},
      {L"<multiclass>2</multiclass><QRcode>" + std::wstring(301, L'Q') + L"</QRcode>" + rest, -1, 1, L"OLD", ""},
      {L"<multiclass>12</multiclass>", -1, 1, L"OLD", ""},
  };
  for (const Case& c : cases) {
    DoXMLClass codec;
    // Starts at 0, which no row expects, so a parse that left the mode unset would be noticed in
    // refused rows too.
    int buyMode = 0;
    LCYBQELN::Person person{};
    LCYBQELN::StatInfoSeq list;
    LCYBCountryEC::Person request{};
    // The marker tells a field that was left alone from one that was overwritten with an empty
    // text.
    request.QRcode = L"OLD";
    std::string message;
    const int r = codec.ParseMultimediaInfo(
        0, buyMode, person, platform::WideToUtf16(L"<M><input>" + c.fields + L"</input></M>"), message, list,
        request);
    EXPECT_EQ(r, c.result) << Ansi(c.fields) << message;
    EXPECT_EQ(buyMode, c.buyMode) << Ansi(c.fields);
    EXPECT_EQ(request.QRcode, c.qr) << Ansi(c.fields);
    // An empty message in the table means that the wording is not compared; the check below still
    // demands some text for every refusal.
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
    if (c.result == -1) {
      EXPECT_FALSE(message.empty());
    }
  }
}

// Covers the refund query in its PB6 form, a print query that lacks fields, and the illegal
// character check of the trade check-in.
TEST(NationQueries, RefundAndPrintQueriesReadTheirFields) {
  DoXMLClass codec;
  std::string message;
  std::wstring his, original, op, feeno;
  // With the first argument 1 only the operator is given encoded here; both trade numbers are
  // plain and come back unchanged. An empty feeno is accepted.
  ASSERT_EQ(codec.ParseRefundInfo(1, platform::WideToUtf16(
                                         L"<R><input><HisTradeNo>H2</HisTradeNo><OriginalHisTradeNo>H1"
                                         L"</OriginalHisTradeNo><Operator>1cU=</Operator><feeno/></input></R>"),
                                  message, his, original, op, feeno),
            0)
      << message;
  EXPECT_EQ(his, L"H2");
  EXPECT_EQ(original, L"H1");
  EXPECT_EQ(op, L"张");  // Base64 of the ANSI text under the PB6 form
  std::string a, b, c, d, e, f;
  // The query is refused because the other fields are missing, yet the trade number has already
  // been stored. Callers must go by the result and not by whether an output is filled.
  EXPECT_EQ(codec.ParseNationPrintQuery(0, platform::WideToUtf16(L"<Q><input><HisTradeNo>H1</HisTradeNo></input></Q>"),
                                        message, a, b, c, d, e, f),
            -1);
  EXPECT_EQ(a, "H1");
  EXPECT_EQ(codec.ParseTradeCheckIn(platform::WideToUtf16(L"<Q>|</Q>"), message, his), -1);
  EXPECT_EQ(message, Ansi(L"传入的串含有非法字符，不能进行后续操作。"));
}

// The built text is searched for fragments instead of being read into a tree, so adjacent elements
// in one search string also fix their order.
TEST(NationResults, CountsSumsAndTheCommitForm) {
  DoXMLClass codec;
  LCYBDSNation::Trade trade{};
  // The two sums depend on feein. The lines with feein 0 have feeout 12.5 and 2, which gives
  // selFeeAll 14.50; the line with count 2.5 has feein 3 and feeout 2, which gives selfPayFirst
  // 2.00. A whole count is written without decimals, 2.5 with two.
  for (double count : {3.0, 2.5, 2.999999}) {
    LCYBDSNation::FeeItem item{};
    item.count = count;
    item.feein = count == 2.5 ? 3 : 0;
    item.feeout = count == 3.0 ? 12.5 : 2;
    trade.feeitems.push_back(item);
  }
  std::u16string out;
  codec.BuildNationDivideResult(out, trade, {}, "V");
  const std::string text = platform::Utf16ToNarrow(out);
  EXPECT_NE(text.find("count=\"3\""), std::string::npos);
  EXPECT_NE(text.find("count=\"2.50\""), std::string::npos);
  EXPECT_NE(text.find("<selFeeAll>14.50</selFeeAll><selfPayFirst>2.00</selfPayFirst>"), std::string::npos) << text;
  // Amounts that nobody set are written as 0.00 and not left out.
  EXPECT_NE(text.find("<medicalservice>0.00</medicalservice><commonservice>0.00</commonservice>"),
            std::string::npos);

  // Of these four states only 2 is reported as FORBID; 0, 1 and 3 are reported as CANCEL.
  for (int state : {0, 1, 2, 3}) {
    codec.BuildCommitStateNationResult(out, state, {}, "V");
    EXPECT_NE(platform::Utf16ToNarrow(out).find(state == 2 ? "FORBID" : "CANCEL"), std::string::npos);
  }
}

// The sample documents of examples/, with their placeholders filled.
std::wstring Example(const char* name) {
  // TUVAK_SOURCE_DIR has to be defined by the build as the source root. A file that cannot be
  // opened gives an empty text here and no error of its own.
  std::ifstream in(std::string(TUVAK_SOURCE_DIR) + "/examples/" + name);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  for (const char* key : {"{histradeno}", "{refund_histradeno}", "{qrcode}", "{tradeno}"}) {
    // Replaces every occurrence of the placeholder. The loop ends because the inserted H0001
    // contains no placeholder itself.
    for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, std::string(key).size(), "H0001");
  }
  // The declaration's encoding is the file's; the text given is already decoded.
  return platform::Utf8ToWide(s);
}

// Keeps the samples and the parsers in step: a rule that starts to refuse a sample fails here, and
// the sample or the rule has to be adapted.
TEST(Examples, TheOffsiteSamplesAreAccepted) {
  DoXMLClass codec;
  std::string message;
  EXPECT_EQ(Parse(Example("nation-divide-info.xml")).result, 0);
  std::wstring a, b, c, d;
  EXPECT_EQ(codec.ParseRefundInfo(0, platform::WideToUtf16(Example("nation-refund-info.xml")), message, a, b, c, d),
            0)
      << message;
  EXPECT_EQ(codec.ParseTradeCheckIn(platform::WideToUtf16(Example("nation-trade-check.xml")), message, a), 0);
  EXPECT_EQ(codec.ParseFinishedNotice(platform::WideToUtf16(Example("finished-notice.xml")), message, a), 0);
  std::string p1, p2, p3, p4, p5, p6;
  EXPECT_EQ(codec.ParseNationPrintQuery(0, platform::WideToUtf16(Example("nation-receipt-query.xml")), message, p1,
                                        p2, p3, p4, p5, p6),
            0)
      << message;
  // Both media go through the same parser, each with fresh request structures so that nothing
  // carries over from the first.
  for (const char* medium : {"multimedia-qr.xml", "multimedia-card.xml"}) {
    int buyMode = 0;
    LCYBQELN::Person person{};
    LCYBQELN::StatInfoSeq list;
    LCYBCountryEC::Person request{};
    EXPECT_EQ(codec.ParseMultimediaInfo(0, buyMode, person, platform::WideToUtf16(Example(medium)), message, list,
                                        request),
              0)
        << medium << message;
  }
}

}  // namespace
