#include "support/text_convert.h"
#include "engine/tests/engine_fixture.h"
#include "platform/codepage.h"

namespace {

using standins::Rule;

// 10 + 2 + 10 = 22 characters, the length the query demands. RefusedBeforeTheFetch cuts or adds
// one character to get 21 and 23, so a change of length here breaks those cases.
const std::wstring kTradeNo = L"MZ00000000" L"24" L"0000000002";
constexpr wchar_t kWrongHolder[] = L"此交易不是该持卡病人发生的费用！";

// An accountPart above zero makes the rollback call MZGeneralDeal; with 0 that call is left out.
// The trade took the settle count from 3 to 4, so undoing it must write 3 back to the card.
LCYB::Trade PendingTrade(double accountPart) {
  LCYB::Trade t = LCYB::Trade();
  t.tradeno = kTradeNo;
  // CardSideFailureIsListedAndReported puts another number on the card so that the holder no
  // longer matches this one.
  t.person.ic_no = L"IC000001";
  t.person.redlist.personcount = 80;
  t.personcountpay = accountPart;
  t.treatmentBefore.year = 2024;
  t.treatmentBefore.tradecount = 3;
  t.treatmentAfter.year = 2024;
  t.treatmentAfter.tradecount = 4;
  t.number2 = 2;
  t.buymode = L"2";
  return t;
}

class StateQuery : public EngineTest {
 protected:
  TradeBase& Ready() {
    TradeBase& e = PersonRead(2);
    // Drops the calls made while getting ready, so that the tests can compare whole call lists
    // from the query's first call on.
    server_->recorder().Clear();
    Fake().mzInfo.settleCount = 4;  // the card holds the trade
    return e;
  }

  void KeepQeln(TradeBase& e, const wchar_t* qelnFlag, int tradeState) {
    LCYBQELN::Trade t = LCYBQELN::Trade();
    t.tradeno = kTradeNo;
    t.tradedate = L"2024-05-06 10:11:12";
    t.person.text7 = qelnFlag;
    t.tradestate = tradeState;
    LCYBQELN::Trade echo;
    LCYBQELN::StatInfoSeq list;
    ASSERT_EQ(e.qelnClient->DrugDivide(t, echo, list), 0);
    server_->recorder().Clear();
  }

  // A division the outpatient service holds, waiting for its confirmation.
  void KeepWaiting(TradeBase& e) {
    // Only the number is filled in. The test itself must set divided and currentTradeNo before the
    // engine takes this division for a waiting one.
    LCYB::Trade waiting = LCYB::Trade();
    waiting.tradeno = L"WAITING";
    Keep(e, waiting);
  }

  // Keeps the order of the calls within one service; calls to other services are left out, so the
  // lists say nothing about the order between services.
  std::vector<std::string> Operations(const char* service) {
    std::vector<std::string> ops;
    for (const auto& r : server_->recorder().Records())
      if (r.service == service) ops.push_back(r.operation);
    return ops;
  }

