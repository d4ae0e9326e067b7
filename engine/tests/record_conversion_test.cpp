/*
 * Checks the conversions that turn trades, persons and message lists of one service's types into
 * another's, into key/value maps, or into the card's trade record and its signed text. SampleTrade
 * supplies one trade whose fields differ from each other, so a value taken from the wrong field
 * shows up in the result. A test adjusts its own copy, runs a conversion and compares the outcome
 * by key, field or position. Keys and Split break a map or a signed text into lists that can be
 * compared.
 */
#include "engine/record_conversion.h"

#include <gtest/gtest.h>

#include "support/ole_date.h"

namespace {

template <class Seq>
void Add(Seq& list, short level, int code, const wchar_t* text) {
  // The message types store their code in different widths. The cast below goes to the width of
  // the list in use, so a value too large for it is already cut here.
  typename Seq::value_type m;
  m.level = level;
  m.code = static_cast<decltype(m.code)>(code);
  m.text = text;
  list.push_back(m);
}

// 70000 does not fit a short; 70000 - 65536 = 4464 is what remains. Level 3 has no counterpart, so
// its entry vanishes and four entries become three in their old order. The entry already in the
// destination has to go too, since appending would give four.
TEST(CopyStatInfos, QelnToLcybNarrowsCodesAndDropsUnknownLevels) {
  LCYBQELN::StatInfoSeq source;
  Add(source, 2, 70000, L"错误");
  Add(source, 0, 5, L"信息");
  Add(source, 3, 1, L"未知级别");
  Add(source, 1, -2, L"警告");
  LCYB::StatInfoSeq destination;
  Add(destination, 2, 1, L"旧的");
  CopyStatInfos(destination, source);
  ASSERT_EQ(destination.size(), 3u);
  EXPECT_EQ(destination[0].code, 4464);
  EXPECT_EQ(destination[0].level, 2);
  EXPECT_EQ(destination[0].text, L"错误");
  EXPECT_EQ(destination[1].level, 0);
  EXPECT_EQ(destination[2].level, 1);
  EXPECT_EQ(destination[2].code, -2);
}

// Level 0 becomes 1 in a QELN list, while the other direction above keeps 0. A short of -3 stays
// -3 when widened. Of 0x18000 the low 16 bits survive: 0x8000, which is -32768 as a signed short.
// The second copy replaces the first, hence size 1 again.
TEST(CopyStatInfos, InformationBecomesWarningInQelnListAndCodesSignExtend) {
  LCYB::StatInfoSeq source;
  Add(source, 0, static_cast<short>(-3), L"信息");
  LCYBQELN::StatInfoSeq destination;
  CopyStatInfos(destination, source);
  ASSERT_EQ(destination.size(), 1u);
  EXPECT_EQ(destination[0].level, 1);
  EXPECT_EQ(destination[0].code, -3);

  LCYBCountryEC::StatInfoSeq country;
  Add(country, 2, 0x18000, L"x");
  CopyStatInfos(destination, country);
  ASSERT_EQ(destination.size(), 1u);
  EXPECT_EQ(destination[0].code, static_cast<short>(0x8000));
}

// An empty source must still clear the destination, or messages of an earlier call would pass for
// those of this one.
TEST(CopyStatInfos, EmptySourceEmptiesDestination) {
  LCYB::StatInfoSeq destination;
  Add(destination, 2, 1, L"旧的");
  CopyStatInfos(destination, LCYBCountryEC::StatInfoSeq());
  EXPECT_TRUE(destination.empty());
}

LCYB::Trade SampleTrade() {
  LCYB::Trade t = LCYB::Trade();
  t.tradeno = L"1234567890123456789012";
  t.psysn = L"PS1";
  t.trademicode = L"H01";
  t.feeno = L"F9";
  t.curetype = 11;
  t.certid = L"C";
  t.sign = L"S";
  t.beforesigninfo = L"B";
  t.signver = L"2";
  t.psamNo = L"P";
  t.person.ic_no = L"IC7";
  t.person.fundtype = 31;
  // The map shows this amount without its sign: PER_AMNT is expected as 12.50.
  t.personcountpay = -12.5;
  // Rounded to two decimals this is zero, and it has to print as 0.00 rather than -0.00.
  t.person.redlist.personcount = -0.001;
  // Two different numbers reveal which one a business type picks: type 1 and the password check
  // send A48, types 2 and 4 send A49 and pass A48 on as ORI_ACCSUBTRACTSN.
  t.accsubtractsn = L"A48";
  t.accsubtractsn2 = L"A49";
  t.exchangedate = 0;
  return t;
}

// Keys come in the map's own iteration order, so an expected list must be written in that order.
std::vector<std::wstring> Keys(const LCYB::StringMap& m) {
  std::vector<std::wstring> keys;
  for (const auto& kv : m) keys.push_back(kv.first);
  return keys;
}

TEST(BuildAccountDealMap, PasswordCheckSetsExactlyFiveKeys) {
  LCYB::StringMap m;
  BuildAccountDealMap(SampleTrade(), L"PRO_ACC_CHECKPASSWORD", m);
  EXPECT_EQ(Keys(m), (std::vector<std::wstring>{L"ACCSUBTRACTSN", L"FundType", L"HOSP", L"IC_NO", L"PAYSN"}));
  EXPECT_EQ(m[L"FundType"], L"31");
  EXPECT_EQ(m[L"ACCSUBTRACTSN"], L"A48");
  EXPECT_EQ(m[L"HOSP"], L"H01");
}

TEST(BuildAccountDealMap, KeysByBusinessType) {
  LCYB::StringMap two, four, one, three;
  BuildAccountDealMap(SampleTrade(), L"2", two);
  BuildAccountDealMap(SampleTrade(), L"4", four);
  BuildAccountDealMap(SampleTrade(), L"1", one);
  BuildAccountDealMap(SampleTrade(), L"3", three);
  // Compared before the lookups below, because operator[] inserts an empty entry for a missing key
  // and would change the map.
  EXPECT_EQ(two, four);
  EXPECT_EQ(two[L"ACCSUBTRACTSN"], L"A49");
  EXPECT_EQ(two[L"ORI_ACCSUBTRACTSN"], L"A48");
  EXPECT_EQ(two[L"ORI_EXCHANEGDATE"], two[L"EXCHANGEDATE"]);
  // Of the "ORI_" keys a deduction carries only the balance.
  for (const auto& key : Keys(one))
    if (key != L"ORI_BALANCE") { EXPECT_NE(key.rfind(L"ORI_", 0), 0u) << key; }
  EXPECT_EQ(one[L"ACCSUBTRACTSN"], L"A48");
  EXPECT_EQ(one[L"PER_AMNT"], L"12.50");
  EXPECT_EQ(one[L"ORI_BALANCE"], L"0.00");
  EXPECT_EQ(one[L"DATASOURCE"], L"2");
  EXPECT_EQ(three[L"ORI_PSYSN"], L"PS1");
}

// The builder adds to the map it is given and does not clear it, so a caller may put the password
// in first.
TEST(BuildAccountDealMap, EarlierKeysStay) {
  LCYB::StringMap m{{L"PASSWORD", L"X"}};
  BuildAccountDealMap(SampleTrade(), L"PRO_ACC_CHECKPASSWORD", m);
  EXPECT_EQ(m[L"PASSWORD"], L"X");
}

// Empty fields are kept: "a||b" gives three parts and an empty text gives one. Eighteen fields
// therefore mean seventeen bars.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // The last field has no bar after it and would be lost without this push.
  parts.push_back(part);
  return parts;
}

