#include "support/text_convert.h"
#include "engine/tests/engine_fixture.h"

namespace {

using standins::Rule;

constexpr wchar_t kDirectCashOnly[] =
    L"费用分解，在自主购药模式下，由于密码验证未通过导致无法使用个人账户，交易中断。";
constexpr wchar_t kPasswordFailed[] = L"处理个人账户密码失败，交易不能继续！";

// The bill as the facade parsed it: the trade asks for the password check
// with a personal-account part the stand-in echoes back.
void Bill(TradeBase& e, double accountPart = 10, const wchar_t* checkFlag = L"1") {
  // Both the request and the result are cleared, because one engine may divide several bills in a
  // test and an old code or fee must not satisfy a later check.
  e.ClearQelnTrade(e.qelnRequest);
  e.ClearQelnTrade(e.qelnResult);
  e.messages.clear();
  e.qelnMessages.clear();
  e.qelnRequest.tradeno.clear();  // the stand-in numbers and dates the trade
  e.qelnRequest.tradedate.clear();
  e.qelnRequest.text3 = checkFlag;
  e.qelnRequest.personcountpay = accountPart;
}

// The index operator adds an empty entry when the key is missing, so a division that set no code
// reads as an empty text here.
std::wstring Code(TradeBase& e) { return e.qelnResult.extension[L"verifyFlag"]; }

TEST_F(EngineTest, DivideWithThePinFromThePad) {
  TradeBase& e = PersonRead(1);
  ASSERT_EQ(e.keypadOpen, 1);
  Bill(e);
  e.DivideQeln(1);
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(e.divided, 1);
  EXPECT_EQ(Code(e), L"0");
  EXPECT_EQ(e.currentTradeNo.size(), 22u);
  EXPECT_GT(e.divideTime, 40000);
  EXPECT_EQ(Fake().displayed, std::vector<std::string>{WStringToString(L"金额:10.00")});
  EXPECT_EQ(Fake().pinModes, std::vector<int>{0});
  // The request as the engine completed it.
  EXPECT_EQ(e.qelnRequest.trademicode, L"12345678901");
  EXPECT_EQ(e.qelnRequest.version, L"1.000");
  EXPECT_EQ(e.qelnRequest.buymode, L"1");
  EXPECT_EQ(e.qelnRequest.signver, L"2");
  EXPECT_EQ(e.qelnRequest.certid, L"CARD0001");
  // The digest is not kept after the check.
  EXPECT_EQ(e.pinCiphertext, "");
  EXPECT_EQ(e.accountDealRequest.count(L"password"), 0u);
  EXPECT_EQ(e.accountDealRequest[L"psnno"], L"P0001");
}

// One scripted course of PIN entry with its expected end. pins and pinResults are the pad's
// answers in the order of the reads, and buttons those of the message boxes. message is compared
// only when state is not 2.
struct PinCase {
  const char* name;
  int buyMode;
  std::vector<std::string> pins;
  std::vector<int> pinResults;
  std::vector<int> buttons;
  const wchar_t* code;
  int state;
  std::string message;
  int divided;
};

// Lets the test library show a failing case by its name instead of the bytes of the struct.
void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name; }

class PinOutcomes : public EngineTest, public ::testing::WithParamInterface<PinCase> {};

TEST_P(PinOutcomes, CorrectionAndOutcome) {
  const PinCase& c = GetParam();
  TradeBase& e = PersonRead(c.buyMode);
  Fake().pins = c.pins;
  Fake().pinResults = c.pinResults;
  Fake().buttons = c.buttons;
  Bill(e);
  e.DivideQeln(c.buyMode);
  EXPECT_EQ(e.resultState, c.state) << e.resultMessage;
  if (c.state != 2) { EXPECT_EQ(e.resultMessage, c.message); }
  EXPECT_EQ(e.divided, c.divided);
  EXPECT_EQ(Code(e), c.code);
}

