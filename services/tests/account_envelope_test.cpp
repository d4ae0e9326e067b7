/*
 * Pins down the account request map and its text formats, starting from one sample trade that the
 * tests alter where needed. BuildEnvelope is run for the codes 1 to 4, with and without the keys
 * of a stored trade, and its map is compared by exact keys and texts. Amounts, dates and reply
 * reading are also tested on their own, at the edges where rounding or a missing value could
 * change the text. No test contacts a service.
 */
#include "services/account_envelope.h"

#include <gtest/gtest.h>


namespace {

using namespace services::account;

// 1 March 2024, 09:15:02 as an OLE Automation date.
const double kMarch1st = 45352.0 + (9 * 3600 + 15 * 60 + 2) / 86400.0;

// Gives each text field its own value, so that a key filled from the wrong field shows up in a
// comparison.
LCYB::Trade SampleTrade() {
  LCYB::Trade trade = LCYB::Trade();
  trade.tradeno = L"T001";
  trade.psysn = L"PS01";
  trade.trademicode = L"H001";
  trade.certid = L"CERT";
  trade.sign = L"SIGN";
  trade.beforesigninfo = L"BEFORE";
  trade.signver = L"2";
  trade.psamNo = L"PSAM01";
  trade.person.ic_no = L"IC01";
  trade.person.fundtype = 3;
  trade.person.redlist.personcount = 100;
  // Negative on purpose: the envelope is expected to carry 12.50 without the sign, although
  // AmountText itself keeps the sign of an amount such as -3.456.
  trade.personcountpay = -12.5;
  trade.accsubtractsn = L"ACC1";
  trade.accsubtractsn2 = L"ACC2";
  trade.exchangedate = kMarch1st;
  return trade;
}

TEST(AccountEnvelope, CommonKeys) {
  LCYB::StringMap request;
  BuildEnvelope(SampleTrade(), L"1", request);
  const LCYB::StringMap expected = {
      {L"PAYSN", L"T001"},      {L"IC_NO", L"IC01"},           {L"HOSP", L"H001"},
      {L"T_CERTID", L"CERT"},   {L"T_SIGNINFO", L"SIGN"},      {L"T_BEFOR_SIGN_INFO", L"BEFORE"},
      {L"SIGN_VER", L"2"},      {L"DATASOURCE", L"2"},         {L"HISBIZTYPE", L"1"},
      {L"PSAM_ID", L"PSAM01"},  {L"FundType", L"3"},           {L"PER_AMNT", L"12.50"},
      {L"ORI_BALANCE", L"100.00"}, {L"EXCHANGEDATE", L"20240301091502"}, {L"ACCSUBTRACTSN", L"ACC1"},
  };
  // Compares whole maps, so a surplus key fails the test just as a missing or wrong one does.
  EXPECT_EQ(request, expected);
}

TEST(AccountEnvelope, KeysByCode) {
  struct Case {
    const wchar_t* code;
    const wchar_t* accSubtractSn;
    const wchar_t* oriAccSubtractSn;  // nullptr: absent
    const wchar_t* oriExchangeDate;
    const wchar_t* oriPsysn;
  };
  // Codes 2 and 4 send the second number as ACCSUBTRACTSN and move the first to ORI_ACCSUBTRACTSN
  // together with the date. Code 3 keeps the first and adds ORI_PSYSN.
  const Case cases[] = {
      {L"1", L"ACC1", nullptr, nullptr, nullptr},
      {L"2", L"ACC2", L"ACC1", L"20240301091502", nullptr},
      {L"4", L"ACC2", L"ACC1", L"20240301091502", nullptr},
      {L"3", L"ACC1", nullptr, nullptr, L"PS01"},
  };
  // Returns a pointer into the map's own text, valid while the map lives and the entry is
  // unchanged; nullptr stands for an absent key.
  auto value = [](const LCYB::StringMap& map, const wchar_t* key) -> const wchar_t* {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.c_str();
  };
  // Two null pointers match by a == b; the null checks keep std::wstring from being built from
  // nullptr.
  auto same = [](const wchar_t* a, const wchar_t* b) { return a == b || (a && b && std::wstring(a) == b); };
  for (const Case& c : cases) {
    // A new map for each code, since BuildEnvelope leaves earlier entries in place and keys of the
    // previous case would hide an absence.
    LCYB::StringMap request;
    BuildEnvelope(SampleTrade(), c.code, request);
    EXPECT_TRUE(same(value(request, L"ACCSUBTRACTSN"), c.accSubtractSn)) << c.code;
    EXPECT_TRUE(same(value(request, L"ORI_ACCSUBTRACTSN"), c.oriAccSubtractSn)) << c.code;
    EXPECT_TRUE(same(value(request, L"ORI_EXCHANEGDATE"), c.oriExchangeDate)) << c.code;
    EXPECT_TRUE(same(value(request, L"ORI_PSYSN"), c.oriPsysn)) << c.code;
  }
}

TEST(AccountEnvelope, CodeThreeTakesTheStoredTradesKeys) {
  LCYB::Trade stored = SampleTrade();
  stored.accsubtractsn = L"STORED";
  stored.exchangedate = 45353.5;  // 2 March 2024, 12:00:00
  LCYB::StringMap request;
  // The stored trade's keys go in first. The test then requires that BuildEnvelope with code 3
  // leaves them alone, while ACCSUBTRACTSN still comes from the current trade.
  PutStoredTradeKeys(stored, request);
  BuildEnvelope(SampleTrade(), L"3", request);
  EXPECT_EQ(request.at(L"ORI_ACCSUBTRACTSN"), L"STORED");
  EXPECT_EQ(request.at(L"ORI_EXCHANEGDATE"), L"20240302120000");
  EXPECT_EQ(request.at(L"ACCSUBTRACTSN"), L"ACC1");
}

TEST(AccountEnvelope, EarlierEntriesStayUnlessReplaced) {
  // PASSWORD is a key that the envelope does not set, PAYSN one that it does.
  LCYB::StringMap request = {{L"PASSWORD", L"x"}, {L"PAYSN", L"old"}};
  BuildEnvelope(SampleTrade(), L"1", request);
  EXPECT_EQ(request.at(L"PASSWORD"), L"x");
  EXPECT_EQ(request.at(L"PAYSN"), L"T001");
}

TEST(AccountEnvelope, AmountTexts) {
  // Both -0.004 and -0.0 must give 0.00, as plain formatting with two decimals would leave a minus
  // sign before the zero.
  const std::pair<double, const wchar_t*> cases[] = {
      {12.5, L"12.50"}, {0.004, L"0.00"}, {-0.004, L"0.00"}, {-0.0, L"0.00"},
      {-3.456, L"-3.46"}, {1234567.891, L"1234567.89"}, {0, L"0.00"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(AmountText(value), text) << value;
  LCYB::Trade trade = SampleTrade();
  trade.personcountpay = -0.004;
  LCYB::StringMap request;
  BuildEnvelope(trade, L"1", request);
  EXPECT_EQ(request.at(L"PER_AMNT"), L"0.00");
}

TEST(AccountEnvelope, ExchangeDates) {
  // 0.99999999 of a day is 86399.999 seconds, which rounds to 86400 and so to 2 March; 0.4 seconds
  // rounds to 0 and stays on 1 March.
  const std::pair<double, const wchar_t*> cases[] = {
      {kMarch1st, L"20240301091502"},
      {0.0, L"18991230000000"},
      {-1.25, L"18991229060000"},         // before the epoch the time still counts forward
      {45352.99999999, L"20240302000000"},  // rounds to the next midnight
      {45352 + 0.4 / 86400, L"20240301000000"},  // rounds down
  };
  for (const auto& [date, text] : cases) EXPECT_EQ(ExchangeDateText(date), text) << date;
  // 1e9 days lies beyond year 9999, so no date can be given and each of the six parts reads -1.
  EXPECT_EQ(ExchangeDateText(1e9), L"-1-1-1-1-1-1");
}

TEST(AccountEnvelope, Replies) {
  LCYB::StringMap reply = {{L"DEDUCTION_FLAG", L"1"}, {L"BANLANCE", L"87.50"}};
  // Success needs both a result of 0 and DEDUCTION_FLAG "1"; the checks below break one condition
  // at a time.
  EXPECT_TRUE(OperationDone(0, reply));
  EXPECT_FALSE(OperationDone(1, reply));
  EXPECT_EQ(ReplyText(reply, kBalance), L"87.50");
  // The reply has no such entry, and reading it gives an empty text instead of an exception.
  EXPECT_EQ(ReplyText(reply, kIsCorrect), L"");
  reply[L"DEDUCTION_FLAG"] = L"0";
  EXPECT_FALSE(OperationDone(0, reply));
}

}  // namespace
