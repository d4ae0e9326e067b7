#include <optional>

#include "support/text_convert.h"
#include "engine/tests/engine_fixture.h"
#include "platform/codepage.h"

namespace {

using standins::Rule;

const std::wstring kTradeNo = L"MZ00000000" L"24" L"0000000001";
// A full sentence that follows texts already ending in a stop or exclamation mark. kCardPending
// starts with a comma instead, because it continues a short failure such as 读卡失败.
constexpr wchar_t kPending[] = L"该交易挂起，请手动调用交易查询及回退接口。";
constexpr wchar_t kCardPending[] = L"，该交易挂起，稍后请调用交易查询及回退接口。";
constexpr wchar_t kVoided[] = L"该交易作废，请重做此交易。";
constexpr wchar_t kWrongHolder[] = L"此交易不是该持卡病人发生的费用！";
constexpr wchar_t kNotLastTrade[] = L"本次交易不是该持卡人最后一笔交易！";
constexpr wchar_t kAccountPending[] = L"个人账户暂时无法回退，该交易挂起，稍后请手动调用交易查询及回退接口。";
constexpr wchar_t kCheckConnection[] = L"请操作员确认与中心端的连接以及数据库链接是否正常，查实后可重新提交交易。";
const std::wstring kCancelScript = L"standin.cancelFlag";

// Year and bigpay are the same for every treatment made here, so the outcome test can expect 2024
// and 1.5 whichever record was written.
LCYB::Treatment TreatmentOf(int count, double amount) {
  LCYB::Treatment t = LCYB::Treatment();
  t.year = 2024;
  t.tradecount = count;
  t.feein = amount;
  t.bigpay = 1.5;
  return t;
}

// The two treatments differ in both count and amount, so a written record shows clearly whether
// the card was put back (3, 100.0) or brought forward (4, 150.0).
const LCYB::Treatment kBefore = TreatmentOf(3, 100.0);
const LCYB::Treatment kAfter = TreatmentOf(4, 150.0);

// A prescription purchase settled with 20 from the personal account.
LCYB::Trade SettledTrade() {
  LCYB::Trade t = LCYB::Trade();
  t.tradeno = kTradeNo;
  t.trademicode = L"H001";
  t.person.ic_no = L"IC000001";
  // The balance before the trade. With the 20 paid below, a cancellation brings it to 100, while a
  // reply without a usable balance leaves 80 to be sent.
  t.person.redlist.personcount = 80;
  t.personcountpay = 20;
  t.cash = 5;
  t.treatmentBefore = kBefore;
  t.treatmentAfter = kAfter;
  // The trade's state. 2 is the settled one, whose treatment may be on the card; the table cases
  // overwrite it with their own status.
  t.number2 = 2;
  t.buymode = L"2";
  return t;
}

// SlightlyAfter and JustOffAfter lie on either side of the tolerance for comparing amounts: a
// difference of 0.000009 still counts as the same trade, 0.00002 does not.
enum class CardHolds { Before, After, Neither, SlightlyAfter, JustOffAfter };
enum class Written { Nothing, Before, After };

// The defaults describe a settled sale in buy mode 2 with an account part and a readable card of
// the right holder that holds the trade. A case sets only what differs, but it has to state its
// calls, since an empty list means that no service call is expected.
struct RollbackCase {
  const char* name;
  // The trade.
  int status = 2;
  bool refund = false;
  int buyMode = 2;
  // When false, the outcome test also sets the trade's personcountpay to 0, so that the argument
  // and the trade agree.
  bool accountUsed = true;
  // The card.
  bool checkCard = true;
  CardHolds card = CardHolds::After;
  const char* cardIcNo = "IC000001";
  int personReadResult = 0;
  int treatmentReadResult = 0;
  int writeResult = 0;
  // The service.
  std::optional<std::wstring> cancelFlag;  // scripted DEDUCTION_FLAG; "" an empty reply
  const char* refused = nullptr;           // an operation the service refuses
  // The outcome.
  int result = 0;
  std::vector<std::string> calls;
  Written written = Written::Nothing;
  // Left empty, it matches any resultMessage, because only a tail of the same length is compared.
  std::wstring message;  // what resultMessage ends with
  bool personReadAfter = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RollbackCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RollbackCase& c, std::ostream* os) { *os << c.name; }

RollbackCase Case(const char* name) {
  RollbackCase c;
  c.name = name;
  return c;
}

// Takes the case by value, changes that copy and returns it, so a whole case can be written as one
// expression inside Values().
template <class F>
RollbackCase With(RollbackCase c, F change) {
  change(c);
  return c;
}

// Serves both TEST_P and TEST_F. The TEST_F bodies have no parameter and must not call GetParam().
class Rollback : public EngineTest, public ::testing::WithParamInterface<RollbackCase> {
 protected:
  // Reads a person first and then empties the records that this leaves, so that later checks see
  // only the rollback's own calls, messages, years and boxes. The count of person reads is not
  // reset; a test that needs it takes its own starting value.
  TradeBase& Ready() {
    TradeBase& e = PersonRead(2);
    server_->recorder().Clear();
    e.messages.clear();
    e.resultMessage.clear();
    Fake().mzInfoYears.clear();
    Fake().boxes.clear();
    return e;
  }

