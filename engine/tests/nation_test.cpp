// The off-site sale against the stand-in national and credential services:
// the card-less person class, the kept QR lookup and its 30 seconds on the
// service clock, the home-region refusal, the version branch of the
// entitlement query, the division and trade with their trade numbers and
// states, the pending trade, the refund with its fund records, the trade
// check and the rollback.
#include <ctime>

#include "engine/tests/engine_fixture.h"
#include "support/text_convert.h"

namespace {

using platform::testing::ScopedEnv;
using standins::Rule;

std::string Text(const wchar_t* text) { return WStringToString(text); }

class Nation : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    start_ = static_cast<std::int64_t>(std::time(nullptr));
    ClockAt(0);
  }
  void ClockAt(std::int64_t seconds) { server_->scenario().SetClock(start_ + seconds); }

  // The facade has parsed a QR code into the lookup person and the request.
  void ShowsCode(TradeBase& e, const wchar_t* code) {
    e.ClearQelnPerson(e.qelnPerson);
    e.qelnPerson.text1 = L"2";
    e.qelnPerson.text3 = code;
    e.countryRequest.QRcode = code;
  }

  // An off-site person found by QR code, ready for the division.
  TradeBase& OffsitePerson(const wchar_t* code) {
    TradeBase& e = Engine();
    e.debugWait = [this](std::chrono::milliseconds wait) { waited_ += wait.count(); };
    ShowsCode(e, code);
    e.GetPersonInfoNation_Multimedia(2016);
    EXPECT_EQ(e.resultState, 2) << e.resultMessage;
    return e;
  }

  // A bill of one line of 2 x 2.50 under HIS trade number `hisTradeNo`.
  static void Bill(TradeBase& e, const wchar_t* hisTradeNo) {
    e.nationRequest.fundpayinfo.Histradeno = hisTradeNo;
    LCYBDSNation::FeeItem item{};
    item.itemno = 1;
    item.hiscode = L"HC1";
    item.hisitemname = L"阿莫西林";
    item.unitprice = 2.5;
    item.count = 2;
    item.NATION_SUBJECT_CODE = L"N01";
    e.nationRequest.feeitems = {item};
  }

  std::int64_t start_ = 0;
  long long waited_ = 0;
};

TEST_F(Nation, TheKeptLookupServesThirtySecondsOfServiceTime) {
  TradeBase& e = Engine();
  ShowsCode(e, L"QR-N1");
  e.GetPersonClass_Multimedia(2015);
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(e.nationPerson.areainfo.AreaCode, L"110000");
  EXPECT_EQ(e.nationPerson.text19, L"2");
  EXPECT_EQ(e.nationPersonRead, 0);
  EXPECT_EQ(Calls("GetPersonRedList"), 1);

  // 30 s later the kept reply serves: a time request, no second lookup.
  ClockAt(30);
  e.GetPersonInfoNation_Multimedia(2016);
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(e.nationPersonRead, 1);
  EXPECT_EQ(Calls("GetPersonRedList"), 1);
  EXPECT_EQ(Calls("GetPersonInfoNation"), 1);
  EXPECT_EQ(e.nationPersonResult.id_no, L"110101198005061234");

  // 31 s after a new lookup the code has expired and is forgotten...
  ClockAt(100);
  e.GetPersonClass_Multimedia(2015);
  ClockAt(131);
  e.nationPersonRead = 1;  // as an earlier query would have left it
  e.GetPersonInfoNation_Multimedia(2016);
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, Text(L"使用二维码操作业务时，该二维码已失效，请重新展码。"));
  EXPECT_EQ(e.countryReply.QRcode, L"");
  EXPECT_EQ(e.nationPersonRead, 1);  // the expiry leaves the gate as it was
  EXPECT_EQ(Calls("GetPersonInfoNation"), 1);

  // ...so the same code once more is a fresh lookup without a time check.
  server_->recorder().Clear();
  e.GetPersonInfoNation_Multimedia(2016);
  EXPECT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(Calls("GetPersonRedList"), 1);
  EXPECT_EQ(Calls("GetServerDateTime"), 0);
}

TEST_F(Nation, AHomeRegionPersonIsRefusedByTheOffsiteQueryOnly) {
  TradeBase& e = Engine();
  ShowsCode(e, L"HOME-1");
  e.GetPersonClass_Multimedia(2015);
  EXPECT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(e.nationPerson.areainfo.AreaCode, L"370100");
  for (int i = 0; i < 2; ++i) {  // the kept reply, then a fresh lookup
    if (i == 1) ShowsCode(e, L"HOME-2");
    e.GetPersonInfoNation_Multimedia(2016);
    EXPECT_EQ(e.resultState, 1) << i;
    EXPECT_EQ(e.resultMessage, Text(L"使用二维码操作业务时，该参保人为岚川参保人，业务流程中断。"));
    EXPECT_EQ(e.nationPersonRead, 0);
  }
  EXPECT_EQ(Calls("GetPersonInfoNation"), 0);
}

