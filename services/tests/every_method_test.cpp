// Every method of every client, against a port where nothing listens: the
// failure value and exactly one message naming the operation, with the
// client's code, after what the list already held.

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/closed_port.h"
#include "services/country_diag_divide_client.h"
#include "services/mz_divide_client.h"
#include "services/nation_divide_client.h"
#include "services/qeln_divide_client.h"

namespace {

using namespace services;

using platform::testing::ClosedPort;

// Makes a client whose proxy points at a port of this machine where nothing listens. Making it
// must still succeed, so the missing server shows only when a method is called. Client supplies
// the name of the property its proxy is read from, which lets one helper serve the four clients.
template <class Client>
std::unique_ptr<Client> StoppedClient(const char* identity, int port) {
  Ice::InitializationData data;
  // InitializationData starts without a property set, so one has to be made before anything can be
  // set in it.
  data.properties = Ice::createProperties();
  data.properties->setProperty(Client::kProxyProperty,
                               std::string(identity) + ":tcp -p " + std::to_string(port) + " -t 300000");
  // The endpoint above names no host, so Ice takes it from this property; the calls then stay on
  // the loopback address.
  data.properties->setProperty("Ice.Default.Host", "127.0.0.1");
  // Starts as a failure, so that a constructor which never sets the result does not pass for one
  // that succeeded.
  int result = 1;
  std::wstring message;
  auto client = std::make_unique<Client>(data, result, message);
  EXPECT_EQ(result, 0);
  return client;
}

// One method to try. Seq is the message list of the client's own Slice module, a separate type for
// each client, which is why it is a parameter.
template <class Client, class Seq>
struct Case {
  // Also the start of the expected message, so it must match the operation's spelling there to the
  // letter, case included.
  std::wstring op;
  std::function<bool(Client&, Seq&)> call;  // true when the failure value came back
};

// Runs each case against a list that already holds one message, then checks the failure value, the
// count and the added message. The list is new for each case, so a count of 2 means that this call
// added exactly one.
template <class Client, class Seq>
void CheckAll(Client& client, int code, const std::vector<Case<Client, Seq>>& cases) {
  for (const auto& c : cases) {
    Seq messages;
    typename Seq::value_type earlier;
    // Level and code differ from the 2 and the client code expected of the new message, so the two
    // entries cannot be mistaken for each other.
    earlier.level = 1;
    earlier.code = 1;
    earlier.text = L"earlier";
    messages.push_back(earlier);
    // Narrowed character by character, which is enough because operation names are plain ASCII; it
    // only labels failures.
    const std::string name(c.op.begin(), c.op.end());
    EXPECT_TRUE(c.call(client, messages)) << name;
    // The lines below index messages[1], so a wrong count must stop here. ASSERT returns from
    // CheckAll, which means the cases after this one are not run.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, L"earlier");
    EXPECT_EQ(messages[1].level, 2);
    EXPECT_EQ(messages[1].code, code);
    // Only the start of the text is compared; whatever the client adds after it is left open. For
    // CancelTrade the message must begin with "CancelTrade服务器没响应！".
    const std::wstring head = c.op + L"服务器没响应！";
    EXPECT_EQ(messages[1].text.compare(0, head.size(), head), 0) << name;
  }
}

TEST(EveryMethod, OutpatientClient) {
  auto client = StoppedClient<MZDivideClient>("MZDivide", ClosedPort());
  using S = LCYB::StatInfoSeq;
  LCYB::Trade t = LCYB::Trade();
  std::wstring a, b;
  LCYB::StringMap map;
  // The failure value differs by method: the server time is a double here, so it is compared with
  // -1.0, the rest with -1. The cases that capture by reference share t, a, b and map, which must
  // outlive the CheckAll call below. A method added to the client needs its own entry, as nothing
  // lists them by itself.
  std::vector<Case<MZDivideClient, S>> cases = {
      {L"GetServerDateTime", [](MZDivideClient& c, S& m) { return c.GetServerDateTime(m) == -1.0; }},
      {L"GetPersonRedList",
       [](MZDivideClient& c, S& m) {
         LCYB::RedListInfo r = LCYB::RedListInfo();
         int n = 0;
         double d = 0;
         return c.GetPersonRedList(L"", 0, L"", 0, L"", L"", 0, r, n, d, m) == -1;
       }},
      {L"GetTreatment",
       [](MZDivideClient& c, S& m) {
         LCYB::TreatmentSeq s;
         return c.GetTreatment(L"", L"", s, m) == -1;
       }},
      {L"DrugDivide", [&](MZDivideClient& c, S& m) { return c.DrugDivide(t, t, m) == -1; }},
      {L"ExRecipeDivide", [&](MZDivideClient& c, S& m) { return c.ExRecipeDivide(t, t, m) == -1; }},
      {L"RefundmentDivide",
       [&](MZDivideClient& c, S& m) {
         return c.RefundmentDivide(L"", L"", L"", LCYB::Person(), LCYB::Treatment(), t, m) == -1;
       }},
      {L"CommitTrade",
       [](MZDivideClient& c, S& m) {
         // Amounts the call takes by reference, so they need variables of their own; literals
         // would not bind.
         double x = 0, y = 0;
         return c.CommitTrade(L"", L"", L"", L"", x, y, m) == -1;
       }},
      {L"WriteCardStatus", [](MZDivideClient& c, S& m) { return c.WriteCardStatus(L"", L"", L"", m) == -1; }},
      {L"CancelTrade", [](MZDivideClient& c, S& m) { return c.CancelTrade(L"", m) == -1; }},
      {L"ReTuvakReceipt", [&](MZDivideClient& c, S& m) { return c.ReTuvakReceipt(L"", L"", L"", t, m) == -1; }},
      {L"GetPosState",
       [](MZDivideClient& c, S& m) {
         bool f = false;
         return c.GetPosState(L"", L"", f, m) == -1;
       }},
      {L"GetTrade", [&](MZDivideClient& c, S& m) { return c.GetTrade(L"", L"", t, m) == -1; }},
      {L"MZGeneralDeal", [&](MZDivideClient& c, S& m) { return c.MZGeneralDeal(L"1", L"", L"", map, map, m) == -1; }},
      {L"SetTradeStateWithPersonalAccount",
       [](MZDivideClient& c, S& m) { return c.SetTradeStateWithPersonalAccount(L"", 1, 0, 0, 0, m) == -1; }},
      {L"ProcessCommonBizByXml",
       [&](MZDivideClient& c, S& m) { return c.ProcessCommonBizByXml(L"3001", L"", L"", a, b, m) == -1; }},
  };
  // The code expected in each message of this client; the other three tests expect 2020, 1912 and
  // 2021, so a client reporting under another's code fails.
  CheckAll(*client, 2000, cases);
}

TEST(EveryMethod, QelnClient) {
  auto client = StoppedClient<QELNDivideClient>("QELNDivide", ClosedPort());
  using C = QELNDivideClient;
  using S = LCYBQELN::StatInfoSeq;
  LCYBQELN::Trade t = LCYBQELN::Trade();
  LCYBQELN::Person p = LCYBQELN::Person();
  std::wstring a, b;
  LCYBQELN::StringMap map;
  int n = 0;
  // The server time is text in this client, so its failure value is L"-1" and not a number.
  // Several cases pass the same record as input and as result, which is enough here, since only
  // the return value and the messages are checked.
  std::vector<Case<C, S>> cases = {
      {L"GetServerDateTime", [](C& c, S& m) { return c.GetServerDateTime(m) == L"-1"; }},
      {L"GetPersonRedList", [&](C& c, S& m) { return c.GetPersonRedList(L"20180101", L"1", L"D", p, p, m) == -1; }},
      {L"UpdateDiagPersonBase",
       [](C& c, S& m) {
         return c.UpdateDiagPersonBase(L"", L"", L"", L"", L"", L"", LCYBQELN::InHospInfo(), LCYBQELN::ReferralInfo(),
                                       LCYBQELN::TreatmentSeq(), m) == -1;
       }},
      {L"UpdateInhPersonBase",
       [](C& c, S& m) {
         return c.UpdateInhPersonBase(L"", L"", L"", L"", LCYBQELN::InhTreatmentYearInfoSeq(),
                                      LCYBQELN::InhTreatmentCycInfo(), m) == -1;
       }},
      {L"DrugDivide", [&](C& c, S& m) { return c.DrugDivide(t, t, m) == -1; }},
      {L"ExRecipeDivide", [&](C& c, S& m) { return c.ExRecipeDivide(t, t, m) == -1; }},
      {L"RefundmentDivide", [&](C& c, S& m) { return c.RefundmentDivide(t, L"", L"", p, t, m) == -1; }},
      {L"CommitTrade",
       [](C& c, S& m) {
         double x = 0;
         LCYBQELN::DigitalSign d;
         // The message list is not the last argument here: a narrow text follows it, unlike the
         // wide ones before.
         return c.CommitTrade(L"", L"", L"", L"", x, d, m, "0") == -1;
       }},
      {L"CheckAccount", [&](C& c, S& m) { return c.CheckAccount(L"", a, b, m) == -1; }},
      {L"CommitTradeState", [&](C& c, S& m) { return c.CommitTradeState(L"", p, n, m) == -1; }},
      {L"CancelTrade", [](C& c, S& m) { return c.CancelTrade(L"", m) == -1; }},
      {L"GetPosState", [&](C& c, S& m) { return c.GetPosState(L"", L"", n, m) == -1; }},
      {L"GetTrade", [&](C& c, S& m) { return c.GetTrade(L"", L"", t, m) == -1; }},
      {L"MZGeneralDeal", [&](C& c, S& m) { return c.MZGeneralDeal(L"", L"", L"", map, map, m) == -1; }},
      {L"GetBriefTrade", [&](C& c, S& m) { return c.GetBriefTrade(L"", t, m) == -1; }},
      {L"GetCollectExRecipeInfo",
       [&](C& c, S& m) {
         LCYBQELN::EX2Trade e = LCYBQELN::EX2Trade();
         return c.GetCollectExRecipeInfo(p, e, m) == -1;
       }},
      {L"RecorrectDivideResult", [&](C& c, S& m) { return c.RecorrectDivideResult(L"", L"0", t, m) == -1; }},
  };
  CheckAll(*client, 2020, cases);
}

TEST(EveryMethod, OffSiteClient) {
  auto client = StoppedClient<NationDivideClient>("NationDivide", ClosedPort());
  using C = NationDivideClient;
  using S = LCYBDSNation::StatInfoSeq;
  LCYBDSNation::Trade t = LCYBDSNation::Trade();
  LCYBDSNation::Person p = LCYBDSNation::Person();
  std::wstring a, b;
  LCYBDSNation::StringMap map;
  int n = 0;
  // MZGeneralDeal takes two texts before its maps in this client, where the outpatient and QELN
  // clients take three.
  std::vector<Case<C, S>> cases = {
      {L"GetServerDateTime", [](C& c, S& m) { return c.GetServerDateTime(m) == L"-1"; }},
      {L"GetPersonInfoNation", [&](C& c, S& m) { return c.GetPersonInfoNation(L"", p, p, m) == -1; }},
      {L"DivideNation", [&](C& c, S& m) { return c.DivideNation(t, t, m) == -1; }},
      {L"TradeNation", [&](C& c, S& m) { return c.TradeNation(t, t, m) == -1; }},
      {L"RefundmentTradeAllNation", [&](C& c, S& m) { return c.RefundmentTradeAllNation(t, L"", p, t, m) == -1; }},
      {L"CommitTradeStateNation", [&](C& c, S& m) { return c.CommitTradeStateNation(L"", p, n, m) == -1; }},
      {L"TradeCheckNation", [&](C& c, S& m) { return c.TradeCheckNation(L"", a, b, m) == -1; }},
      {L"GetTradeNation", [&](C& c, S& m) { return c.GetTradeNation(L"", t, m) == -1; }},
      {L"MZGeneralDeal", [&](C& c, S& m) { return c.MZGeneralDeal(L"", L"", map, map, m) == -1; }},
  };
  CheckAll(*client, 1912, cases);
}

TEST(EveryMethod, CredentialClient) {
  auto client = StoppedClient<CountryDiagDivideClient>("CountryDiagDivide", ClosedPort());
  using C = CountryDiagDivideClient;
  using S = LCYBCountryEC::StatInfoSeq;
  LCYBCountryEC::Person p = LCYBCountryEC::Person();
  LCYBCountryEC::EcTokenCheck e = LCYBCountryEC::EcTokenCheck();
  std::wstring a;
  // localEcTokenCheck begins with a small letter, and has to here as well, since CheckAll compares
  // the message with this name.
  std::vector<Case<C, S>> cases = {
      {L"GetServerDateTime", [](C& c, S& m) { return c.GetServerDateTime(m) == L"-1"; }},
      {L"GetPersonRedList", [&](C& c, S& m) { return c.GetPersonRedList(p, p, m) == -1; }},
      {L"localEcTokenCheck", [&](C& c, S& m) { return c.localEcTokenCheck(e, e, m) == -1; }},
      {L"GetHospCodeFromDB", [&](C& c, S& m) { return c.GetHospCodeFromDB(a, m) == -1; }},
  };
  // One away from the QELN client's 2020, so the two are easily confused when a case is copied
  // between the tests.
  CheckAll(*client, 2021, cases);
}

}  // namespace