TEST(BuildCardTradeRecord, SignedTextHasEighteenFields) {
  LCYB::Trade t = SampleTrade();
  DateParts parts;
  parts.year = 2024;
  parts.month = 3;
  parts.day = 1;
  parts.hour = 9;
  parts.minute = 5;
  parts.second = 7;
  ASSERT_TRUE(PartsToDate(parts, t.tradedate));
  t.feeall = 100;
  t.feein = 90;
  t.bigpay = 1;
  t.bigselfpay = 2;
  t.bcpay = 3;
  t.jcbz = 4;
  t.feeout = 10;
  t.selfpay2 = 5;
  t.cash = 6;
  // Three decimals show the rounding in the signed text: 7.456 becomes 7.46, and 3.456 below
  // becomes 3.46.
  t.personcountpay = 7.456;
  t.servantpay = 3.456;
  t.selffee = 8;
  t.medicatalog = LCYB::MediCatalog();
  t.medicatalog.medicine = 11;
  t.medicatalog.other = 19;
  t.medicatalog.diagnosis = 20;
  chip::CardPersonInfo card;
  card.ic_no = "IC7";
  card.fundtype = 31;
  chip::MzTradeRecord record;
  std::string text = BuildCardTradeRecord(record, t, card, "PSAM01");
  std::vector<std::string> fields = Split(text);
  ASSERT_EQ(fields.size(), 18u) << text;
  EXPECT_EQ(fields[0], "1234567890123456789012");
  EXPECT_EQ(fields[1], "IC7");
  EXPECT_EQ(fields[2], "F9");
  EXPECT_EQ(fields[3], "11");
  EXPECT_EQ(fields[4], "20240301090507");
  EXPECT_EQ(fields[5], "100.00");
  EXPECT_EQ(fields[9], "3.00");   // member 18
  EXPECT_EQ(fields[13], "6.00");  // cash
  EXPECT_EQ(fields[14], "7.46");  // personal account
  EXPECT_EQ(fields[15], "PSAM01");
  EXPECT_EQ(fields[16], "3.46");
  EXPECT_EQ(fields[17], "31");
  EXPECT_EQ(record.tradeSerial, "1234567890123456789012");
  EXPECT_EQ(record.treatmentKind, 11);
  EXPECT_DOUBLE_EQ(record.amounts[0], 100);
  EXPECT_DOUBLE_EQ(record.amounts[8], 8);    // member 29
  // Catalogue n sits at index 8 + n: 8 + 1 = 9 for the first, 8 + 19 = 27 for the last one
  // carried.
  EXPECT_DOUBLE_EQ(record.amounts[9], 11);   // catalogue 1
  EXPECT_DOUBLE_EQ(record.amounts[27], 19);  // catalogue 19; 20 and 21 not carried
}