TEST_F(Nation, AVersionRequestOfTheServiceRunsTheVersionCheck) {
  server_->scenario().Set("NationDivide.GetPersonInfoNation", Rule::Refuse(3000));
  {
    TradeBase& e = Opened();
    ShowsCode(e, L"QR-V1");
    e.GetPersonInfoNation_Multimedia(2016);
    EXPECT_EQ(e.resultState, 4);  // a current version goes on to the service's answer
    EXPECT_EQ(e.deviceOpened, 1);
  }
  ServeUpdateVersion("1.00.0200");
  TradeBase& e = Engine();
  ShowsCode(e, L"QR-V2");
  e.GetPersonInfoNation_Multimedia(2016);
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, Text(L"现有版本需要更新，请重新启动应用程序。"));
  EXPECT_EQ(e.deviceOpened, 0);
  EXPECT_EQ(e.nationPersonRead, 0);
}

TEST_F(Nation, TheCardPathNeedsOpenAndReadsTheCard) {
  TradeBase& e = Engine();
  e.qelnPerson.text1 = L"1";
  e.GetPersonInfoNation_Multimedia(2016);
  EXPECT_EQ(e.resultState, 4);
  ASSERT_EQ(e.nationMessages.size(), 1u);
  EXPECT_EQ(e.nationMessages[0].code, 2016);
  Opened();
  e.qelnPerson.text1 = L"1";
  e.GetPersonInfoNation_Multimedia(2016);
  EXPECT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(e.nationPerson.text19, L"1");
  EXPECT_EQ(e.nationPerson.ic_no, L"CARD0001");
}

// The card path of the class query: Open first, then the card; a card that
// cannot be read is a card failure with the card library's message.
TEST_F(Nation, TheClassOfACardNeedsOpenAndAReadableCard) {
  struct Case {
    const char* name;
    bool opened;
    int readResult;
    int state;
  } cases[] = {{"not opened", false, 0, 4}, {"card not readable", true, -3, 3}, {"card read", true, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.reset();
    TradeBase& e = c.opened ? Opened() : Engine();
    Fake().readPersonResult = c.readResult;
    e.qelnPerson.text1 = L"1";
    e.nationPersonRead = 1;
    e.personRead = 1;
    e.resultMessage.clear();
    e.GetPersonClass_Multimedia(2015);
    EXPECT_EQ(e.resultState, c.state);
    if (c.state == 4) {
      ASSERT_EQ(e.nationMessages.size(), 1u);
      EXPECT_EQ(e.nationMessages[0].code, 2015);
      EXPECT_EQ(e.nationMessages[0].level, 2);
      EXPECT_EQ(e.nationMessages[0].text, kOpenFirst);
      EXPECT_EQ(e.personRead, 0);
    } else if (c.state == 3) {
      EXPECT_EQ(e.resultMessage, Text(L"读卡失败"));
      EXPECT_TRUE(e.nationMessages.empty());
    } else {
      EXPECT_EQ(e.cardPerson.card_no, "CARD0001");
      EXPECT_EQ(e.nationPersonRead, 0);
      EXPECT_EQ(e.personRead, 0);
    }
    EXPECT_EQ(Calls("GetPersonRedList"), 0);  // no credential lookup for a card
  }
}

TEST_F(Nation, DivisionsThenOneTradeUseUpThePersonQuery) {
  TradeBase& e = OffsitePerson(L"QR-D1");
  Bill(e, L"H0001");
  for (int i = 0; i < 2; ++i) {
    e.DivideNation();
    ASSERT_EQ(e.resultState, 2) << e.resultMessage;
    EXPECT_EQ(e.nationResult.tradeno.size(), 22u);
    EXPECT_EQ(e.currentTradeNo, e.nationResult.tradeno);
    EXPECT_EQ(e.nationResult.tradestate, 1);
  }
  EXPECT_NEAR(e.nationResult.feeall, 5.0, 1e-9);
  e.TradeNation();
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(e.nationResult.tradestate, 2);
  EXPECT_EQ(waited_, 0);
  e.TradeNation();
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, Text(L"请先调用，获取人员信息方法！"));
  e.DivideNation();
  EXPECT_EQ(e.resultState, 1);
  // The request carried the person and the fixed markers.
  for (const auto& r : server_->recorder().Records()) {
    if (r.operation != "DivideNation" && r.operation != "TradeNation") continue;
    EXPECT_EQ(r.arguments.at("Histradeno"), "H0001");
    EXPECT_EQ(r.arguments.at("text61"), "1");
  }
}

