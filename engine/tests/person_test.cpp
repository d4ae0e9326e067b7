#include <cmath>
#include <ctime>

#include "support/text_convert.h"
#include "support/ole_date.h"
#include "engine/tests/engine_fixture.h"

namespace {

using standins::Rule;

TEST_F(EngineTest, PersonBeforeOpen) {
  TradeBase& e = Engine();
  e.GetPersonInfo_Drugstore(2);
  EXPECT_EQ(e.resultState, 4);
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_EQ(e.messages[0].code, 5001);
  EXPECT_EQ(e.messages[0].text, L"请先成功执行OPEN操作！");
  e.GetCardInfo();
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_EQ(e.messages[0].code, 5009);
}

TEST_F(EngineTest, PersonReadAsksTheRedList) {
  TradeBase& e = Opened();
  e.GetPersonInfo_Drugstore(2);
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(e.personRead, 1);
  EXPECT_EQ(e.routeFlag, 1);
  EXPECT_EQ(e.personType, 0);  // the stand-in's red list answers type 0
  EXPECT_EQ(e.qelnPersonResult.extension[L"clientVersion"], L"20180101");
  EXPECT_EQ(e.qelnPerson.card_no, L"CARD0001");
  EXPECT_EQ(e.qelnPerson.personname, L"张三");
  EXPECT_EQ(e.firstDiagHospital, "H001");
  EXPECT_GT(Fake().referenceDateSeen, 40000);
  // GetCardInfo clears the person read.
  e.GetCardInfo();
  EXPECT_EQ(e.resultState, 2);
  EXPECT_EQ(e.personRead, 0);
}

TEST_F(EngineTest, FundTypes) {
  TradeBase& e = Opened();
  for (int type : {3, 31, 32, 33, 91, 92, 93}) {
    Fake().person.fundtype = type;
    e.GetPersonInfo_Drugstore(2);
    EXPECT_EQ(e.resultState, 2) << type << e.resultMessage;
  }
  for (int type : {4, 0, 34}) {
    Fake().person.fundtype = type;
    e.GetPersonInfo_Drugstore(2);
    EXPECT_EQ(e.resultState, 1) << type;
    EXPECT_EQ(e.resultMessage, WStringToString(L"非开通险种不支持此项功能！"));
    EXPECT_EQ(e.personRead, 0);
  }
}

TEST_F(EngineTest, RouteFromTheRedList) {
  TradeBase& e = Opened();
  struct Case {
    const wchar_t* route;
    int flag;
  };
  for (Case c : {Case{L"0", 0}, Case{L"1", 1}, Case{L"x", 0}, Case{L" 2", 2}}) {
    e.qelnPerson.text14 = c.route;  // the stand-in answers it as the route text
    e.GetPersonInfo_Drugstore(2);
    ASSERT_EQ(e.resultState, 2);
    EXPECT_EQ(e.routeFlag, c.flag) << c.route;
  }
  e.qelnPerson.redlist.text8 = L"0";  // the stand-in answers it as the PIN-check flag
  e.GetPersonInfo_Drugstore(2);
  EXPECT_EQ(e.pinCheckFlag, L"0");
}

TEST_F(EngineTest, CardAndServiceFailures) {
  TradeBase& e = Opened();
  Fake().readPersonResult = -5;
  e.GetPersonInfo_Drugstore(2);
  EXPECT_EQ(e.resultState, 3);
  EXPECT_EQ(e.resultMessage, WStringToString(L"读卡失败"));
  Fake().readPersonResult = 0;
  Fake().readFirstResult = -1;
  e.GetPersonInfo_Drugstore(2);
  EXPECT_EQ(e.resultState, 3);
  Fake().readFirstResult = 0;
  server_->scenario().Set("QELNDivide.GetPersonRedList", Rule::Refuse(9));
  e.GetPersonInfo_Drugstore(2);
  EXPECT_EQ(e.resultState, 4);
  EXPECT_FALSE(e.qelnMessages.empty());
  server_->scenario().Set("QELNDivide.GetServerDateTime", Rule::Drop());
  e.GetPersonInfo_Drugstore(2);
  EXPECT_EQ(e.resultState, 4);
  EXPECT_EQ(e.personRead, 0);
}

double NowSecond() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
  return ParseDateTime(text);
}

// A QR-code person: the facade has parsed the code into both records.
void QrCustomer(TradeBase& e, const wchar_t* code) {
  e.ClearQelnPerson(e.qelnPerson);
  e.qelnPerson.text1 = L"2";
  e.qelnPerson.text3 = code;
  e.countryRequest.QRcode = code;
}

TEST_F(EngineTest, QrCodeLookupAndReuseWindow) {
  TradeBase& e = Opened();
  // A card customer on the MZDivide route with the PIN check off...
  e.qelnPerson.text14 = L"0";
  e.qelnPerson.redlist.text8 = L"0";
  e.GetPersonInfo_Drugstore(2);
  ASSERT_EQ(e.routeFlag, 0);

  // ...is followed by a QR customer: a new lookup, without the card.
  const int reads = Fake().personReads;
  QrCustomer(e, L"HOME-QR-1");
  e.GetPersonInfo_DSMultimedia(2);
  ASSERT_EQ(e.resultState, 2) << e.resultMessage;
  EXPECT_EQ(e.personRead, 1);
  EXPECT_EQ(e.routeFlag, 1);
  EXPECT_EQ(e.pinCheckFlag, L"");
  EXPECT_EQ(e.cardPerson.card_no, "");
  EXPECT_EQ(e.qelnPerson.personname, L"张三");
  EXPECT_EQ(Calls("GetPersonRedList"), 3);  // the card customer's, the lookup and the QR red list
  EXPECT_EQ(Fake().personReads, reads);

  // Within 30 s of server time the kept reply serves.
  e.lookupServerTime = NowSecond() - 29.0 / 86400;
  QrCustomer(e, L"HOME-QR-1");
  e.GetPersonInfo_DSMultimedia(2);
  EXPECT_EQ(e.resultState, 2) << e.resultMessage;
  // After that it has expired and is forgotten.
  e.lookupServerTime = NowSecond() - 31.0 / 86400;
  QrCustomer(e, L"HOME-QR-1");
  e.GetPersonInfo_DSMultimedia(2);
  EXPECT_EQ(e.resultState, 1);
  EXPECT_EQ(e.resultMessage, WStringToString(L"使用二维码操作业务时，该二维码已失效，请重新展码。"));
  EXPECT_EQ(e.countryReply.QRcode, L"");
}

TEST_F(EngineTest, QrCodeLookupFailure) {
  TradeBase& e = Engine();
  server_->scenario().Set("CountryDiagDivide.GetPersonRedList", Rule::Refuse(3));
  QrCustomer(e, L"QR-2");
  e.GetPersonInfo_DSMultimedia(2);  // no Open needed without a card
  EXPECT_EQ(e.resultState, 4);
  ASSERT_FALSE(e.qelnMessages.empty());
  EXPECT_EQ(e.qelnMessages[0].text, L"替身服务拒绝了 GetPersonRedList");
}

}  // namespace
