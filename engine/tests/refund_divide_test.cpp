/*
 * Exercises the two ways of dividing a refund: RefundmentDivide_Drugstore, which reads the card's
 * outpatient record, and RefundmentDivideQeln, which works without the card. A test first reads a
 * person, then stores the finished sale with the service of its route, and then asks for the
 * refund by the sale's trade number. What the engine did is read back from its result fields, from
 * the fake devices and from the calls the test server recorded. The parameterised tests and the
 * failure table run both routes through the same expectations.
 */
#include "support/text_convert.h"
#include "support/base64.h"
#include "platform/codepage.h"
#include "engine/tests/engine_fixture.h"

namespace {

using standins::Rule;

// Characters 11 and 12 name the trade's year.
const std::wstring kTradeNo = L"MZ00000000" L"07" L"0000000001";
// The refusal texts are compared whole with the engine's resultMessage, so their wording has to
// match the engine's character for character.
constexpr wchar_t kReadPersonFirst[] = L"请先调用，GetPersonInfo_DrugStore方法！";
constexpr wchar_t kTradeNoLength[] = L"交易流水号长度应为22位，不能进行该项操作。";
constexpr wchar_t kOperatorTooLong[] = L"操作员姓名长度不能超过10个汉字，不能进行该项操作。";
constexpr wchar_t kBadTradeDate[] = L"费用分解,由系统产生的交易时间无法识别，该交易已撤销，请重新进行费用分解！";

enum class Route { MZDivide, Qeln };

// GoogleTest finds this overload by the argument's namespace and uses it to name the route in
// failure output.
void PrintTo(Route route, std::ostream* os) { *os << (route == Route::MZDivide ? "MZDivide" : "Qeln"); }

// Encodes the narrow form of the text, not its wide characters, because the engine is expected to
// decode to narrow bytes first.
std::string Base64Of(const std::wstring& text) { return Base64Encode(WStringToString(text)); }
// Widens byte by byte, which is right for ASCII such as Base64 text but not for Chinese
// characters.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class RefundDivide : public EngineTest {
 protected:
  // The finished sale as the outpatient service keeps it.
  void KeepMzSale(TradeBase& e) {
    LCYB::Trade sale = LCYB::Trade();
    sale.tradeno = kTradeNo;
    sale.number2 = 3;  // finished
    sale.personcountpay = 12;
    Keep(e, sale);
  }

  // The finished sale as the QELN service keeps it.
  void KeepQelnSale(TradeBase& e, const std::wstring& tradeDate) {
    LCYBQELN::Trade sale = LCYBQELN::Trade();
    sale.tradeno = kTradeNo;
    sale.tradedate = tradeDate;
    sale.feeall = 30;
    LCYBQELN::Trade echo;
    LCYBQELN::StatInfoSeq list;
    // The sale is stored by dividing it directly through the client, past the engine, so the
    // engine's own state stays untouched. A failed ASSERT leaves this helper but not the calling
    // test.
    ASSERT_EQ(e.qelnClient->DrugDivide(sale, echo, list), 0);
    // Forgets the set-up call, so that later counts and lookups see just what the refund sends.
    server_->recorder().Clear();
  }

  void Run(Route route, TradeBase& e, const std::wstring& tradeNo, const std::wstring& name) {
    if (route == Route::MZDivide)
      e.RefundmentDivide_Drugstore(tradeNo, name);
    else
      e.RefundmentDivideQeln(tradeNo, name);
  }

  // Looks at the first call of the operation. A call without the argument gives an empty text and
  // a missing call gives "<no call>", so the two cases stay distinguishable in a failure.
  std::string Noted(const char* operation, const char* argument) {
    for (const auto& r : server_->recorder().Records())
      if (r.operation == operation) return r.arguments.count(argument) ? r.arguments.at(argument) : "";
    return "<no call>";
  }
};