TEST_F(Nation, TheDebugSettingWaitsAMinuteBeforeTheTradeOnly) {
  Set("MedicareComTradeDebug", "1");
  TradeBase& e = OffsitePerson(L"QR-W1");
  Bill(e, L"H0002");
  e.DivideNation();
  EXPECT_EQ(waited_, 0);
  e.TradeNation();
  EXPECT_EQ(waited_, 60000);
  EXPECT_EQ(e.resultState, 2) << e.resultMessage;
}

TEST_F(Nation, ACancelledTradeIsStateSeven) {
  std::string error;
  ASSERT_TRUE(server_->scenario().Parse("NationDivide.TradeNation answer cancel\n", error)) << error;
  TradeBase& e = OffsitePerson(L"QR-C1");
  Bill(e, L"H0003");
  e.TradeNation();
  EXPECT_EQ(e.resultState, 7);
  ASSERT_FALSE(e.nationMessages.empty());
  EXPECT_EQ(e.nationMessages.back().code, 41);
}

TEST_F(Nation, ATradeWithoutAnswerIsLeftPendingNotUndone) {
  TradeBase& e = OffsitePerson(L"QR-P1");
  Bill(e, L"H0004");
  server_->scenario().Set("NationDivide.TradeNation", Rule::Drop());
  e.TradeNation();
  EXPECT_EQ(e.resultState, 4);
  EXPECT_EQ(e.resultMessage, Text(L"该交易挂起，请手动调用交易查询及回退接口。"));
  ASSERT_FALSE(e.nationMessages.empty());
  EXPECT_EQ(e.nationMessages.back().code, 2018);
  EXPECT_EQ(e.nationPersonRead, 0);
  EXPECT_EQ(Calls("CommitTradeStateNation"), 0);
  EXPECT_EQ(Calls("RefundmentTradeAllNation"), 0);

  // The HIS settles it: the service never took it, so it is cancelled.
  e.CommitTradeStateNation(L"H0004");
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(e.nationTradeState, -1);
}

TEST_F(Nation, ARefundAnswersTheFundRecordsAndUsesUpThePersonQuery) {
  TradeBase& e = OffsitePerson(L"QR-R1");
  Bill(e, L"H0005");
  e.TradeNation();
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;

  // Without a new person query the refund is refused.
  e.RefundmentTradeAllNation(L"H0006", L"H0005", L"OP", L"ignored");
  EXPECT_EQ(e.resultState, 1);

  ShowsCode(e, L"QR-R2");
  e.GetPersonInfoNation_Multimedia(2016);
  ASSERT_EQ(e.resultState, 2);
  e.RefundmentTradeAllNation(L"H0006", L"UNKNOWN", L"OP", L"F9");
  EXPECT_EQ(e.resultState, 4);
  EXPECT_EQ(e.nationPersonRead, 1);  // a refusal keeps the query for another try

  e.RefundmentTradeAllNation(L"H0006", L"H0005", L"OP", L"F9");
  ASSERT_EQ(e.resultState, 2);
  EXPECT_EQ(e.nationPersonRead, 0);
  ASSERT_EQ(e.nationResult.fundpayinfo.fundpayitems.size(), 1u);
  EXPECT_EQ(e.nationResult.fundpayinfo.fundpayitems[0].FundCode, L"310");
  EXPECT_NEAR(e.nationResult.fundpayinfo.fundpayitems[0].FundPay, -3.5, 1e-9);
  EXPECT_EQ(e.nationResult.tradeno.size(), 22u);
  const auto records = server_->recorder().Records();
  const auto& last = records.back();
  EXPECT_EQ(last.operation, "RefundmentTradeAllNation");
  EXPECT_EQ(last.arguments.at("Histradeno"), "H0006");
  EXPECT_EQ(last.arguments.at("OriginalHisTradeNo"), "H0005");
  EXPECT_EQ(last.arguments.at("text61"), "1");

  // The check and the rollback work from the HIS trade number alone.
  e.TradeCheckNation(L"H0006");
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(e.checkFlag, L"1");
  e.CommitTradeStateNation(L"H0006");
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(e.nationTradeState, 2);
}