  // Level, code and the whole text must match in one message; its position and further messages do
  // not matter.
  static bool Holds(const LCYB::StatInfoSeq& list, int level, int code, const std::wstring& text) {
    for (const auto& m : list)
      if (m.level == level && m.code == code && m.text == text) return true;
    return false;
  }
};

TEST_F(StateQuery, RollsBackAPendingTrade) {
  TradeBase& e = Ready();
  Keep(e, PendingTrade(20));
  // 7 is no expected answer, so the 0 checked below must have been written by the query.
  int state = 7;
  LCYB::Trade trade;
  e.CommitTradeState_Drugstore(kTradeNo, &state, &trade);
  EXPECT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(state, 0);
  EXPECT_EQ(trade.tradeno, kTradeNo);
  // The account part is dealt with before the service is told the new state.
  EXPECT_EQ(Operations(standins::kMZDivide),
            (std::vector<std::string>{"GetTrade", "MZGeneralDeal", "SetTradeStateWithPersonalAccount"}));
  // ASSERT rather than EXPECT: the next line indexes the first write.
  ASSERT_EQ(Fake().mzInfoWrites.size(), 1u);
  EXPECT_EQ(Fake().mzInfoWrites[0].second.settleCount, 3);
  EXPECT_EQ(e.personRead, 0);
  // No debug boxes from the state query.
  EXPECT_TRUE(Fake().boxes.empty());
}

TEST_F(StateQuery, NoAccountPartNoAccountCall) {
  TradeBase& e = Ready();
  Keep(e, PendingTrade(0.0));
  int state = 7;
  LCYB::Trade trade;
  e.CommitTradeState_Drugstore(kTradeNo, &state, &trade);
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(Operations(standins::kMZDivide),
            (std::vector<std::string>{"GetTrade", "SetTradeStateWithPersonalAccount"}));
}

TEST_F(StateQuery, UnknownTradeIsAWarning) {
  TradeBase& e = Ready();
  // A refusal with 2 means the trade was not found and gives a warning; FetchFailureIsReported
  // uses 1, which gives an error.
  server_->scenario().Set("MZDivide.GetTrade", Rule::Refuse(2));
  int state = 7;
  LCYB::Trade trade;
  e.CommitTradeState_Drugstore(kTradeNo, &state, &trade);
  EXPECT_EQ(e.resultState, 2);
  // resultState is 2 here as after a rollback; the untouched state and the level 1 message tell
  // the two apart.
  EXPECT_EQ(state, 7);
  EXPECT_TRUE(Holds(e.messages, 1, 5010, L"数据库中未查到交易流水号为：'" + kTradeNo + L"'的交易！"));
}

TEST_F(StateQuery, FetchFailureIsReported) {
  TradeBase& e = Ready();
  server_->scenario().Set("MZDivide.GetTrade", Rule::Refuse(1));
  int state = 0;
  LCYB::Trade trade;
  e.CommitTradeState_Drugstore(kTradeNo, &state, &trade);
  EXPECT_EQ(e.resultState, 4);
  EXPECT_TRUE(Holds(e.messages, 2, 5010, L"查询交易回退操作中，获取交易信息失败。"));
  EXPECT_EQ(Operations(standins::kMZDivide), (std::vector<std::string>{"GetTrade", "RecordClientErrorInfo"}));
}

TEST_F(StateQuery, CardSideFailureIsListedAndReported) {
  TradeBase& e = Ready();
  Keep(e, PendingTrade(20));
  Fake().person.ic_no = "IC999999";
  int state = 0;
  LCYB::Trade trade;
  e.CommitTradeState_Drugstore(kTradeNo, &state, &trade);
  EXPECT_EQ(e.resultState, 4);
  EXPECT_EQ(state, -2);
  // Pending, and why.
  EXPECT_TRUE(Holds(e.messages, 2, 5010,
                    L"查询交易回退操作失败。" + std::wstring(kWrongHolder) + L"该交易挂起，请手动调用交易查询及回退接口。"));
  // The holder is checked after the fetch and before any change: neither the account call nor the
  // state call is made, and the failure itself is reported to the service.
  EXPECT_EQ(Operations(standins::kMZDivide), (std::vector<std::string>{"GetTrade", "RecordClientErrorInfo"}));
  EXPECT_TRUE(Fake().mzInfoWrites.empty());
}

TEST_F(StateQuery, RefusedBeforeTheFetch) {
  const struct {
    const char* name;
    bool open;
    std::wstring tradeNo;
    std::wstring message;
  } cases[] = {{"not_open", false, kTradeNo, L"请先成功执行OPEN操作！"},
               {"21_characters", true, kTradeNo.substr(1), L"交易流水号长度应为22位，不能进行该项操作。"},
               {"23_characters", true, kTradeNo + L"9", L"交易流水号长度应为22位，不能进行该项操作。"}};
  TradeBase& e = Ready();
  for (const auto& c : cases) {
    server_->recorder().Clear();
    // Without this, a message left by the case before could satisfy Holds; both 21 and 23
    // characters expect the same text.
    e.messages.clear();
    e.deviceOpened = c.open ? 1 : 0;
    // Set anew for each case, so that the 0 below shows that even a refused query resets it.
    e.personRead = 1;
    int state = 7;
    LCYB::Trade trade;
    e.CommitTradeState_Drugstore(c.tradeNo, &state, &trade);
    EXPECT_EQ(e.resultState, 4) << c.name;
    EXPECT_EQ(e.personRead, 0) << c.name;
    EXPECT_TRUE(Holds(e.messages, 2, 5010, c.message)) << c.name;
    EXPECT_TRUE(Operations(standins::kMZDivide).empty()) << c.name;
  }
}

// A division still waiting is cancelled first, whatever trade is asked about.
TEST_F(StateQuery, CancelsTheWaitingDivisionFirst) {
  TradeBase& e = Ready();
  Keep(e, PendingTrade(20));
  KeepWaiting(e);
  e.divided = 1;
  e.currentTradeNo = L"WAITING";
  int state = 0;
  LCYB::Trade trade;
  e.CommitTradeState_Drugstore(kTradeNo, &state, &trade);
  EXPECT_EQ(e.divided, 0);
  auto records = server_->recorder().Records();
  ASSERT_FALSE(records.empty());
  // Looks at the records of all services, so the cancellation is the very first call of the query.
  EXPECT_EQ(records[0].operation, "CancelTrade");
  EXPECT_EQ(records[0].arguments["tradeno"], "WAITING");

  // A cancellation the service refuses ends the query.
  server_->recorder().Clear();
  server_->scenario().Set("MZDivide.CancelTrade", Rule::Refuse(1));
  e.divided = 1;
  e.CommitTradeState_Drugstore(kTradeNo, &state, &trade);
  EXPECT_EQ(e.resultState, 4);
  // The division stays marked as waiting, since it was not cancelled.
  EXPECT_EQ(e.divided, 1);
  EXPECT_EQ(Operations(standins::kMZDivide), std::vector<std::string>{"CancelTrade"});
}

TEST_F(StateQuery, QelnTradeIsLeftToTheQelnService) {
  TradeBase& e = Ready();
  KeepQeln(e, L"1", 3);
  int state = 0;
  LCYBQELN::Trade trade;
  e.CommitTradeStateQeln(9007, kTradeNo, &state, &trade);
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(state, 3);
  EXPECT_EQ(trade.tradeno, kTradeNo);
  EXPECT_EQ(Operations(standins::kQELNDivide), (std::vector<std::string>{"GetBriefTrade", "CommitTradeState"}));
}

TEST_F(StateQuery, NotAQelnTradeGivesState8) {
  TradeBase& e = Ready();
  KeepQeln(e, L"0", 3);
  int state = 0;
  LCYBQELN::Trade trade;
  e.CommitTradeStateQeln(9007, kTradeNo, &state, &trade);
  EXPECT_EQ(e.resultState, 8);
  // The stored state is 3, so 0 shows that it is not passed on for such a trade.
  EXPECT_EQ(state, 0);
  EXPECT_EQ(Operations(standins::kQELNDivide), std::vector<std::string>{"GetBriefTrade"});
}

TEST_F(StateQuery, QelnUnknownTradeAndFailures) {
  const struct {
    const char* selector;
    int refusal;
    int state;
  } cases[] = {{"QELNDivide.GetBriefTrade", 2, 2},
               {"QELNDivide.GetBriefTrade", 1, 4},
               {"QELNDivide.CommitTradeState", 1, 4}};
  TradeBase& e = Ready();
  KeepQeln(e, L"1", 3);
  // Confirmed on this route here: the QELN service's word is final.
  e.tradeRoutes[kTradeNo] = TradeBase::DivisionRoute::Qeln;
  for (const auto& c : cases) {
    // Removes the previous case's rule; otherwise GetBriefTrade would still be refused in the
    // third case, which has to reach CommitTradeState.
    server_->scenario().Clear();
    server_->scenario().Set(c.selector, Rule::Refuse(c.refusal));
    int state = 0;
    LCYBQELN::Trade trade;
    e.CommitTradeStateQeln(9007, kTradeNo, &state, &trade);
    EXPECT_EQ(e.resultState, c.state) << c.selector << c.refusal;
    // qelnMessages is not cleared between the cases, so the second one also shows that a query
    // does not carry over the warning of the one before.
    const bool warned = [&] {
      for (const auto& m : e.qelnMessages)
        if (m.level == 1 && m.code == 6000) return true;
      return false;
    }();
    EXPECT_EQ(warned, c.refusal == 2) << c.selector << c.refusal;
  }
}

TEST_F(StateQuery, QelnCancelsTheWaitingDivisionFirst) {
  TradeBase& e = Ready();
  KeepQeln(e, L"0", 0);
  LCYBQELN::Trade waiting = LCYBQELN::Trade();
  waiting.tradeno = L"WAITING";
  LCYBQELN::Trade echo;
  LCYBQELN::StatInfoSeq list;
  ASSERT_EQ(e.qelnClient->DrugDivide(waiting, echo, list), 0);
  server_->recorder().Clear();
  e.divided = 1;
  // Sends the cancellation to the QELN service; OutpatientTradeIsSettledOnItsOwnRoute sets the
  // other route and expects it at the outpatient service.
  e.divisionRoute = TradeBase::DivisionRoute::Qeln;
  e.currentTradeNo = L"WAITING";
  int state = 0;
  LCYBQELN::Trade trade;
  e.CommitTradeStateQeln(9007, kTradeNo, &state, &trade);
  EXPECT_EQ(e.divided, 0);
  EXPECT_EQ(Operations(standins::kQELNDivide), (std::vector<std::string>{"CancelTrade", "GetBriefTrade"}));
}

// A trade is settled on the route that made it: one confirmed here on the
// outpatient route is never asked at QELN, and a waiting division is
// cancelled only where it was made.
TEST_F(StateQuery, OutpatientTradeIsSettledOnItsOwnRoute) {
  TradeBase& e = Ready();
  KeepWaiting(e);
  e.tradeRoutes[kTradeNo] = TradeBase::DivisionRoute::MZDivide;
  e.divided = 1;
  e.divisionRoute = TradeBase::DivisionRoute::MZDivide;
  e.currentTradeNo = L"WAITING";
  int state = 0;
  LCYBQELN::Trade trade;
  e.CommitTradeStateQeln(9007, kTradeNo, &state, &trade);
  EXPECT_EQ(e.resultState, 8);
  EXPECT_EQ(e.divided, 0);
  EXPECT_TRUE(Operations(standins::kQELNDivide).empty());
  // The trade asked about is not fetched here either: 8 leaves it to the caller to run the
  // outpatient query.
  EXPECT_EQ(Operations(standins::kMZDivide), std::vector<std::string>{"CancelTrade"});
}

// After a restart the route is not known: a trade QELN does not hold is
// looked for at the outpatient service.
TEST_F(StateQuery, TradeOfUnknownRouteIsAskedAtQelnThenAtTheOutpatientService) {
  TradeBase& e = Ready();
  int state = 0;
  LCYBQELN::Trade trade;
  e.CommitTradeStateQeln(9007, kTradeNo, &state, &trade);
  EXPECT_EQ(e.resultState, 8);
  // With no route noted, a trade missing at QELN is no warning yet, unlike the 2 and code 6000
  // given when the route is known to be QELN.
  EXPECT_TRUE(e.qelnMessages.empty());
  EXPECT_EQ(Operations(standins::kQELNDivide), std::vector<std::string>{"GetBriefTrade"});

  Keep(e, PendingTrade(20));
  LCYB::Trade fetched;
  // The second step is the caller's: after 8 it asks again with the outpatient query.
  e.CommitTradeState_Drugstore(kTradeNo, &state, &fetched);
  EXPECT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(state, 0);  // voided there
}

}  // namespace
