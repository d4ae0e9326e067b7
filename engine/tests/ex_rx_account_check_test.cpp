// External prescriptions on both services and the reconciliation notice.
#include "support/text_convert.h"
#include "engine/tests/engine_fixture.h"
#include "platform/codepage.h"

namespace {

using standins::Rule;

// Kept wide here and passed through WStringToString at each comparison, because resultMessage
// holds the converted narrow text.
constexpr wchar_t kPersonFirst[] = L"请先调用，GetPersonInfo_DrugStore方法！";

TEST_F(EngineTest, PrescriptionsNeedAPersonRead) {
  TradeBase& e = Opened();
  std::wstring reply = L"untouched";
  e.GetExRxInfo(L"<request/>", reply);
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, WStringToString(kPersonFirst));
  EXPECT_EQ(reply, L"untouched");

  // Reset both fields, or the checks on the Qeln call could pass on values left by the first call.
  e.resultState = 0;
  e.resultMessage.clear();
  LCYBQELN::EX2Trade list;
  e.GetExRxInfoQeln(list);
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, WStringToString(kPersonFirst));
  // Counts cannot be negative, so a sum of 0 means neither service was called: the refusal comes
  // before any request goes out.
  EXPECT_EQ(Calls("ProcessCommonBizByXml") + Calls("GetCollectExRecipeInfo"), 0);
}

// The MZDivide service answers the request document (the stand-in echoes
// it); its result number alone fails nothing, a failed call does.
TEST_F(EngineTest, PrescriptionsFromTheMZDivideService) {
  struct Case {
    const char* name;
    std::optional<Rule> rule;
    int state;
    std::wstring reply;
    size_t messages;
  } cases[] = {
      {"answered", std::nullopt, 2, L"<request no=\"1\"/>", 0},
      {"non-zero result, no failure", Rule::Refuse(5), 2, L"", 0},
      {"call failed", Rule::Drop(), 4, L"", 1},
  };
  TradeBase& e = PersonRead(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine and server are shared by all cases, so a rule left from one row would otherwise
    // leak into the next.
    server_->scenario().Clear();
    if (c.rule) server_->scenario().Set("MZDivide.ProcessCommonBizByXml", *c.rule);
    e.messages.clear();
    // Seeds an old message to show that GetExRxInfo empties the list first. If it only appended,
    // the sizes would be 1, 1 and 2 instead of 0, 0 and 1.
    AddError(1, L"stale", e.messages);
    std::wstring reply;
    e.GetExRxInfo(L"<request no=\"1\"/>", reply);
    EXPECT_EQ(e.resultState, c.state);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(e.messages.size(), c.messages);
  }
}

TEST_F(EngineTest, PrescriptionsFromTheQelnService) {
  TradeBase& e = PersonRead(0);
  LCYBQELN::EX2Trade list;
  e.GetExRxInfoQeln(list);
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(list.person.card_no, e.qelnPersonResult.card_no);  // the stand-in answers the person it was asked for
  // Rules out the equality above holding merely because both card numbers are empty.
  EXPECT_FALSE(list.person.card_no.empty());

  // Unlike Refuse(5) on MZDivide, which still ends in state 2, a refusal here ends in state 4 with
  // a message.
  server_->scenario().Set("QELNDivide.GetCollectExRecipeInfo", Rule::Refuse(2));
  e.GetExRxInfoQeln(list);
  EXPECT_EQ(e.resultState, 4);
  // ASSERT stops the test here, since indexing an empty list below would be undefined.
  ASSERT_EQ(e.qelnMessages.size(), 1u);
  EXPECT_EQ(e.qelnMessages[0].text, L"替身服务拒绝了 GetCollectExRecipeInfo");
}

TEST_F(EngineTest, FinishedNoticeIsReconciled) {
  TradeBase& e = Engine();  // no Open needed
  e.HISFinishedNotice(L"QE0000000000000000000042");
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(e.accountCheckState, L"1");
  EXPECT_EQ(e.accountCheckInfo, L"已对账：QE0000000000000000000042");
  auto records = server_->recorder().Records();
  ASSERT_EQ(records.back().operation, "CheckAccount");
  EXPECT_EQ(records.back().arguments.at("tradeno"), "QE0000000000000000000042");

  server_->scenario().Set("QELNDivide.CheckAccount", Rule::Refuse(1));
  e.HISFinishedNotice(L"QE1");
  EXPECT_EQ(e.resultState, 4);
  // Counted after both notices, so nothing from the successful first one may remain in the list.
  EXPECT_EQ(e.qelnMessages.size(), 1u);
}

}  // namespace