TEST_F(Nation, ARefundWithoutAnswerIsLeftPending) {
  TradeBase& e = OffsitePerson(L"QR-R3");
  server_->scenario().Set("NationDivide.RefundmentTradeAllNation", Rule::Drop());
  e.RefundmentTradeAllNation(L"H0008", L"H0007", L"OP", L"");
  EXPECT_EQ(e.resultState, 4);
  EXPECT_EQ(e.resultMessage, Text(L"该交易挂起，请手动调用交易查询及回退接口。"));
  EXPECT_EQ(e.nationMessages.back().code, 2020);
  EXPECT_EQ(e.nationPersonRead, 1);
}

TEST_F(Nation, ARefundCancelledByTheServiceIsStateSeven) {
  TradeBase& e = OffsitePerson(L"QR-R4");
  Bill(e, L"H0009");
  e.TradeNation();
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  ShowsCode(e, L"QR-R5");
  e.GetPersonInfoNation_Multimedia(2016);
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  std::string error;
  ASSERT_TRUE(server_->scenario().Parse("NationDivide.RefundmentTradeAllNation answer cancel\n", error)) << error;
  e.RefundmentTradeAllNation(L"H0010", L"H0009", L"OP", L"");
  EXPECT_EQ(e.resultState, 7);
  EXPECT_EQ(e.nationPersonRead, 0);  // answered: the person query is used up
  EXPECT_LT(e.nationResult.tradestate, 0);
  ASSERT_FALSE(e.nationMessages.empty());
  EXPECT_EQ(e.nationMessages.back().code, 42);
}

// Only a call that may have reached the service and went unanswered leaves
// the off-site trade or refund pending; one refused at the connection never
// left the counter and is a plain failure with the client's own message.
TEST_F(Nation, OnlyAnUnansweredTradeOrRefundIsPending) {
  std::string closedPort;
  {
    standins::StandinServer gone(std::map<std::string, int>{{standins::kNationDivide, 0}});
    closedPort = gone.ProxyText(standins::kNationDivide);
  }
  const std::string servedPort = server_->ProxyText(standins::kNationDivide);
  struct Case {
    const char* name;
    bool refund;
    bool sent;  // the request left; its reply is lost
  } cases[] = {{"trade unanswered", false, true},
               {"trade refused at the connection", false, false},
               {"refund unanswered", true, true},
               {"refund refused at the connection", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.reset();
    Set("NationMZDivide.Proxy", c.sent ? servedPort : closedPort);
    server_->scenario().Set(c.refund ? "NationDivide.RefundmentTradeAllNation" : "NationDivide.TradeNation",
                            Rule::Drop());
    TradeBase& e = Engine();
    e.nationPersonRead = 1;  // as a person query would have left it
    e.nationMessages.clear();
    if (c.refund) {
      e.RefundmentTradeAllNation(L"H0012", L"H0011", L"OP", L"");
    } else {
      Bill(e, L"H0011");
      e.TradeNation();
    }
    EXPECT_EQ(e.resultState, 4);
    const short ownErrorNo = c.refund ? 2020 : 2018;
    ASSERT_FALSE(e.nationMessages.empty());
    if (c.sent) {
      EXPECT_EQ(e.resultMessage, Text(L"该交易挂起，请手动调用交易查询及回退接口。"));
      EXPECT_EQ(e.nationMessages.back().code, ownErrorNo);
    } else {
      EXPECT_EQ(e.resultMessage, "");
      EXPECT_EQ(e.nationMessages.back().code, 1912);  // the client's own failure
      for (const auto& m : e.nationMessages) EXPECT_NE(m.code, ownErrorNo);
    }
    // A refund keeps the person query for another try; a trade uses it up.
    EXPECT_EQ(e.nationPersonRead, c.refund ? 1 : 0);
  }
}

TEST(ClearTradeNumbers, ZeroesNumbersAndKeepsTextsPersonAndSequences) {
  LCYBDSNation::Trade t{};
  t.tradeno = L"T";
  t.feeall = 1;
  t.tradestate = 3;
  t.treatment2.amount9 = 4;
  t.medicatalog.registfee = 5;
  t.fundpayinfo.amount14 = 6;
  t.person.personname = L"P";
  t.feeitems.resize(2);
  t.fundpayinfo.Histradeno = L"H";
  TradeBase::ClearTradeNumbers(t);
  EXPECT_EQ(t.feeall, 0);
  EXPECT_EQ(t.tradestate, 0);
  EXPECT_EQ(t.treatment2.amount9, 0);
  EXPECT_EQ(t.medicatalog.registfee, 0);
  EXPECT_EQ(t.fundpayinfo.amount14, 0);
  EXPECT_EQ(t.tradeno, L"T");
  EXPECT_EQ(t.person.personname, L"P");
  EXPECT_EQ(t.feeitems.size(), 2u);
  EXPECT_EQ(t.fundpayinfo.Histradeno, L"H");
}

}  // namespace
