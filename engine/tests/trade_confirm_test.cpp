/*
 * Tests the confirmation of a divided trade through TradeQeln and Trade_Drugstore. QelnDivided and
 * MzDivided bring the engine to a finished division; the test then moves the service clock, sets a
 * rule or changes a fake device, and confirms. Most tests run with RollbackSpy in place of the
 * engine, so they see which rollback was asked for, while ConfirmWithRollback lets the engine's
 * own rollback run. Results are read from the engine's state, the recorded service calls and the
 * fake devices. Rules and device faults are mostly set after the division, so that they strike the
 * confirmation alone.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cmath>
#include <ctime>
#include <map>
#include <memory>

#include "support/text_convert.h"
#include "engine/tests/engine_fixture.h"
#include "engine/trade_direct_buy_drug.h"

namespace {

using standins::Rule;

constexpr wchar_t kIntervalExceeded[] = L"交易确认时间间隔超时，交易被强制取消！";
constexpr wchar_t kPendingText[] = L"该交易挂起，请手动调用交易查询及回退接口。";
constexpr wchar_t kDivideFirst[] = L"已经开始交易，但未进行费用分解或退费分解，不能直接进行交易确认！";
constexpr wchar_t kOtherRoute[] =
    L"本次费用分解或退费分解不是在当前结算通道上完成的，不能在此通道确认交易，"
    L"请重新获取人员信息并进行分解！";

struct RollbackCall {
  std::wstring tradeno;
  // The order of the members matters, because TradeRollBack fills the struct by position.
  bool accountUsed, checkCard, refetch;
};

// The engine with its rollback replaced: records each call and answers as
// the test says.
class RollbackSpy : public TradeBase {
 public:
  int TradeRollBack(LCYB::Trade trade, bool accountUsed, bool checkCard, bool refetch) override {
    rollbacks.push_back({trade.tradeno, accountUsed, checkCard, refetch});
    return rollbackAnswer;
  }
  std::vector<RollbackCall> rollbacks;
  // Any answer but 1 leaves the confirmation failed, so tests that do not set this see the failure
  // path.
  int rollbackAnswer = -1;
};

std::string Text(const wchar_t* text) { return WStringToString(text); }

class Confirm : public EngineTest {
 protected:
  // The base class goes first, since the server and the engine pointer belong to it; its engine is
  // then replaced by the spy. The service clock is pinned to start_, so the time between division
  // and confirmation is whatever ClockAt says, however long the test runs.
  void SetUp() override {
    EngineTest::SetUp();
    engine_ = std::make_unique<RollbackSpy>();
    start_ = static_cast<std::int64_t>(std::time(nullptr));
    server_->scenario().SetClock(start_);
  }

  // The cast holds because SetUp puts a RollbackSpy into engine_, and nothing in these tests
  // replaces it.
  RollbackSpy& Spy() { return static_cast<RollbackSpy&>(*engine_); }
  // Counts from start_, not from the previous call; a negative value puts the service's clock
  // behind.
  void ClockAt(std::int64_t seconds) { server_->scenario().SetClock(start_ + seconds); }

  // Open once, then a new person read for each sale.
  TradeBase& NextPerson(int buyMode) {
    // A confirmation uses up the person read, so a second sale in the same test needs a new one,
    // but the device must not be opened twice.
    if (Engine().deviceOpened == 0) return PersonRead(buyMode);
    TradeBase& e = Engine();
    e.GetPersonInfo_Drugstore(buyMode);
    EXPECT_EQ(e.resultState, 2) << e.resultMessage;
    e.qelnPersonResult.redlist.personcount = 100;
    return e;
  }

  // A sale divided on the QELN route with 10 of the 100 on the account.
  RollbackSpy& QelnDivided(int buyMode = 1) {
    // The recorder is not cleared here, unlike in MzDivided, so counts run on over several QELN
    // sales within one test.
    TradeBase& e = NextPerson(buyMode);
    e.ClearQelnTrade(e.qelnRequest);
    e.qelnRequest.tradeno.clear();
    e.qelnRequest.tradedate.clear();
    e.qelnRequest.text3 = L"1";
    e.qelnRequest.personcountpay = 10;
    e.DivideQeln(buyMode);
    EXPECT_EQ(e.resultState, 2) << e.resultMessage;
    return Spy();
  }

  // A sale divided through the MZDivide service: 8 of a balance of 50 on
  // the account, which is usable.
  RollbackSpy& MzDivided(int buyMode = 2) {
    // The engine is the same object on every call, so references that a test took earlier now show
    // the new sale.
    TradeBase& e = NextPerson(buyMode);
    e.redList.personcount = 50;
    e.redList.text4 = L"1";
    e.divideRequest = LCYB::Trade();
    e.divideRequest.tradeno = std::wstring(22, L'7');
    e.divideRequest.personcountpay = 8;
    e.divideRequest.cash = 2;
    e.divideRequest.buymode = buyMode == 1 ? L"1" : L"2";
    e.pinCheckFlag = L"0";
    EXPECT_TRUE(e.Divide_Drugstore(buyMode)) << e.resultMessage;
    // Drops the calls of the person read and the division; counts start with the confirmation.
    server_->recorder().Clear();
    return Spy();
  }

  // Lists the operations in the order they were made and leaves out calls to other services, so a
  // test can compare the whole sequence.
  std::vector<std::string> MzCalls() {
    std::vector<std::string> calls;
    for (const auto& r : server_->recorder().Records())
      if (r.service == standins::kMZDivide) calls.push_back(r.operation);
    return calls;
  }

  std::int64_t start_ = 0;
};

// --- QELN route
// ----------------------------------------------------------------

TEST_F(Confirm, QelnSaleConfirmsWithTheBalanceAfterTheDeduction) {
  RollbackSpy& e = QelnDivided();
  // Copied before the confirmation, so that the expected serial and signature do not depend on
  // what it does to the result.
  const std::wstring tradeno = e.qelnResult.tradeno;
  ClockAt(60);
  e.TradeQeln();
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  // 100 on the account less the 10 paid.
  EXPECT_DOUBLE_EQ(e.qelnResult.personcountaftersub, 90);
  EXPECT_EQ(e.certSerial, WStringToString(L"CERT-" + tradeno));
  EXPECT_EQ(e.signature, WStringToString(L"SIGN-" + tradeno));
  // A finished confirmation uses up the division, the person read and the route, so the same trade
  // cannot be confirmed twice.
  EXPECT_EQ(e.divided, 0);
  EXPECT_EQ(e.personRead, 0);
  EXPECT_EQ(e.divisionRoute, TradeBase::DivisionRoute::None);
  EXPECT_EQ(Calls("CommitTrade"), 1);
  for (const auto& r : server_->recorder().Records())
    if (r.operation == "CommitTrade") { EXPECT_EQ(r.context.at("CardLessTradeDebug"), "0"); }
}

struct IntervalCase {
  const char* name;
  bool qeln;
  // Time on the service's clock between the division and the confirmation.
  std::int64_t seconds;
  int state;
};

void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.name; }

class ConfirmInterval : public Confirm, public ::testing::WithParamInterface<IntervalCase> {};

// The limit lies between 5999 and 6001 seconds on both routes. Beyond it the trade is cancelled at
// the service and not committed, with state 1. A service clock 300 seconds behind the division
// gives a negative interval, which does not count as exceeded.
TEST_P(ConfirmInterval, CancelsOnlyBeyondTheInterval) {
  const IntervalCase& c = GetParam();
  RollbackSpy& e = c.qeln ? QelnDivided() : MzDivided();
  ClockAt(c.seconds);
  if (c.qeln)
    e.TradeQeln();
  else
    e.Trade_Drugstore();
  EXPECT_EQ(e.resultState, c.state) << e.resultMessage;
  const bool cancelled = c.state == 1;
  EXPECT_EQ(Calls("CancelTrade"), cancelled ? 1 : 0);
  EXPECT_EQ(Calls("CommitTrade"), cancelled ? 0 : 1);
  if (cancelled) { EXPECT_EQ(e.resultMessage, Text(kIntervalExceeded)); }
}

INSTANTIATE_TEST_SUITE_P(Both, ConfirmInterval,
                         ::testing::Values(IntervalCase{"Qeln5999", true, 5999, 2},
                                           IntervalCase{"Qeln6001", true, 6001, 1},
                                           IntervalCase{"QelnClockBehind", true, -300, 2},
                                           IntervalCase{"Mz5999", false, 5999, 2},
                                           IntervalCase{"Mz6001", false, 6001, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without an answer nobody knows whether the service committed. The division is therefore closed,
// so that it cannot be confirmed again, and the operator is sent to the state query by a last
// message of level 2.
TEST_F(Confirm, QelnCommitWithoutAnswerIsReportedPending) {
  RollbackSpy& e = QelnDivided();
  server_->scenario().Set("QELNDivide.CommitTrade", Rule::Drop());
  e.TradeQeln();
  EXPECT_EQ(e.resultState, 4);
  EXPECT_EQ(e.divided, 0);
  EXPECT_EQ(e.resultMessage, Text(kPendingText));
  ASSERT_FALSE(e.qelnMessages.empty());
  EXPECT_EQ(e.qelnMessages.back().text, kPendingText);
  EXPECT_EQ(e.qelnMessages.back().level, 2);
}

// A refusal is a definite answer, unlike silence, so no pending notice joins the service's
// message. The division is closed all the same.
TEST_F(Confirm, QelnCommitRefusedByTheServiceIsAPlainFailure) {
  RollbackSpy& e = QelnDivided();
  server_->scenario().Set("QELNDivide.CommitTrade", Rule::Refuse(-1));
  e.TradeQeln();
  EXPECT_EQ(e.resultState, 4);
  EXPECT_EQ(e.divided, 0);
  ASSERT_EQ(e.qelnMessages.size(), 1u);
  EXPECT_EQ(e.qelnMessages[0].code,
            9001);  // the service's own reason, nothing added
}

// The time is needed to judge the interval, so without it nothing is committed. The division stays
// open and can be confirmed again.
TEST_F(Confirm, QelnServerTimeFailureCommitsNothing) {
  RollbackSpy& e = QelnDivided();
  server_->scenario().Set("QELNDivide.GetServerDateTime", Rule::Drop());
  e.TradeQeln();
  EXPECT_EQ(e.resultState, 4);
  EXPECT_EQ(Calls("CommitTrade"), 0);
  EXPECT_EQ(e.divided, 1);
}

// With neither a person nor a division, the missing division is what this route reports. Once
// divided, it confirms even with personRead at 0; the other route insists on the person.
TEST_F(Confirm, QelnWithoutDivisionIsRefusedButNeedsNoPersonRead) {
  TradeBase& e = Opened();
  e.TradeQeln();
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, Text(kDivideFirst));

  RollbackSpy& d = QelnDivided();
  d.personRead = 0;
  d.TradeQeln();
  EXPECT_EQ(d.resultState, 2) << d.resultMessage;
}

// --- Route of the division
// -----------------------------------------------------

TEST_F(Confirm, ConfirmationOnTheOtherRouteIsRefusedUncommitted) {
  RollbackSpy& e = QelnDivided();
  e.Trade_Drugstore();
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, Text(kOtherRoute));
  EXPECT_EQ(Calls("CommitTrade"), 0);
  // Refused before the signing step, so the card is not asked for a signature either.
  EXPECT_TRUE(Fake().signedTexts.empty());

  // e refers to the same engine, which now holds a division of the other route. The recorder was
  // cleared as well, so the count below covers this attempt.
  MzDivided();
  e.TradeQeln();
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, Text(kOtherRoute));
  EXPECT_EQ(Calls("CommitTrade"), 0);
}

// Paying in cash does not change the route: the sale was divided through QELN and has to be
// confirmed there.
TEST_F(Confirm, QelnDivisionPaidInCashConfirmsOnItsRoute) {
  Fake().pins = {"222222"};  // the account refused: the sale goes on in cash
  RollbackSpy& e = QelnDivided(2);
  e.TradeQeln();
  EXPECT_EQ(e.resultState, 2) << e.resultMessage;

  // Divided on no route this engine knows of: nothing to commit.
  e.divided = 1;
  e.TradeQeln();
  EXPECT_EQ(e.resultMessage, Text(kOtherRoute));
  // Still the one commit of the sale above; the refused attempt added none.
  EXPECT_EQ(Calls("CommitTrade"), 1);
}

// The checks run in a fixed order: person read, then division, then route. Setting one flag at a
// time leads from each refusal to the next.
TEST_F(Confirm, PreconditionsOfTheMzRoute) {
  TradeBase& e = Opened();
  e.Trade_Drugstore();
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, Text(L"请先调用，获取人员信息方法！"));
  e.personRead = 1;
  e.Trade_Drugstore();
  EXPECT_EQ(e.resultMessage, Text(kDivideFirst));
  e.divided = 1;  // divided, but on no route this engine knows of
  e.Trade_Drugstore();
  EXPECT_EQ(e.resultMessage, Text(kOtherRoute));
  EXPECT_EQ(Calls("CommitTrade"), 0);
}

// --- MZDivide route
// --------------------------------------------------------------

TEST_F(Confirm, PrescriptionPurchaseSignsCommitsChargesAndWritesTheCard) {
  // The order of the service calls is part of the contract: the time is checked before the commit,
  // the account is charged after it, and the completed status comes last. The signature must
  // precede the commit that carries it. 50 on the account less 8 leaves 42, and the card is
  // powered off once.
  RollbackSpy& e = MzDivided();
  e.Trade_Drugstore();
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(MzCalls(), (std::vector<std::string>{"GetServerDateTime", "CommitTrade", "MZGeneralDeal",
                                                 "SetTradeStateWithPersonalAccount", "WriteCardStatus"}));
  EXPECT_DOUBLE_EQ(e.divideResult.personcountaftersub, 42);
  EXPECT_EQ(e.certSerial, Fake().signSerial);
  EXPECT_EQ(e.divideResult.certid, StringToWString(Fake().signSerial));
  ASSERT_EQ(Fake().signedTexts.size(), 1u);
  EXPECT_EQ(e.signText, Fake().signedTexts[0]);
  EXPECT_EQ(e.divideResult.psamNo, L"123456789012");
  ASSERT_EQ(Fake().mzInfo2Writes.size(), 1u);
  EXPECT_EQ(Fake().mzInfo2Writes[0].first, "IC000001");
  ASSERT_EQ(Fake().writtenTrades.size(), 1u);
  EXPECT_EQ(Fake().writtenTrades[0].tradeSerial, std::string(22, '7'));
  EXPECT_EQ(Fake().powerOffCalls, 1);
  EXPECT_TRUE(e.rollbacks.empty());
  EXPECT_EQ(e.divided, 0);
  EXPECT_EQ(e.personRead, 0);
  EXPECT_EQ(e.divisionRoute, TradeBase::DivisionRoute::None);
}

// Buy mode 1 still signs, charges the account and reports the card status, but writes neither
// treatment data nor a trade record to the card.
TEST_F(Confirm, DirectPurchaseLeavesTheCardRecordsAlone) {
  RollbackSpy& e = MzDivided(1);
  e.Trade_Drugstore();
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(Calls("MZGeneralDeal"), 1);
  EXPECT_EQ(Calls("WriteCardStatus"), 1);
  EXPECT_TRUE(Fake().mzInfo2Writes.empty());
  EXPECT_TRUE(Fake().writtenTrades.empty());
  EXPECT_EQ(Fake().signedTexts.size(), 1u);
  EXPECT_EQ(Fake().powerOffCalls, 1);
}

struct StepFailure {
  const char* name;
  int buyMode;
  // Runs after the division and either sets a service rule or changes the fake devices.
  std::function<void(standins::Scenario&)> inject;
  int state;
  bool rolledBack;
  // The arguments expected in the rollback call; compared just when rolledBack is true.
  bool accountUsed, checkCard;
  int commits;
  int reports;            // client error reports to the service
  const wchar_t* start;   // how the operator message starts
  bool committed = true;  // the service took the commit
  bool pending = false;   // a step went unanswered: left for the state query
};

void PrintTo(const StepFailure& c, std::ostream* os) { *os << c.name; }

class ConfirmStepFailure : public Confirm, public ::testing::WithParamInterface<StepFailure> {};

// The table covers three endings. A failure before the commit leaves the division open, a refused
// step after it calls for a rollback, and an unanswered step does neither and waits for the
// operator. In a row with state 2 the sale stands although a late step failed.
TEST_P(ConfirmStepFailure, EndsInTheStepsStateAndRollsBackWhatWasDone) {
  const StepFailure& c = GetParam();
  RollbackSpy& e = MzDivided(c.buyMode);
  const std::wstring tradeno = e.divideResult.tradeno;
  c.inject(server_->scenario());
  // Marker to show whether the confirmation replaced the serial.
  e.certSerial = "before";
  e.Trade_Drugstore();
  // The signature is the engine's only once the service took it.
  EXPECT_EQ(e.certSerial, c.committed ? Fake().signSerial : "before");
  EXPECT_EQ(e.resultState, c.state) << e.resultMessage;
  EXPECT_EQ(Calls("CommitTrade"), c.commits);
  EXPECT_EQ(Calls("RecordClientErrorInfo"), c.reports);
  // rfind from position 0 matches at the start alone. What follows the start may hold the
  // service's own wording, so it is not compared.
  EXPECT_EQ(e.resultMessage.rfind(Text(c.start), 0), 0u) << e.resultMessage;
  if (!c.rolledBack) {
    EXPECT_TRUE(e.rollbacks.empty());
  } else {
    ASSERT_EQ(e.rollbacks.size(), 1u);
    EXPECT_EQ(e.rollbacks[0].tradeno, tradeno);
    EXPECT_EQ(e.rollbacks[0].accountUsed, c.accountUsed);
    EXPECT_EQ(e.rollbacks[0].checkCard, c.checkCard);
    EXPECT_TRUE(e.rollbacks[0].refetch);
    // The confirmation's error leads the list.
    ASSERT_FALSE(e.messages.empty());
    EXPECT_EQ(e.messages[0].code, 5003);
    EXPECT_EQ(e.divided, 0);
    EXPECT_EQ(e.divisionRoute, TradeBase::DivisionRoute::None);
  }
  if (c.pending) {
    // Never undone blind: the operator settles it with the state query.
    EXPECT_NE(e.resultMessage.find(Text(kPendingText)), std::string::npos) << e.resultMessage;
    ASSERT_FALSE(e.messages.empty());
    EXPECT_EQ(e.messages[0].code, 5003);
    EXPECT_EQ(e.divided, 0);
    EXPECT_EQ(Calls("GetTrade"), 0);  // the rollback's fetch
  }
  if (c.state == 3) {
    // Nothing committed: the operator may confirm again.
    EXPECT_EQ(e.divided, 1);
    EXPECT_EQ(e.personRead, 1);
    EXPECT_EQ(e.divisionRoute, TradeBase::DivisionRoute::MZDivide);
  }
}

// Packs a service rule into a function, so that a table row can name it before any server runs.
auto Scenario(const char* selector, Rule rule) {
  return [selector, rule](standins::Scenario& s) { s.Set(selector, rule); };
}
// Ignores the scenario it is handed and changes the devices when called, which is after the
// division.
auto Card(std::function<void(FakeDevices&)> change) {
  return [change](standins::Scenario&) { change(Fake()); };
}

// The rollback arguments grow with the steps reached. A refused commit gives accountUsed false;
// from the account call on it is true, even when that call itself was refused. checkCard becomes
// true from the writing of the card's treatment data on. The same step ends in a rollback when
// refused and pending when dropped: Account against AccountNoAnswer.
INSTANTIATE_TEST_SUITE_P(
    Steps, ConfirmStepFailure,
    ::testing::Values(StepFailure{"PrepareForSign", 2, Card([](FakeDevices& f) { f.prepareSignResult = -5; }), 3, false,
                                  false, false, 0, 1,
                                  L"确认结算交易过程中：准备签名操作失败，该交易不能正常提交。错误信"
                                  L"息为：准备签名失败请操作员确认机具卡片是否正常工作",
                                  false},
                      StepFailure{"Signature", 2, Card([](FakeDevices& f) { f.signResult = 7; }), 3, false, false,
                                  false, 0, 1,
                                  L"确认结算交易过程中：签名操作失败，该交易不能正常提交。错"
                                  L"误信息为：签名失败",
                                  false},
                      StepFailure{"SignatureWithoutSerial", 2, Card([](FakeDevices& f) { f.signSerial.clear(); }), 3,
                                  false, false, false, 0, 1, L"确认结算交易过程中：签名操作失败，", false},
                      StepFailure{"Commit", 2, Scenario("MZDivide.CommitTrade", Rule::Refuse(1)), 4, true, false, false,
                                  1, 1, L"确认结算交易过程中：提交交易操作失败，", false},
                      StepFailure{"Account", 2, Scenario("MZDivide.MZGeneralDeal", Rule::Refuse(1)), 4, true, true,
                                  false, 1, 1, L"确认结算交易过程中：个人账户操作失败，"},
                      StepFailure{"CommitNoAnswer", 2, Scenario("MZDivide.CommitTrade", Rule::Drop()), 4, false, false,
                                  false, 1, 1, L"确认结算交易过程中：提交交易操作失败，", false, true},
                      StepFailure{"AccountNoAnswer", 2, Scenario("MZDivide.MZGeneralDeal", Rule::Drop()), 4, false, true,
                                  false, 1, 1, L"确认结算交易过程中：个人账户操作失败，", true, true},
                      StepFailure{"TradeStateNoAnswer", 2,
                                  Scenario("MZDivide.SetTradeStateWithPersonalAccount", Rule::Drop()), 4, false, true,
                                  false, 1, 1, L"确认结算交易过程中：设置交易状态操作失败，", true, true},
                      StepFailure{"CardStatusNoAnswer", 2, Scenario("MZDivide.WriteCardStatus", Rule::Drop()), 4, false,
                                  true, true, 1, 1, L"确认结算交易过程中：写交易完成状态操作失败，", true, true},
                      StepFailure{"DirectAccount", 1, Scenario("MZDivide.MZGeneralDeal", Rule::Refuse(1)), 4, true,
                                  true, false, 1, 1, L"确认结算交易过程中：个人账户操作失败，"},
                      StepFailure{"TradeState", 2,
                                  Scenario("MZDivide.SetTradeStateWithPersonalAccount", Rule::Refuse(1)), 4, true, true,
                                  false, 1, 1, L"确认结算交易过程中：设置交易状态操作失败，"},
                      StepFailure{"CardTreatment", 2, Card([](FakeDevices& f) { f.writeMzInfo2Result = -3; }), 4, true,
                                  true, true, 1, 1, L"确认结算交易过程中：写参保人卡内待遇操作失败，写卡失败"},
                      // The card is gone after the commit: its write fails and so does the
                      // power-off, which is reported on its own.
                      StepFailure{"CardPulled", 2, Card([](FakeDevices& f) {
                                    f.writeMzInfo2Result = -2;
                                    f.powerOffResult = -2;
                                  }),
                                  4, true, true, true, 1, 2, L"确认结算交易过程中：写参保人卡内待遇操作失败，写卡失败"},
                      StepFailure{"CardStatus", 2, Scenario("MZDivide.WriteCardStatus", Rule::Refuse(1)), 4, true, true,
                                  true, 1, 1, L"确认结算交易过程中：写交易完成状态操作失败，"},
                      // The trade stands without its card record; the service hears of it.
                      StepFailure{"CardTradeRecord", 2, Card([](FakeDevices& f) { f.writeTradeResult = -4; }), 2, false,
                                  false, false, 1, 1, L"写交易记录失败"}),
    [](const auto& info) { return std::string(info.param.name); });

// The engine itself stops at the account step, after the commit, so a rollback is needed. Because
// no account call went out, accountUsed is false here, in contrast to the Account row above. With
// no answer from the service to quote, the message ends at the comma.
TEST_F(Confirm, AccountStateThatForbidsTheDeductionFailsAfterTheCommit) {
  RollbackSpy& e = MzDivided();
  e.divideResult.person.redlist.text4 = L"2";
  e.Trade_Drugstore();
  EXPECT_EQ(e.resultState, 4);
  EXPECT_EQ(Calls("MZGeneralDeal"), 0);
  ASSERT_EQ(e.rollbacks.size(), 1u);
  EXPECT_FALSE(e.rollbacks[0].accountUsed);
  ASSERT_FALSE(e.messages.empty());
  EXPECT_EQ(e.messages[0].code, 5003);
  EXPECT_EQ(e.messages[0].text, L"确认结算交易过程中：个人账户操作失败，");
}

// An amount of zero skips the account step, and the balance reported is the one from before the
// trade.
TEST_F(Confirm, NothingOnTheAccountMeansNoAccountCall) {
  RollbackSpy& e = MzDivided();
  e.divideResult.personcountpay = 0;
  e.Trade_Drugstore();
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(Calls("MZGeneralDeal"), 0);
  EXPECT_DOUBLE_EQ(e.divideResult.personcountaftersub,
                   50);  // the red list's balance
}

// The balance the account service reports after the deduction goes to the
// trade state and to the answer. A reply without a readable one is no
// 0.00: the balance before the trade (50) stands, with a warning.
TEST_F(Confirm, TheBalanceAfterTheDeductionIsReadStrictly) {
  constexpr wchar_t kNoBalance[] = L"个人账户服务未返回有效的账户余额，账户余额沿用交易前的余额。";
  struct Case {
    const char* answer;  // how the service words its balance; nullptr: "42.00"
    double balance;
    bool warned;
  };
  // An optional minus, digits and one point are accepted, and ".5" reads as 0.5. Trailing letters,
  // a second point, an exponent, a lone minus and an empty text are refused as a whole; "12abc"
  // does not count as 12.
  const Case cases[] = {
      {nullptr, 42, false},       {"balance=-3.5", -3.5, false}, {"balance=.5", 0.5, false},
      {"no-balance", 50, true},   {"balance=", 50, true},        {"balance=abc", 50, true},
      {"balance=12abc", 50, true}, {"balance=1.2.3", 50, true},  {"balance=1e3", 50, true},
      {"balance=-", 50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "42.00");
    RollbackSpy& e = MzDivided();
    // The default rule puts the normal answer back, so nothing carries over from another case.
    server_->scenario().Set("MZDivide.MZGeneralDeal", c.answer ? Rule::Answer(c.answer) : Rule());
    e.Trade_Drugstore();
    ASSERT_EQ(e.resultState, 2) << e.resultMessage;
    EXPECT_DOUBLE_EQ(e.divideResult.personcountaftersub, c.balance);
    // The balance travels in hundredths: 42 as "4200", 0.5 as "50", -3.5 as "-350". Rounding
    // instead of cutting keeps a value just below a whole number from losing one.
    EXPECT_EQ(Sent("SetTradeStateWithPersonalAccount", "balance"),
              std::vector<std::string>{std::to_string(std::llround(c.balance * 100))});
    using Found = std::vector<std::pair<int, int>>;
    // The lists are compared whole, so a doubled warning fails as well as a missing one.
    const Found warned = c.warned ? Found{{1, 5003}} : Found{};
    EXPECT_EQ(LevelsAndCodes(e.messages, kNoBalance), warned);
  }
}

TEST_F(Confirm, OnlyARollbackFindingTheTradeCompleteIsASuccess) {
  // Set once for all passes; the division is not affected by it.
  server_->scenario().Set("MZDivide.WriteCardStatus", Rule::Refuse(1));
  // Answer 1 means the rollback found the trade complete. The sale then counts as confirmed: state
  // 2, no report to the service and no 5003 at the head of the list. The other answers leave state
  // 4 and one report.
  for (int answer : {1, 0, -1, -2}) {
    RollbackSpy& e = MzDivided();
    e.rollbackAnswer = answer;
    e.Trade_Drugstore();
    const bool stands = answer == 1;
    EXPECT_EQ(e.resultState, stands ? 2 : 4) << answer;
    EXPECT_EQ(e.rollbacks.size(), 1u);
    // The engine is shared by the passes, so its record of calls must be emptied for the size
    // check to hold next time.
    e.rollbacks.clear();
    EXPECT_EQ(Calls("RecordClientErrorInfo"), stands ? 0 : 1) << answer;
    EXPECT_EQ(e.messages.front().code == 5003, !stands) << answer;
  }
}

// Without a refunded trade the engine's own buyMode decides, and the result's buymode is ignored
// even where the two disagree. With one, the result's buymode decides: "1" is direct, while "2",
// an unknown "x" and an empty text are not.
TEST_F(Confirm, KindFollowsTheBuyModeOfTheRefundedTrade) {
  struct Case {
    const wchar_t* refunded;
    const wchar_t* buymode;
    int engineBuyMode;
    bool direct;
  };
  TradeBase& e = Engine();
  for (const Case& c : {Case{L"", L"2", 1, true}, Case{L"", L"1", 2, false}, Case{L"R1", L"1", 2, true},
                        Case{L"R1", L"2", 1, false}, Case{L"R1", L"x", 1, false}, Case{L"R1", L"", 1, false}}) {
    e.buyMode = c.engineBuyMode;
    e.divideResult.psysn = c.refunded;
    e.divideResult.buymode = c.buymode;
    auto kind = e.CreateTradeObject();
    ASSERT_TRUE(kind);
    EXPECT_EQ(dynamic_cast<TradeDirectBuyDrug*>(kind.get()) != nullptr, c.direct) << c.refunded << L"/" << c.buymode;
  }
}

TEST_F(Confirm, RefundToTheAccountNamesTheRefundedDeduction) {
  RollbackSpy& e = MzDivided();
  e.Trade_Drugstore();
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  // Copied because the next MzDivided reuses the same engine and overwrites its result.
  const std::wstring sale = e.divideResult.tradeno;

  // A refund is a division whose psysn names the sale. The engine fetches that sale once with
  // GetTrade, because the account call must name the earlier deduction and its date.
  RollbackSpy& r = MzDivided();
  r.divideResult.psysn = sale;
  r.Trade_Drugstore();
  ASSERT_EQ(r.resultState, 2) << r.resultMessage;
  EXPECT_EQ(Calls("GetTrade"), 1);
  for (const auto& record : server_->recorder().Records())
    if (record.operation == "MZGeneralDeal") {
      EXPECT_EQ(record.arguments.count("ORI_ACCSUBTRACTSN"), 1u);
      EXPECT_EQ(record.arguments.count("ORI_EXCHANEGDATE"), 1u);
    }

  // An account that takes no refunds stops the refund after its commit.
  RollbackSpy& x = MzDivided();
  x.divideResult.psysn = sale;
  x.divideResult.person.redlist.text4 = L"4";
  x.Trade_Drugstore();
  EXPECT_EQ(x.resultState, 4);
  EXPECT_EQ(Calls("MZGeneralDeal"), 0);
}

// The refunded trade's exchange date is written as the refund's own: the
// same date gives the same text, and a date that cannot be read gives
// "-1-1-1-1-1-1", never an empty text.
TEST_F(Confirm, TheRefundedTradesDateIsWrittenAsTheRefundsOwn) {
  // Returns the arguments of the latest account call, or an empty map if there was none.
  auto dealArguments = [this] {
    std::map<std::string, std::string> arguments;
    for (const auto& r : server_->recorder().Records())
      if (r.operation == "MZGeneralDeal") arguments = r.arguments;
    return arguments;
  };
  // Sale and refund are committed on the same fixed service clock.
  RollbackSpy& e = MzDivided();
  e.Trade_Drugstore();
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  RollbackSpy& r = MzDivided();
  r.divideResult.psysn = e.divideResult.tradeno;
  r.Trade_Drugstore();
  ASSERT_EQ(r.resultState, 2) << r.resultMessage;
  auto sent = dealArguments();
  // Fourteen digits: year with four, then month, day, hour, minute and second with two each.
  EXPECT_EQ(sent["EXCHANGEDATE"].size(), 14u);
  EXPECT_EQ(sent["ORI_EXCHANEGDATE"], sent["EXCHANGEDATE"]);

  RollbackSpy& x = MzDivided();
  LCYB::Trade stored = LCYB::Trade();
  // 21 + 1 makes the 22 characters of a trade number, different from the number MzDivided uses.
  stored.tradeno = std::wstring(21, L'5') + L"1";
  stored.accsubtractsn = L"ACC-STORED";
  stored.exchangedate = 1e9;  // far beyond any date
  Keep(x, stored);
  x.divideResult.psysn = stored.tradeno;
  x.Trade_Drugstore();
  ASSERT_EQ(x.resultState, 2) << x.resultMessage;
  sent = dealArguments();
  EXPECT_EQ(sent["ORI_ACCSUBTRACTSN"], "ACC-STORED");
  // Six parts of -1, from year to second. The unreadable date does not stop the refund, which
  // still ends in state 2.
  EXPECT_EQ(sent["ORI_EXCHANEGDATE"], "-1-1-1-1-1-1");
}

// With the setting on, a box names each step before it runs, so the list of boxes mirrors the
// order of the steps. On the QELN route the same setting travels to the service as
// CardLessTradeDebug.
TEST_F(Confirm, DebugSettingShowsEachStepFirst) {
  Set("MedicareComTradeDebug", "1");
  RollbackSpy& e = MzDivided();
  // Removes what the person read and the division showed.
  Fake().boxes.clear();
  e.Trade_Drugstore();
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  std::vector<std::string> expected;
  for (const wchar_t* box : {L"准备签名函数（Tvk_PrepareForSign）", L"签名函数（Tvk_RsaSign）",
                             L"提交交易（CommitTrade）", L"门诊通用处理函数（MZGeneralDeal）",
                             L"设置交易状态函数（PersonAccountSetTradeState）", L"写待遇函数（Tvk_WriteCardMzInfo）",
                             L"写交易函数（Tvk_WriteMZTradeInfo）", L"写交易状态函数（WriteCardStatus-true）"})
    expected.push_back(Text(box));
  EXPECT_EQ(Fake().boxes, expected);

  RollbackSpy& q = QelnDivided();
  q.TradeQeln();
  // Both services have a CommitTrade and the earlier sale's call is still recorded, hence the
  // check of the service as well.
  for (const auto& r : server_->recorder().Records())
    if (r.operation == "CommitTrade" && r.service == standins::kQELNDivide) {
      EXPECT_EQ(r.context.at("CardLessTradeDebug"), "1");
    }
}

// --- The service checks the card's signature
// -------------------------------------

struct KeyFree {
  // Lets a unique_ptr release an OpenSSL key.
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// A card's signature: RSA with type-1 padding over the bare SHA-1 digest.
std::string CardSign(EVP_PKEY* key, const std::string& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
  // A signature is as long as the key's modulus: 128 bytes for the 1024-bit key used here, well
  // within the buffer.
  unsigned char signature[512];
  std::size_t size = sizeof signature;
  EXPECT_GT(EVP_PKEY_sign_init(context), 0);
  // No digest is named to the context, so OpenSSL pads the 20 bytes as they are, without the
  // header that identifies SHA-1. Naming one would give a different signature.
  EXPECT_GT(EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING), 0);
  EXPECT_GT(EVP_PKEY_sign(context, signature, &size, digest, sizeof digest), 0);
  EVP_PKEY_CTX_free(context);
  // Four characters for each three bytes begun, plus one for the terminating zero that
  // EVP_EncodeBlock writes: 128 bytes give 4 * 43 = 172, plus 1. The returned length leaves the
  // zero out, and the resize cuts it off.
  std::string base64(4 * ((size + 2) / 3) + 1, '\0');
  base64.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&base64[0]), signature, static_cast<int>(size))));
  return base64;
}

std::string PublicPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // The data belongs to the BIO, so it is copied before the BIO is freed.
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

TEST_F(Confirm, ServiceCommitsOnlyAVerifiedCardSignature) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_RSA_gen(1024));
  ASSERT_TRUE(key);
  // With a key set, the service checks the signature of a commit against the signed text.
  server_->scenario().SetSignatureKey(PublicPem(key.get()));
  EVP_PKEY* k = key.get();

  RollbackSpy& e = MzDivided();
  Fake().signer = [k](const std::string& text) { return CardSign(k, text); };
  e.Trade_Drugstore();
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;

  // A signature over other data is refused: nothing is charged.
  MzDivided();
  // Signs the text with one more bar: a well-formed signature by the right key, but over other
  // data.
  Fake().signer = [k](const std::string& text) { return CardSign(k, text + "|"); };
  e.Trade_Drugstore();
  EXPECT_EQ(e.resultState, 4);
  EXPECT_EQ(Calls("MZGeneralDeal"), 0);
  std::vector<std::string> outcomes;
  for (const auto& r : server_->recorder().Records())
    if (r.operation == "CommitTrade") outcomes.push_back(r.arguments.at("signature"));
  // One entry, because MzDivided cleared the first sale's calls.
  EXPECT_EQ(outcomes, std::vector<std::string>{"rejected"});
}

// The engine's own rollback behind the confirmation: a failure after the
// commit ends with the trade voided, or pending for the operator's query,
// and one report to the service either way.
struct RolledBack {
  const char* name;
  std::function<void(standins::Scenario&)> inject;
  const wchar_t* outcome;  // how the operator message ends
};

void PrintTo(const RolledBack& c, std::ostream* os) { *os << c.name; }

// Built on EngineTest and not on Confirm, so the engine keeps its real TradeRollBack.
class ConfirmWithRollback : public EngineTest, public ::testing::WithParamInterface<RolledBack> {};

TEST_P(ConfirmWithRollback, EndsVoidOrPendingAndReported) {
  const RolledBack& c = GetParam();
  TradeBase& e = PersonRead(2);
  // The same sale as in MzDivided: 8 from a balance of 50 on a usable account.
  e.redList.personcount = 50;
  e.redList.text4 = L"1";
  e.divideRequest = LCYB::Trade();
  e.divideRequest.tradeno = std::wstring(22, L'7');
  e.divideRequest.personcountpay = 8;
  e.pinCheckFlag = L"0";
  ASSERT_TRUE(e.Divide_Drugstore(2));
  server_->recorder().Clear();
  c.inject(server_->scenario());
  e.Trade_Drugstore();
  EXPECT_EQ(e.resultState, 4);
  const std::string outcome = WStringToString(c.outcome);
  // Checked first, since a message shorter than the expected ending would make the subtraction
  // below wrap around.
  ASSERT_GE(e.resultMessage.size(), outcome.size());
  EXPECT_EQ(e.resultMessage.substr(e.resultMessage.size() - outcome.size()), outcome) << e.resultMessage;
  ASSERT_FALSE(e.messages.empty());
  EXPECT_EQ(e.messages[0].code, 5003);
  // The one fetch is the rollback's, which asks the service for the trade before it decides.
  EXPECT_EQ(Calls("GetTrade"), 1);
  EXPECT_EQ(Calls("RecordClientErrorInfo"), 1);
  EXPECT_EQ(e.divided, 0);
}

constexpr wchar_t kVoid[] = L"该交易作废，请重做此交易。";

// In the Account row the rule refuses the charge and also its cancellation, because both go
// through MZGeneralDeal. The rollback cannot finish, and the trade ends pending instead of void.
INSTANTIATE_TEST_SUITE_P(
    Steps, ConfirmWithRollback,
    ::testing::Values(RolledBack{"Commit", Scenario("MZDivide.CommitTrade", Rule::Refuse(1)), kVoid},
                      // The account cannot be reached to cancel the deduction either.
                      RolledBack{"Account", Scenario("MZDivide.MZGeneralDeal", Rule::Refuse(1)), kPendingText},
                      RolledBack{"CardTreatment", Card([](FakeDevices& f) { f.writeMzInfo2Result = -3; }), kVoid},
                      RolledBack{"CardStatus", Scenario("MZDivide.WriteCardStatus", Rule::Refuse(1)), kVoid}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
