#include "support/text_convert.h"
#include "engine/tests/engine_fixture.h"

namespace {

using standins::Rule;

// A person read on the MZDivide route's records, and a bill the stand-in
// echoes with a 22-character trade number.
void MzReady(TradeBase& e) {
  e.redList.personcount = 50;
  e.divideRequest = LCYB::Trade();
  e.divideRequest.tradeno = std::wstring(22, L'7');
  // The account part of 8 and the cash of 2 make a bill of 10, which the test without a pad
  // expects to find wholly in cash.
  e.divideRequest.personcountpay = 8;
  e.divideRequest.cash = 2;
  e.pinCheckFlag = L"1";
}

class MzDivide : public EngineTest {};

TEST_F(MzDivide, DividesWithThePasswordChecked) {
  TradeBase& e = PersonRead(2);
  MzReady(e);
  EXPECT_TRUE(e.Divide_Drugstore(2)) << e.resultMessage;
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(e.divided, 1);
  // "1.001" first, then the person fill's "1.000" over it.
  EXPECT_EQ(e.divideRequest.version, L"1.000");
  EXPECT_EQ(e.divideRequest.person.card_no, L"CARD0001");
  EXPECT_GT(e.divideTime, 40000);
  EXPECT_EQ(Fake().pinModes, std::vector<int>{0});
  EXPECT_EQ(e.accountDealRequest[L"PSAM_ID"], L"123456789012");
  EXPECT_EQ(e.accountDealRequest.count(L"PASSWORD"), 0u);  // not kept after the check
  EXPECT_DOUBLE_EQ(e.divideResult.personcountpay, 8);
}

TEST_F(MzDivide, NoPadMovesTheAccountPartToCashInPrescriptionMode) {
  Set("KeyBoardFlag", "0");
  TradeBase& e = PersonRead(2);
  MzReady(e);
  EXPECT_TRUE(e.Divide_Drugstore(2));
  EXPECT_EQ(e.resultState, 2);
  EXPECT_DOUBLE_EQ(e.divideResult.personcountpay, 0);
  EXPECT_DOUBLE_EQ(e.divideResult.cash, 10);
  EXPECT_EQ(Fake().boxes.size(), 1u);
}

TEST_F(MzDivide, NoPadRefusesADirectPurchase) {
  Set("KeyBoardFlag", "0");
  TradeBase& e = PersonRead(1);
  MzReady(e);
  EXPECT_FALSE(e.Divide_Drugstore(1));
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.divided, 0);
}

// A chronic count of 9 still divides and 10 is refused with state 3. The count stays at 10 when
// the time request is dropped, yet the state becomes 4, so the time failure is met first.
TEST_F(MzDivide, ChronicCounterAndServerTime) {
  TradeBase& e = PersonRead(2);
  MzReady(e);
  Fake().mzInfo.chronicCount = 9;
  EXPECT_TRUE(e.Divide_Drugstore(2));
  Fake().mzInfo.chronicCount = 10;
  EXPECT_FALSE(e.Divide_Drugstore(2));
  EXPECT_EQ(e.resultState, 3);
  server_->scenario().Set("MZDivide.GetServerDateTime", Rule::Drop());
  const int reads = Calls("DrugDivide") + Calls("ExRecipeDivide");
  EXPECT_FALSE(e.Divide_Drugstore(2));
  EXPECT_EQ(e.resultState, 4);
  EXPECT_EQ(Calls("DrugDivide") + Calls("ExRecipeDivide"), reads);
}

// Each reason is tried alone: cure types 17 and 18 with the flag still "1", then type 11 with the
// flag "0". No pad read may be recorded over all three divisions.
TEST_F(MzDivide, NoPasswordNeeded) {
  TradeBase& e = PersonRead(2);
  MzReady(e);
  for (int curetype : {17, 18}) {
    e.divideRequest.curetype = curetype;
    EXPECT_TRUE(e.Divide_Drugstore(2));
  }
  e.divideRequest.curetype = 11;
  e.pinCheckFlag = L"0";
  EXPECT_TRUE(e.Divide_Drugstore(2));
  EXPECT_TRUE(Fake().pinModes.empty());
}

}  // namespace