TEST_F(RefundDivide, MzRouteSendsTheCardsRecordOfTheTradesYear) {
  TradeBase& e = PersonRead(2);
  KeepMzSale(e);
  // Both values must come back as the state before the refund: settleCount 5 as tradecount and
  // insuranceCost 123.5 as feein.
  Fake().mzInfo.settleCount = 5;
  Fake().mzInfo.insuranceCost = 123.5;
  e.RefundmentDivide_Drugstore(kTradeNo, L"王五");
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  // The year comes from the sale's number, where "07" gives 2007, and not from today's date. The
  // card is asked for that year once.
  EXPECT_EQ(Fake().mzInfoYears, std::vector<int>{2007});
  EXPECT_EQ(e.divided, 1);
  EXPECT_EQ(e.divisionRoute, TradeBase::DivisionRoute::MZDivide);
  // The refund is a trade of its own, of the same year, naming the sale.
  EXPECT_EQ(e.currentTradeNo, e.divideResult.tradeno);
  EXPECT_EQ(e.divideResult.tradeno.size(), 22u);
  EXPECT_NE(e.divideResult.tradeno, kTradeNo);
  EXPECT_EQ(TradeBase::TradeNumberYear(e.divideResult.tradeno), 2007);
  EXPECT_EQ(e.divideResult.psysn, kTradeNo);
  // The sale paid 12 from the account, and the refund carries the same amount negated.
  EXPECT_DOUBLE_EQ(e.divideResult.personcountpay, -12);
  EXPECT_EQ(e.divideResult.buymode, L"2");
  EXPECT_GT(e.divideTime, 40000);
  // What the answer document is built from.
  EXPECT_EQ(e.divideResult.treatmentBefore.year, 2007);
  EXPECT_EQ(e.divideResult.treatmentBefore.tradecount, 5);
  EXPECT_DOUBLE_EQ(e.divideResult.treatmentBefore.feein, 123.5);
  EXPECT_EQ(e.divideResult.person.ic_no, L"IC000001");
  EXPECT_EQ(e.divideResult._cpp_operator, L"王五");
  EXPECT_EQ(Calls("RefundmentDivide"), 1);
  for (const auto& r : server_->recorder().Records()) {
    if (r.operation == "RefundmentDivide") {
      EXPECT_EQ(r.context.at("SignVersion"), "2");
    }
  }
}

TEST_F(RefundDivide, QelnRouteRunsWithoutTheCard) {
  TradeBase& e = PersonRead(2);
  KeepQelnSale(e, L"2024-05-06 10:11:12");
  // PersonRead has already read the card, so the count is compared with this starting value
  // instead of zero.
  const int reads = Fake().personReads;
  e.RefundmentDivideQeln(kTradeNo, L"王五");
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_TRUE(Fake().mzInfoYears.empty());
  EXPECT_EQ(Fake().personReads, reads);
  EXPECT_EQ(e.divided, 1);
  EXPECT_EQ(e.divisionRoute, TradeBase::DivisionRoute::Qeln);
  // Here the current trade keeps the sale's number, unlike the other route, where the refund gets
  // a number of its own.
  EXPECT_EQ(e.currentTradeNo, kTradeNo);
  EXPECT_EQ(e.qelnResult.tradeno, kTradeNo);
  EXPECT_DOUBLE_EQ(e.qelnResult.feeall, 30);
  EXPECT_EQ(e.qelnResult.person.card_no, e.qelnPersonResult.card_no);
  EXPECT_GT(e.divideTime, 45000);
  EXPECT_EQ(Noted("RefundmentDivide", "operator"), platform::WideToUtf8(L"王五"));
}

// The date is found unreadable after the service has accepted the refund, so the engine must take
// it back with CancelTrade. Otherwise the service would hold a refund that the engine reports as
// failed.
TEST_F(RefundDivide, QelnTradeDateThatDoesNotParseCancelsTheRefund) {
  TradeBase& e = PersonRead(2);
  KeepQelnSale(e, L"not a date");
  e.RefundmentDivideQeln(kTradeNo, L"王五");
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, WStringToString(kBadTradeDate));
  EXPECT_EQ(e.divided, 0);
  EXPECT_EQ(Noted("CancelTrade", "tradeno"), WStringToString(kTradeNo));
}

TEST_F(RefundDivide, TradeYearFromTheTradeNumber) {
  // Leading digits count and reading stops at the first other character: "7A" gives 7 and so 2007,
  // while "A7" and blanks give 0 and so 2000.
  const struct {
    const wchar_t* digits;
    int year;
  } cases[] = {{L"07", 2007}, {L"24", 2024}, {L"7A", 2007}, {L"A7", 2000}, {L"  ", 2000}};
  for (const auto& c : cases)
    EXPECT_EQ(TradeBase::TradeNumberYear(L"MZ00000000" + std::wstring(c.digits) + L"0000000001"), c.year)
        << WStringToString(c.digits);
}