// Code "7" stands here for an entry given up at the pad: the read fails with -32 and button 2 is
// not the 1 that means go on. In prescription mode the trade still ends divided with state 2; in
// direct mode the same answers give state 1 and nothing divided. The code is set in both, which is
// why it is checked for failed trades as well.
INSTANTIATE_TEST_SUITE_P(
    Engine, PinOutcomes,
    ::testing::Values(PinCase{"Verified", 2, {"123456"}, {}, {}, L"0", 2, "", 1},
                      PinCase{"RefusedTwoPrescription", 2, {"222222"}, {}, {}, L"2", 2, "", 1},
                      PinCase{"RefusedThreeDirect", 1, {"333333"}, {}, {}, L"3", 1, WStringToString(kDirectCashOnly), 0},
                      PinCase{"WrongThenRight", 2, {"111111", "123456"}, {}, {}, L"0", 2, "", 1},
                      PinCase{"PadRetryDeclinedPrescription", 2, {}, {-32}, {2}, L"7", 2, "", 1},
                      PinCase{"PadRetryDeclinedDirect", 1, {}, {-32}, {2}, L"7", 1, WStringToString(kDirectCashOnly), 0},
                      PinCase{"PadRetriedThenRight", 2, {"0", "123456"}, {-32, 0}, {1}, L"0", 2, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The first read uses mode 0 and the repeat mode 1. No button is scripted, and the box text shows
// that the failure reason comes from the device.
TEST_F(EngineTest, RetriedPadReadsUseModeOne) {
  TradeBase& e = PersonRead(2);
  Fake().pinResults = {-32, 0};
  Bill(e);
  e.DivideQeln(2);
  EXPECT_EQ(Fake().pinModes, (std::vector<int>{0, 1}));
  EXPECT_EQ(Fake().boxes.back(), WStringToString(L"获取密码失败，提示信息为：超时，是否继续获取密码？"));
}

// With the check flag "0" an account part of 10 still divides, under code "8", and the pad is not
// touched.
TEST_F(EngineTest, NoCheckNeededSendsEight) {
  TradeBase& e = PersonRead(2);
  Bill(e, 10, L"0");
  e.DivideQeln(2);
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(Code(e), L"8");
  EXPECT_TRUE(Fake().pinModes.empty());
}

// Two amounts on either side of the limit for a usable account part. With 0.0002 the missing pad
// is reported in one box and the trade goes on with code "9"; 0.0001 does not count as above the
// limit, shows no box and ends with state 1.
TEST_F(EngineTest, NoPinDevice) {
  Set("KeyBoardFlag", "0");
  TradeBase& e = PersonRead(2);
  Bill(e, 0.0002);
  e.DivideQeln(2);
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(Code(e), L"9");
  EXPECT_EQ(Fake().boxes.size(), 1u);

  // Emptied so that the last check sees only boxes of the second division.
  Fake().boxes.clear();
  Bill(e, 0.0001);
  e.DivideQeln(2);
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, WStringToString(kPasswordFailed));
  EXPECT_TRUE(Fake().boxes.empty());
}

TEST_F(EngineTest, TouchKeyboard) {
  Set("ZEBUseSoftKB", "1");
  TradeBase& e = PersonRead(2);
  Bill(e);
  e.DivideQeln(2);
  EXPECT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(Code(e), L"0");
  EXPECT_EQ(Fake().encryptInputs, std::vector<std::string>{"123456QK47TR02WM"});
  EXPECT_TRUE(Fake().pinModes.empty());

  // The holder declines: cash only.
  Fake().touchResults = {-1};
  Fake().touchCalls = 0;
  Bill(e);
  e.DivideQeln(2);
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(Code(e), L"7");
}

// In either buy mode the operator learns that the keypad could not be
// shown, not that the PIN check failed.
class KeypadNotShown : public EngineTest, public ::testing::WithParamInterface<int> {};

// The result -2 differs from the holder declining, which is -1 and leads to code "7" in the touch
// keyboard test. Here the trade must stop in both buy modes.
TEST_P(KeypadNotShown, FailsWithoutDividingAgain) {
  const int buyMode = GetParam();
  Set("ZEBUseSoftKB", "1");
  TradeBase& e = PersonRead(buyMode);
  Fake().touchResults = {-2};
  Fake().touchCalls = 0;
  Bill(e);
  // Taken just before the division, so that the later comparison measures this division alone and
  // not calls made while the person was read.
  const int checks = Calls("MZGeneralDeal");
  const int corrections = Calls("RecorrectDivideResult");
  e.DivideQeln(buyMode);
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, WStringToString(L"无法显示密码输入界面，请检查显示设置！"));
  EXPECT_EQ(e.divided, 0);
  // Neither a check nor a division without the account (code "7").
  EXPECT_EQ(Calls("MZGeneralDeal"), checks);
  EXPECT_EQ(Calls("RecorrectDivideResult"), corrections);
  EXPECT_TRUE(Fake().boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Engine, KeypadNotShown, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Direct" : "Prescription"; });

// When the digest cannot be made there is nothing to check, so the trade ends with state 1 and the
// number of service calls stays the same.
TEST_F(EngineTest, TouchKeyboardDigestFailureSendsNothing) {
  Set("ZEBUseSoftKB", "1");
  TradeBase& e = PersonRead(2);
  Fake().encryptResult = -991;
  Bill(e);
  const int checks = Calls("MZGeneralDeal");
  e.DivideQeln(2);
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, WStringToString(kPasswordFailed));
  EXPECT_EQ(Calls("MZGeneralDeal"), checks);
}

// One engine is taken through the refusals in turn, each step removing the cause of the one
// before: no person read, then a buy mode of 2 against a person read with 1, then the account's
// balance and state.
TEST_F(EngineTest, DivideRefusals) {
  TradeBase& e = Opened();
  Bill(e);
  e.DivideQeln(2);
  EXPECT_EQ(e.resultMessage, WStringToString(L"请先调用，GetPersonInfo_DrugStore方法！"));
  e.GetPersonInfo_Drugstore(1);
  e.DivideQeln(2);
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage,
            WStringToString(L"费用分解接口传入的购药方式字段与获取人员信息传入的购药方式不符，不能进行后续操作。"));
  e.qelnPersonResult.redlist.personcount = 0;
  e.qelnPersonResult.redlist.text4 = L"3";
  e.DivideQeln(1);
  EXPECT_EQ(e.resultMessage,
            WStringToString(L"在直接购药模式下，该参保人的个人账户余额为零且个人账户状态为不可用，无法进行后续个人账户相关操作。"));
  // A balance of 0.001 already counts as not zero, so the message now names the account's state
  // alone.
  e.qelnPersonResult.redlist.personcount = 0.001;
  e.DivideQeln(1);
  EXPECT_EQ(e.resultMessage, WStringToString(L"在直接购药模式下，该参保人的个人账户状态为不可用，无法进行后续个人账户相关操作。"));
  e.redList.personcount = 0;  // the MZDivide route's red list is not read here
  e.qelnPersonResult.redlist.text4 = L"1";
  e.DivideQeln(1);
  EXPECT_EQ(e.resultState, 2) << e.resultMessage;
}

// Four failures one after another on the same engine. Bill renews the request before each, and the
// service rules are cleared after the first so that the next two bills are divided normally.
TEST_F(EngineTest, DivideServiceFailuresAndBadTrades) {
  TradeBase& e = PersonRead(2);
  server_->scenario().Set("QELNDivide.ExRecipeDivide", Rule::Refuse(4));
  Bill(e);
  e.DivideQeln(2);
  EXPECT_EQ(e.resultState, 4);
  EXPECT_EQ(e.qelnMessages.size(), 1u);
  server_->scenario().Clear();

  Bill(e);
  // One character short of the required 22.
  e.qelnRequest.tradeno = std::wstring(21, L'1');
  e.DivideQeln(2);
  EXPECT_EQ(e.resultState, 1);
  // Checks only how the message begins; rfind from position 0 gives 0 just when the text starts
  // with it.
  EXPECT_EQ(e.resultMessage.rfind(WStringToString(L"费用分解,由系统产生的交易流水号长度不为22位"), 0), 0u);
  EXPECT_EQ(e.divided, 0);

  Bill(e);
  e.qelnRequest.tradeno = std::wstring(22, L'2');
  e.qelnRequest.tradedate = L"-1";
  e.DivideQeln(2);
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.divided, 0);
  // Counted over the whole test so far: one cancel, and no correction for the refused trades.
  EXPECT_EQ(Calls("CancelTrade"), 1);
  EXPECT_EQ(Calls("RecorrectDivideResult"), 0);

  // Here the division itself succeeds and the correction after it is refused. The trade then ends
  // with state 1 and the password message, and the service's own messages are kept in
  // qelnMessages.
  server_->scenario().Set("QELNDivide.RecorrectDivideResult", Rule::Refuse(6));
  Bill(e);
  e.DivideQeln(2);
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, WStringToString(kPasswordFailed));
  EXPECT_FALSE(e.qelnMessages.empty());
}

}  // namespace