  // The service calls made, with the business type or trade state sent.
  std::vector<std::string> ServiceCalls() {
    std::vector<std::string> calls;
    for (const auto& r : server_->recorder().Records()) {
      if (r.service != standins::kMZDivide) continue;
      std::string call = r.operation;
      // Only some operations send a business type, and at() would throw for the others. The result
      // reads "MZGeneralDeal:2" with one and plain "GetTrade" without.
      if (r.arguments.count("business")) call += ":" + r.arguments.at("business");
      if (r.operation == "SetTradeStateWithPersonalAccount") call += ":" + r.arguments.at("tradestate");
      calls.push_back(call);
    }
    return calls;
  }

  static chip::CardMzInfo CardRecord(CardHolds holds) {
    chip::CardMzInfo m;
    const LCYB::Treatment& t = holds == CardHolds::Before ? kBefore : kAfter;
    m.settleCount = t.tradecount;
    m.insuranceCost = t.feein;
    // Only the count is changed and the amount stays at 150.0, so this card is refused on the
    // count alone.
    if (holds == CardHolds::Neither) m.settleCount = 9;
    if (holds == CardHolds::SlightlyAfter) m.insuranceCost += 0.000009;
    if (holds == CardHolds::JustOffAfter) m.insuranceCost += 0.00002;
    return m;
  }
};

// The same changed trade is kept with the service and passed to the rollback. The card's failures
// are scripted after Ready(), so its person read has already run and they meet only the rollback.
TEST_P(Rollback, Outcome) {
  const RollbackCase& c = GetParam();
  TradeBase& e = Ready();
  LCYB::Trade trade = SettledTrade();
  trade.number2 = c.status;
  if (c.refund) trade.psysn = L"PAY0000001";
  if (!c.accountUsed) trade.personcountpay = 0;
  if (c.cancelFlag) trade.extension[kCancelScript] = *c.cancelFlag;
  Keep(e, trade);
  // A refused operation is still recorded, which is why the cases with a refusal list that call
  // among the expected ones.
  if (c.refused) server_->scenario().Set(std::string("MZDivide.") + c.refused, Rule::Refuse(1));
  e.buyMode = c.buyMode;
  Fake().person.ic_no = c.cardIcNo;
  Fake().readPersonResult = c.personReadResult;
  Fake().mzInfoResult = c.treatmentReadResult;
  Fake().writeMzInfoResult = c.writeResult;
  Fake().mzInfo = CardRecord(c.card);

  const int result = e.TradeRollBack(trade, c.accountUsed, c.checkCard, false);

  EXPECT_EQ(result, c.result) << e.resultMessage;
  EXPECT_EQ(ServiceCalls(), c.calls);
  switch (c.written) {
    case Written::Nothing:
      EXPECT_TRUE(Fake().mzInfoWrites.empty());
      break;
    case Written::Before:
    case Written::After: {
      // Has to be an ASSERT, since the first element is read just below and an empty list has
      // none.
      ASSERT_EQ(Fake().mzInfoWrites.size(), 1u);
      const LCYB::Treatment& t = c.written == Written::Before ? kBefore : kAfter;
      const auto& [icNo, record] = Fake().mzInfoWrites[0];
      EXPECT_EQ(icNo, "IC000001");
      EXPECT_EQ(record.year, 2024);
      EXPECT_EQ(record.settleCount, t.tradecount);
      EXPECT_DOUBLE_EQ(record.insuranceCost, t.feein);
      EXPECT_DOUBLE_EQ(record.largePayment, 1.5);
      break;
    }
  }
  // Compares the end of resultMessage only. The min() keeps the start position from wrapping below
  // zero: with 10 bytes in resultMessage and 30 expected, it starts at 0 and the comparison fails
  // normally instead of substr() throwing.
  const std::string message = WStringToString(c.message);
  EXPECT_EQ(e.resultMessage.substr(e.resultMessage.size() - std::min(message.size(), e.resultMessage.size())),
            message);
  EXPECT_EQ(e.personRead != 0, c.personReadAfter);
  // The card's record of the trade's year is read once the holder is known.
  const bool holderChecked =
      c.checkCard && c.status != 3 && c.status != -2 && c.personReadResult == 0 && c.cardIcNo == std::string("IC000001");
  // A treatment read that fails still counts here: treatment_not_readable meets every condition
  // above and so expects {2024}.
  EXPECT_EQ(Fake().mzInfoYears, holderChecked ? std::vector<int>{2024} : std::vector<int>{});
}

// The account part is cancelled before the trade is voided, so a cancellation that fails leaves
// the trade's state untouched.
const std::vector<std::string> kVoidSale = {"MZGeneralDeal:2", "SetTradeStateWithPersonalAccount:-1"};

INSTANTIATE_TEST_SUITE_P(
    Steps, Rollback,
    ::testing::Values(
        // Done before the card is looked at.
        With(Case("finished_trade_stands"), [](auto& c) { c.status = 3, c.result = 1, c.calls = {}; }),
        With(Case("void_trade_needs_nothing"),
             [](auto& c) { c.status = -2, c.result = 0, c.calls = {}, c.personReadAfter = true; }),
        // The card in the reader.
        With(Case("card_not_readable"),
             [](auto& c) {
               c.personReadResult = -3, c.result = -2, c.calls = {},
               c.message = std::wstring(L"读卡失败") + kCardPending, c.personReadAfter = true;
             }),
        With(Case("wrong_holder"),
             [](auto& c) {
               c.cardIcNo = "IC999999", c.result = -2, c.calls = {},
               c.message = std::wstring(kWrongHolder) + kPending;
             }),
        With(Case("treatment_not_readable"),
             [](auto& c) {
               c.treatmentReadResult = -4, c.result = -2, c.calls = {},
               c.message = std::wstring(L"门诊信息读取失败") + kCardPending, c.personReadAfter = true;
             }),
        With(Case("not_the_last_trade"),
             [](auto& c) {
               // The count 9 matches neither 3 nor 4, so the rollback stops before any service
               // call.
               c.card = CardHolds::Neither, c.result = -2, c.calls = {},
               c.message = std::wstring(kNotLastTrade) + kPending;
             }),
        With(Case("amount_off_by_0_00002_is_another_trade"),
             [](auto& c) {
               c.card = CardHolds::JustOffAfter, c.result = -2, c.calls = {},
               c.message = std::wstring(kNotLastTrade) + kPending;
             }),
        // A sale: the account part is cancelled and the trade voided.
        With(Case("card_holds_the_trade_is_restored"),
             [](auto& c) { c.result = 0, c.calls = kVoidSale, c.written = Written::Before, c.message = kVoided; }),
        With(Case("amount_off_by_0_000009_is_the_same"),
             [](auto& c) {
               c.card = CardHolds::SlightlyAfter, c.result = 0, c.calls = kVoidSale, c.written = Written::Before,
               c.message = kVoided;
             }),
        With(Case("card_never_got_the_trade_is_not_rewritten"),
             [](auto& c) { c.card = CardHolds::Before, c.result = 0, c.calls = kVoidSale, c.message = kVoided; }),
        With(Case("unsettled_trade_leaves_the_card"),
             [](auto& c) { c.status = 1, c.result = 0, c.calls = kVoidSale, c.message = kVoided; }),
        With(Case("card_unchecked_is_not_written"),
             [](auto& c) { c.checkCard = false, c.result = 0, c.calls = kVoidSale, c.message = kVoided; }),
        // Every buy mode but the direct purchase had its treatment written.
        With(Case("other_buy_mode_is_restored_too"),
             [](auto& c) {
               c.buyMode = 0, c.result = 0, c.calls = kVoidSale, c.written = Written::Before, c.message = kVoided;
             }),
        With(Case("direct_purchase_never_writes_the_card"),
             [](auto& c) {
               // Buy mode 1 is voided with state -2 where the others get -1, and the card stays as
               // it is even though it holds the later treatment.
               c.buyMode = 1, c.result = 0, c.calls = {"MZGeneralDeal:2", "SetTradeStateWithPersonalAccount:-2"},
               c.message = kVoided;
             }),
        With(Case("empty_reply_counts_as_cancelled"),
             [](auto& c) {
               c.cancelFlag = L"", c.result = 0, c.calls = kVoidSale, c.written = Written::Before,
               c.message = kVoided;
             }),
        With(Case("account_kept_leaves_the_sale_pending"),
             [](auto& c) {
               // For a sale, "0" means the account part was not cancelled. No state is sent and
               // the card is not touched, unlike a refund, where the same flag completes the
               // trade.
               c.cancelFlag = L"0", c.result = -1, c.calls = {"MZGeneralDeal:2"}, c.message = kPending,
               c.personReadAfter = true;
             }),
        With(Case("account_service_refuses"),
             [](auto& c) {
               c.refused = "MZGeneralDeal", c.result = -1, c.calls = {"MZGeneralDeal:2"}, c.message = kPending,
               c.personReadAfter = true;
             }),
        With(Case("state_refused_after_the_card_restore"),
             [](auto& c) {
               // The card is written before the state is sent, so a refused state leaves the card
               // already restored while the trade is reported as pending.
               c.refused = "SetTradeStateWithPersonalAccount", c.result = -1, c.calls = kVoidSale,
               c.written = Written::Before, c.message = kPending, c.personReadAfter = true;
             }),
        With(Case("card_write_fails"),
             [](auto& c) {
               // The cancellation has gone out by now, but the failed write stops the rollback
               // before the state call. The result is -2 as for the other card failures, where a
               // service failure gives -1.
               c.writeResult = -6, c.result = -2, c.calls = {"MZGeneralDeal:2"},
               c.message = std::wstring(L"写卡失败") + kCardPending, c.personReadAfter = true;
             }),
        // No account part: nothing to cancel.
        With(Case("no_account_part"),
             [](auto& c) {
               c.accountUsed = false, c.result = 0, c.calls = {"SetTradeStateWithPersonalAccount:-1"},
               c.written = Written::Before, c.message = kVoided;
             }),
        With(Case("no_account_part_direct_purchase"),
             [](auto& c) {
               c.accountUsed = false, c.buyMode = 1, c.result = 0, c.calls = {"SetTradeStateWithPersonalAccount:-2"},
               c.message = kVoided;
             }),
        // A refund trade.
        With(Case("refund_cancelled_is_voided"),
             [](auto& c) {
               // A refund asks with business type 4 where a sale asks with 2.
               c.refund = true, c.result = 0, c.calls = {"MZGeneralDeal:4", "SetTradeStateWithPersonalAccount:-1"},
               c.written = Written::Before, c.message = kVoided;
             }),
        With(Case("refund_done_is_completed_and_written_forward"),
             [](auto& c) {
               // The refund stands, so the rollback goes forward: state 2, the later treatment on
               // a card that still holds the earlier one, and result 1 instead of 0.
               c.refund = true, c.cancelFlag = L"0", c.card = CardHolds::Before, c.result = 1,
               c.calls = {"MZGeneralDeal:4", "SetTradeStateWithPersonalAccount:2", "WriteCardStatus"},
               c.written = Written::After;
             }),
        With(Case("refund_done_on_a_card_that_has_it"),
             [](auto& c) {
               // The card already holds the later treatment, so nothing is written to it, yet
               // WriteCardStatus is still sent.
               c.refund = true, c.cancelFlag = L"0", c.result = 1,
               c.calls = {"MZGeneralDeal:4", "SetTradeStateWithPersonalAccount:2", "WriteCardStatus"};
             }),
        With(Case("refund_account_not_reversible"),
             [](auto& c) {
               // With "-1" the refund is neither voided nor completed, so no call follows the
               // first.
               c.refund = true, c.cancelFlag = L"-1", c.result = -2, c.calls = {"MZGeneralDeal:4"},
               c.message = kAccountPending, c.personReadAfter = true;
             }),
        With(Case("refund_card_status_refused"),
             [](auto& c) {
               c.refund = true, c.cancelFlag = L"0", c.refused = "WriteCardStatus", c.result = -1,
               c.calls = {"MZGeneralDeal:4", "SetTradeStateWithPersonalAccount:2", "WriteCardStatus"},
               c.message = kPending, c.personReadAfter = true;
             })),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rollback, SendsTheBalanceTheCancellationReports) {
  TradeBase& e = Ready();
  LCYB::Trade trade = SettledTrade();
  Keep(e, trade);
  e.buyMode = 2;
  Fake().mzInfo = CardRecord(CardHolds::After);
  ASSERT_EQ(e.TradeRollBack(trade, true, true, false), 0);
  // The stand-in gives back the 20 on the balance of 80.
  EXPECT_EQ(Calls("SetTradeStateWithPersonalAccount"), 1);
  // The count of one checked above keeps this loop from passing with nothing to look at. The
  // balance travels in cents: 80 + 20 = 100.00 becomes "10000".
  for (const auto& r : server_->recorder().Records()) {
    if (r.operation == "SetTradeStateWithPersonalAccount") {
      EXPECT_EQ(r.arguments.at("balance"), "10000");
    }
  }
  EXPECT_EQ(e.accountRequest[L"PAYSN"], kTradeNo);
  EXPECT_EQ(e.accountRequest[L"PSAM_ID"], StringToWString(e.psamNo));
}

// The balance the cancellation reports goes with the trade state; a reply
// without a readable one is no 0.00: the red list's balance before the
// trade (80) stands, with a warning of the asking method's number.
TEST_F(Rollback, TheBalanceTheCancellationReportsIsReadStrictly) {
  constexpr wchar_t kNoBalance[] = L"个人账户服务未返回有效的账户余额，账户余额沿用交易前的余额。";
  // Hides the helper function Case() inside this test.
  struct Case {
    const char* name;
    bool refund;
    std::optional<std::wstring> cancelFlag;
    const char* answer;  // how the service words its balance; nullptr: its own
    bool refetch;        // asked from the confirmation, not the state query
    const char* sent;    // the balance with the trade state, in cents
    int warning;         // the warning's number, 0 for none
  };
  // 8000 is the 80 from before the trade, in cents. "9O.00" has a letter O in place of a zero, so
  // a reader that stopped at the first bad character would take it for 9. The warning is 5010 when
  // asked from the state query and 5003 from the confirmation.
  const Case cases[] = {
      {"sale, the service's balance", false, std::nullopt, nullptr, false, "10000", 0},
      {"sale, none", false, std::nullopt, "no-balance", false, "8000", 5010},
      {"sale, not a number", false, std::nullopt, "balance=9O.00", false, "8000", 5010},
      {"sale, none, from the confirmation", false, std::nullopt, "no-balance", true, "8000", 5003},
      {"sale, empty reply", false, L"", nullptr, false, "8000", 5010},
      {"refund completed, none", true, L"0", "balance=", false, "8000", 5010},
      {"refund completed, its balance", true, L"0", "balance=123.45", false, "12345", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the engine of the previous row, so that its messages and state do not carry over.
    engine_.reset();
    TradeBase& e = Ready();
    LCYB::Trade trade = SettledTrade();
    if (c.refund) trade.psysn = L"PAY0000001";
    if (c.cancelFlag) trade.extension[kCancelScript] = *c.cancelFlag;
    Keep(e, trade);
    // Set for every row, with a plain Rule() where the service uses its own wording, so that
    // "no-balance" from one row does not answer the next.
    server_->scenario().Set("MZDivide.MZGeneralDeal", c.answer ? Rule::Answer(c.answer) : Rule());
    e.buyMode = 2;
    Fake().mzInfo = CardRecord(CardHolds::After);
    // Accepts both good results: 0 for a voided sale and 1 for a completed refund.
    EXPECT_GE(e.TradeRollBack(trade, true, true, c.refetch), 0) << e.resultMessage;
    // Comparing the whole list also proves that the state was sent just once.
    EXPECT_EQ(Sent("SetTradeStateWithPersonalAccount", "balance"), std::vector<std::string>{c.sent});
    using Found = std::vector<std::pair<int, int>>;
    const Found warned = c.warning ? Found{{1, c.warning}} : Found{};
    EXPECT_EQ(LevelsAndCodes(e.messages, kNoBalance), warned);
  }
}

// Asked from the confirmation, the trade is fetched anew and each step is
// named in a box when the debug setting asks for it.
TEST_F(Rollback, RefetchesAndNamesTheSteps) {
  Set("MedicareComTradeDebug", "1");
  TradeBase& e = Ready();
  LCYB::Trade stored = SettledTrade();
  Keep(e, stored);
  e.buyMode = 2;
  Fake().mzInfo = CardRecord(CardHolds::After);
  LCYB::Trade passed = stored;
  // With state 0 and no account payment, the passed copy differs from the stored one in what
  // decides the card restore, so the write expected below has to come from the fetched trade.
  passed.number2 = 0;
  passed.personcountpay = 0;
  EXPECT_EQ(e.TradeRollBack(passed, true, true, true), 0) << e.resultMessage;
  EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"GetTrade", "MZGeneralDeal:2",
                                                      "SetTradeStateWithPersonalAccount:-1"}));
  // The stored settled trade's card restore, not the passed one's.
  EXPECT_EQ(Fake().mzInfoWrites.size(), 1u);
  std::vector<std::string> expected;
  // The boxes also fix the order of the steps: fetch, cancel the account part, write the card,
  // then set the state.
  for (const wchar_t* box : {L"取交易函数（GetTrade）", L"门诊通用处理函数（MZGeneralDeal）",
                             L"写卡待遇函数（WriteCardMzInfo）", L"设置交易状态函数（PersonAccountSetTradeState）"})
    expected.push_back(WStringToString(box));
  EXPECT_EQ(Fake().boxes, expected);

  // The state query's call shows none.
  Fake().boxes.clear();
  // Keeps the settled trade with the service again, so that the second run starts from the same
  // trade as the first.
  Keep(e, stored);
  EXPECT_EQ(e.TradeRollBack(stored, true, true, false), 0);
  EXPECT_TRUE(Fake().boxes.empty());
}

TEST_F(Rollback, FetchFailures) {
  const struct {
    int refusal;
    // Refusal 2 asks the operator to check the connection and submit again, while refusal 1 leaves
    // the trade pending.
    const wchar_t* message;
  } cases[] = {{2, kCheckConnection}, {1, kPending}};
  TradeBase& e = Ready();
  // Ready() has already read a person, so the reads are compared with this count and not with
  // zero.
  const int reads = Fake().personReads;
  for (const auto& c : cases) {
    server_->scenario().Set("MZDivide.GetTrade", Rule::Refuse(c.refusal));
    // Shows that the rollback adds to an existing resultMessage and does not replace it.
    e.resultMessage = "prefix";
    EXPECT_EQ(e.TradeRollBack(SettledTrade(), true, true, true), -1);
    EXPECT_EQ(e.resultMessage, "prefix" + WStringToString(c.message));
    EXPECT_FALSE(e.messages.empty());
    // A failed fetch ends the rollback before the card is read.
    EXPECT_EQ(Fake().personReads, reads);
  }
}

}  // namespace