// Refusals before any card or service access, on both routes.
struct InputCase {
  const char* name;
  bool personRead;
  std::wstring tradeNo;
  // With 1 the operator's name arrives as Base64 and is decoded before its length is checked.
  int pb6;
  std::wstring operatorName;
  std::string message;  // empty: accepted
  // What the service result should hold as operator; looked at for accepted cases alone.
  std::wstring sentName;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class RefundInput : public RefundDivide, public ::testing::WithParamInterface<std::tuple<Route, InputCase>> {};

TEST_P(RefundInput, RefusedOrSent) {
  const auto& [route, c] = GetParam();
  TradeBase& e = PersonRead(2);
  // The sale is stored with both services, so a refusal cannot be put down to a missing trade on
  // either route.
  KeepQelnSale(e, L"2024-05-06 10:11:12");
  KeepMzSale(e);
  // Overrides what PersonRead left, which is how the case without a person is produced.
  e.personRead = c.personRead ? 1 : 0;
  e.pb6Mode = c.pb6;
  e.divided = 0;
  Run(route, e, c.tradeNo, c.operatorName);
  if (!c.message.empty()) {
    EXPECT_EQ(e.resultState, 1);
    EXPECT_EQ(e.resultMessage, c.message);
    EXPECT_EQ(e.divided, 0);
    EXPECT_TRUE(Fake().mzInfoYears.empty());
    EXPECT_EQ(Calls("RefundmentDivide"), 0);
    return;
  }
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  // Each route keeps its answer in its own result object.
  const std::wstring sent = route == Route::MZDivide ? e.divideResult._cpp_operator : e.qelnResult._cpp_operator;
  EXPECT_EQ(sent, c.sentName);
}

// The limit is ten characters, not bytes. In the pb6 cases it applies to the decoded name: the
// Base64 text of kTen is well over ten characters long and is still accepted.
const std::wstring kTen = L"一二三四五六七八九十";
const std::wstring kEleven = kTen + L"壹";

// Two routes times eight cases give sixteen tests. The trade number must have exactly 22
// characters: dropping the first gives 21 and appending one gives 23, and both are refused.
INSTANTIATE_TEST_SUITE_P(
    BothRoutes, RefundInput,
    ::testing::Combine(
        ::testing::Values(Route::MZDivide, Route::Qeln),
        ::testing::Values(
            InputCase{"ten_characters", true, kTradeNo, 0, kTen, "", kTen},
            InputCase{"eleven_characters", true, kTradeNo, 0, kEleven, WStringToString(kOperatorTooLong), L""},
            InputCase{"pb6_ten_decoded", true, kTradeNo, 1, Wide(Base64Of(kTen)), "", kTen},
            InputCase{"pb6_eleven_decoded", true, kTradeNo, 1, Wide(Base64Of(kEleven)),
                      WStringToString(kOperatorTooLong), L""},
            // Far beyond any buffer a decoder might use.
            InputCase{"pb6_long_after_decoding", true, kTradeNo, 1, Wide(Base64Encode(std::string(6000, 'A'))),
                      WStringToString(kOperatorTooLong), L""},
            InputCase{"trade_number_21", true, kTradeNo.substr(1), 0, kTen, WStringToString(kTradeNoLength), L""},
            InputCase{"trade_number_23", true, kTradeNo + L"1", 0, kTen, WStringToString(kTradeNoLength), L""},
            InputCase{"no_person_read", false, kTradeNo, 0, kTen, WStringToString(kReadPersonFirst), L""})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == Route::MZDivide ? "Mz_" : "Qeln_") + std::get<1>(info.param).name;
    });

// No sale is stored, since the card read fails before the refund reaches the service. State 3
// marks a device failure, as opposed to 4 for a failed service call.
TEST_F(RefundDivide, MzCardReadFailureIsACardState) {
  TradeBase& e = PersonRead(2);
  Fake().mzInfoResult = -5;
  e.RefundmentDivide_Drugstore(kTradeNo, L"王五");
  EXPECT_EQ(e.resultState, 3);
  EXPECT_EQ(e.resultMessage, WStringToString(L"门诊信息读取失败"));
  EXPECT_EQ(Calls("RefundmentDivide"), 0);
}

// A failed service call leaves the division waiting before it as it was.
TEST_F(RefundDivide, ServiceFailureLeavesTheDivisionAsItWas) {
  const struct {
    Route route;
    const char* selector;
    Rule rule;
  } cases[] = {{Route::MZDivide, "MZDivide.GetServerDateTime", Rule::Drop()},
               {Route::MZDivide, "MZDivide.RefundmentDivide", Rule::Refuse(1)},
               {Route::Qeln, "QELNDivide.RefundmentDivide", Rule::Refuse(1)}};
  // One engine serves the three cases, so the rules are cleared and the watched fields set again
  // on each pass.
  TradeBase& e = PersonRead(2);
  for (const auto& c : cases) {
    server_->scenario().Clear();
    server_->scenario().Set(c.selector, c.rule);
    // Marker values: whatever the failed refund overwrites would no longer match below.
    e.divided = 1;
    e.currentTradeNo = L"EARLIER";
    e.resultMessage = "before";
    Run(c.route, e, kTradeNo, L"王五");
    EXPECT_EQ(e.resultState, 4) << c.selector;
    EXPECT_EQ(e.divided, 1) << c.selector;
    EXPECT_EQ(e.currentTradeNo, L"EARLIER") << c.selector;
    EXPECT_EQ(e.resultMessage, "before") << c.selector;
    // The error goes to the message list of the route in use, while resultMessage stays as it was.
    const bool listed = c.route == Route::MZDivide ? !e.messages.empty() : !e.qelnMessages.empty();
    EXPECT_TRUE(listed) << c.selector;
  }
}

}  // namespace