TEST(FillDivideRequestPerson, TakesTheCardAndTheRedList) {
  chip::CardPersonInfo card;
  card.card_no = "C1";
  card.ic_no = "IC";
  card.id_no = "ID4";
  card.medical_id_no = "ID6";
  card.fundtype = 32;
  card.personzyhoscode = "ZY";
  LCYB::RedListInfo red = LCYB::RedListInfo();
  red.text3 = L"R10";
  chip::CardMzInfo mz;
  mz.year = 2024;
  mz.chronicCount = 3;
  LCYB::Trade request = LCYB::Trade();
  // Set beforehand to prove that the fill resets it.
  request.person.flag1 = true;
  FillDivideRequestPerson(request, card, red, 5, mz, "1.000", 0);
  EXPECT_FALSE(request.person.flag1);
  EXPECT_EQ(request.person.id_no, L"ID4");
  EXPECT_EQ(request.person.ic_no, L"IC");
  EXPECT_EQ(request.person.text3, L"ZY");
  EXPECT_EQ(request.person.text1, L"R10");
  EXPECT_EQ(request.person.redlist.number1, 5);
  EXPECT_EQ(request.treatmentBefore.year, 2024);
  EXPECT_EQ(request.treatmentBefore.chroniccount, 3);
  EXPECT_EQ(request.version, L"1.000");

  // A refund takes its id_no from the card's medical_id_no, whereas the division above takes it
  // from id_no. It also leaves text1 as the caller had it.
  LCYB::Person refund = LCYB::Person();
  refund.text1 = L"keep";
  FillRefundPerson(refund, card, red, 0);
  EXPECT_EQ(refund.id_no, L"ID6");
  EXPECT_EQ(refund.text1, L"keep");
}

TEST(FillFromCountry, QrPersonOnBothRoutes) {
  LCYBCountryEC::Person c = LCYBCountryEC::Person();
  c.personname = L"张三";
  c.Id_No = L"110";
  c.Id_Type = L"01";
  c.text11 = L"t11";
  c.text15 = L"AREA";
  c.text23 = L"t23";
  LCYBQELN::Person q = LCYBQELN::Person();
  // A person identified by QR code has no card number, so a leftover from an earlier read must be
  // blanked.
  q.ic_no = L"old";
  FillQelnPersonFromCountry(q, c);
  EXPECT_EQ(q.text1, L"2");
  EXPECT_EQ(q.ic_no, L"");
  EXPECT_EQ(q.personname, L"张三");
  EXPECT_EQ(q.id_type, L"01");
  EXPECT_EQ(q.id_no, L"110");
  EXPECT_EQ(q.text2, L"t11");
  EXPECT_EQ(q.text6, L"t23");
  LCYBDSNation::Person n = LCYBDSNation::Person();
  FillNationPersonFromCountry(n, c);
  EXPECT_EQ(n.text19, L"2");
  EXPECT_EQ(n.areainfo.AreaCode, L"AREA");
  EXPECT_EQ(n.areainfo.text1, L"110");
}

}  // namespace

// A refund comes with its amounts negative; the card holds none below zero.
TEST(CardRecords, RefundAmountsReachTheCardWithoutSign) {
  LCYB::Trade t = SampleTrade();
  t.feeall = -24.69;
  t.personcountpay = -24.69;
  t.medicatalog = LCYB::MediCatalog();
  t.medicatalog.medicine = -24.69;
  t.treatmentAfter.year = 2000;
  t.treatmentAfter.tradecount = 1;
  t.treatmentAfter.feein = -24.69;
  t.treatmentAfter.bigpay = 3;
  chip::CardPersonInfo card;
  chip::MzTradeRecord record;
  const std::string text = BuildCardTradeRecord(record, t, card, "PSAM01");
  EXPECT_DOUBLE_EQ(record.amounts[0], 24.69);
  EXPECT_DOUBLE_EQ(record.amounts[9], 24.69);
  // The signed text carries the trade as the service sent it.
  EXPECT_EQ(Split(text)[5], "-24.69");

  // The running totals treat a negative amount differently from the trade record: feein of -24.69
  // becomes 0, not 24.69, while the positive bigpay of 3 passes unchanged.
  chip::CardMzInfo held;
  CopyTreatmentAfterTrade(held, t);
  EXPECT_EQ(held.settleCount, 1);
  EXPECT_DOUBLE_EQ(held.insuranceCost, 0);
  EXPECT_DOUBLE_EQ(held.largePayment, 3);
}
