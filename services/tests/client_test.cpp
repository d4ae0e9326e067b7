// The four clients against the stand-in services on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "services/country_diag_divide_client.h"
#include "services/mz_divide_client.h"
#include "services/nation_divide_client.h"
#include "services/qeln_divide_client.h"
#include "encoded.h"
#include "platform/codepage.h"
#include "platform/testing/closed_port.h"
#include "standin.h"

namespace {

using namespace services;
using services::testing::Encoded;
using standins::Rule;
using standins::StandinServer;

// Checks what the clients put on the wire and what they hand back when a call succeeds, is refused
// or fails. ClientTest owns a server that hosts the four services; its tests build clients through
// MakeClient, script faults through the scenario and read the requests that arrived from the
// recorder. A rule has to be set before the call it is meant to affect. Whole structures are
// compared through Encoded(), which spares the tests a list of fields. The ClientFailure tests
// need no fixture: they use a closed port, or properties that yield no proxy.
const std::wstring kNoResponseText = L"服务器没响应！";

// Properties as the settlement engine sets them for one client.
Ice::InitializationData ClientData(const char* property, const std::string& endpoint,
                                   const std::string& acmTimeout = "") {
  Ice::InitializationData data;
  data.properties = Ice::createProperties();
  data.properties->setProperty(property, endpoint);
  // The endpoints built in these tests name no host, so this default is what sends them to
  // loopback.
  data.properties->setProperty("Ice.Default.Host", "127.0.0.1");
  data.properties->setProperty("Ice.Warn.Connections", "0");
  // Ice counts this limit in kilobytes, so messages may reach 64000 KB.
  data.properties->setProperty("Ice.MessageSizeMax", "64000");
  // In seconds. Left unset when empty, so that Ice's own default applies.
  if (!acmTimeout.empty()) data.properties->setProperty("Ice.ACM.Client.Timeout", acmTimeout);
  return data;
}

using platform::testing::ClosedPort;

// Builds a client from its own kProxyProperty and checks that construction succeeded. The checks
// are EXPECTs, so a failure is reported but the client is still returned.
template <class Client>
std::unique_ptr<Client> MakeClient(const std::string& endpoint, const std::string& acmTimeout = "") {
  // Both start with values that success must not leave behind: the constructor has to write 0 over
  // 99 and an empty text over "x", or the checks fail.
  int result = 99;
  std::wstring message = L"x";
  auto client = std::make_unique<Client>(ClientData(Client::kProxyProperty, endpoint, acmTimeout), result, message);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(message, L"");
  return client;
}

// A text shorter than the head compares unequal and gives false without throwing, because the
// start position 0 is valid even in an empty text.
bool StartsWith(const std::wstring& text, const std::wstring& head) { return text.compare(0, head.size(), head) == 0; }

// Clients are locals of the test bodies, so they are gone before the fixture destroys server_.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest()
      : server_({{standins::kMZDivide, 0},
                 {standins::kQELNDivide, 0},
                 {standins::kNationDivide, 0},
                 {standins::kCountryDiagDivide, 0}}) {}

  // Port 40123 with options "-t 500" gives "name:tcp -p 40123 -t 500". Without options nothing
  // follows the port, not even a space.
  std::string Endpoint(const char* service, const std::string& options = "") const {
    std::string text = std::string(service) + ":tcp -p " + std::to_string(server_.Port(service));
    return options.empty() ? text : text + " " + options;
  }

  // One list for all four services, in order of arrival when the calls are made one after another.
  std::vector<standins::RequestRecord> Records() { return server_.recorder().Records(); }

  StandinServer server_;
};

// A trade with every kind of member filled, Chinese text and 300 fee lines.
LCYB::Trade FullTrade() {
  // Nothing in here may depend on time or chance: the malformed-reply test compares a trade with a
  // second one built by another call and expects equal bytes.
  LCYB::Trade t = LCYB::Trade();
  t.tradeno = L"T20240301-0001";
  t.psysn = L"PS";
  t.trademicode = L"H001";
  t.text2 = L"备注";
  t.trademiname = L"第一人民医院药店";
  t.feeno = L"F0001";
  t.curetype = 11;
  t.number1 = -7;
  t.tradedate = 45352.385;
  t.feeall = 1234.56;
  t.personcountpay = -12.5;
  t.version = L"1.001";
  t.sender = L"HIS 5.0";
  t.person.card_no = L"C123";
  t.person.personname = L"张三丰";
  t.person.flag1 = true;
  t.person.birthday = 32874.0;
  t.person.redlist.ischronichosp = true;
  t.person.redlist.personcount = 88.8;
  t.person.redlist.text11 = L"尾";
  for (int i = 0; i < 300; ++i) {
    LCYB::FeeItem item = LCYB::FeeItem();
    item.itemno = i;
    item.hisitemname = L"阿莫西林胶囊 " + std::to_wstring(i);
    item.itemtype = static_cast<short>(i % 3);
    item.unitprice = 1.25 * i;
    item.count = 2;
    item.fee_type = L"甲";
    item.state = -1;
    item.EX_RECIPE_DETAIL_NO = L"R" + std::to_wstring(i);
    t.feeitems.push_back(item);
  }
  t.treatmentBefore.year = 2024;
  t.treatmentAfter.tradecount = 5;
  LCYB::Recipe recipe = LCYB::Recipe();
  recipe.drname = L"李医生";
  recipe.recipedate = 45351.5;
  t.recipes.push_back(recipe);
  // Ice puts _cpp_ before a Slice name that is a C++ keyword; _cpp_operator below comes about in
  // the same way.
  t.medicatalog._cpp_register = 5;
  t.flag1 = true;
  t.signedVersion = 1;
  t._cpp_operator = L"操作员";
  t.extension[L"键"] = L"值";
  // An entry with an empty value has to survive as an entry, not vanish from the map.
  t.extension[L"a"] = L"";
  t.codeTexts.push_back(LCYB::CodeTextItem{3, L"代码"});
  t.accsubtractsn2 = L"A2";
  t.exchangedate = 45352.25;
  t.buymode = L"1";
  t.textTriples.push_back(LCYB::TextTriple{L"一", L"二", L"三"});
  return t;
}

TEST_F(ClientTest, FullTradeRoundTripsUnchanged) {
  auto client = MakeClient<MZDivideClient>(Endpoint(standins::kMZDivide));
  const LCYB::Trade request = FullTrade();
  LCYB::Trade result = LCYB::Trade();
  LCYB::StatInfoSeq messages;
  ASSERT_EQ(client->DrugDivide(request, result, messages), 0) << (messages.empty() ? "" : platform::WideToUtf8(messages[0].text));
  EXPECT_EQ(Encoded(result), Encoded(request));
  EXPECT_EQ(result.feeitems.size(), 300u);
  EXPECT_EQ(result.person.personname, L"张三丰");
  EXPECT_TRUE(messages.empty());
}

TEST_F(ClientTest, QelnAndOffSiteTradesRoundTrip) {
  auto qeln = MakeClient<QELNDivideClient>(Endpoint(standins::kQELNDivide, "-t 300000"));
  LCYBQELN::Trade request = LCYBQELN::Trade();
  request.tradeno = L"Q1";
  request.person.textQuad.text4 = L"四";
  request.person.redlist.extension[L"k"] = L"值";
  request.extension2[L"末"] = L"尾";
  request.number3 = 42;
  // Both items are copies of one value-initialised item. Only the second then gets an extension
  // entry, so a map attached to the wrong item would show.
  request.feeitems.resize(2, LCYBQELN::FeeItem());
  request.feeitems[1].extension[L"itemname"] = L"药";
  LCYBQELN::Trade result = LCYBQELN::Trade();
  LCYBQELN::StatInfoSeq messages;
  ASSERT_EQ(qeln->DrugDivide(request, result, messages), 0);
  EXPECT_EQ(Encoded(result), Encoded(request));

  auto nation = MakeClient<NationDivideClient>(Endpoint(standins::kNationDivide, "-t 180000"));
  LCYBDSNation::Trade tradein = LCYBDSNation::Trade();
  tradein.feeno = L"N1";
  tradein.person.areainfo.Person_manage = L"管理";
  // The fund name sent here differs from the one expected in the answer, so an echoed record would
  // not pass.
  tradein.fundpayinfo.fundpayitems.push_back(LCYBDSNation::FundPayItem{1, L"a", L"F1", L"统筹基金", 9.5});
  tradein.extrainfo[L"x"] = L"y";
  LCYBDSNation::Trade tradeout = LCYBDSNation::Trade();
  LCYBDSNation::StatInfoSeq statinfos;
  ASSERT_EQ(nation->DivideNation(tradein, tradeout, statinfos), 0);
  // The service answers its own fund records; the person travels back.
  EXPECT_EQ(tradeout.fundpayinfo.fundpayitems.at(0).FundName, L"基本医疗保险统筹基金");
  EXPECT_EQ(tradeout.person.areainfo.Person_manage, L"管理");
  LCYBDSNation::Trade fetched = LCYBDSNation::Trade();
  // Reads the division back by the feeno sent above, so it has to follow DivideNation. Equal bytes
  // show that the stored trade is the one that was answered.
  ASSERT_EQ(nation->GetTradeNation(L"N1", fetched, statinfos), 0);
  EXPECT_EQ(Encoded(fetched), Encoded(tradeout));
}

TEST_F(ClientTest, RequestsCarryEncodingModeAndOnlyTheirOwnContexts) {
  auto mz = MakeClient<MZDivideClient>(Endpoint(standins::kMZDivide));
  auto qeln = MakeClient<QELNDivideClient>(Endpoint(standins::kQELNDivide, "-t 300000"));
  auto nation = MakeClient<NationDivideClient>(Endpoint(standins::kNationDivide));
  auto country = MakeClient<CountryDiagDivideClient>(Endpoint(standins::kCountryDiagDivide));
  LCYB::StatInfoSeq m;
  LCYB::Trade trade = LCYB::Trade();
  LCYB::RedListInfo redlist = LCYB::RedListInfo();
  int number = 0;
  double amount = 0;
  // The return codes of these calls are ignored, since the test looks at the recorded requests
  // alone. The order matters: the table below lists the calls in the same sequence.
  mz->DrugDivide(trade, trade, m);
  mz->GetPersonRedList(L"", 0, L"", 0, L"", L"", 0, redlist, number, amount, m);
  mz->RefundmentDivide(L"T", L"", L"", LCYB::Person(), LCYB::Treatment(), trade, m);
  mz->WriteCardStatus(L"T", L"", L"", m);
  LCYBQELN::StatInfoSeq q;
  LCYBQELN::DigitalSign sign;
  // The last argument, "0", is the value that must arrive as the CardLessTradeDebug context entry.
  qeln->CommitTrade(L"T", L"1", L"", L"", amount, sign, q, "0");
  qeln->CancelTrade(L"T", q);
  LCYBDSNation::StatInfoSeq n;
  nation->GetServerDateTime(n);
  LCYBCountryEC::StatInfoSeq c;
  country->GetServerDateTime(c);

  // The mode is Ice's operation mode as a number: 0 is normal, 2 is idempotent.
  struct Expected {
    const char* operation;
    int mode;
    std::map<std::string, std::string> context;
  };
  // The empty contexts matter as much as the filled ones. CancelTrade follows CommitTrade on the
  // same client, so a context that stuck to the proxy would turn up there.
  const Expected expected[] = {
      {"DrugDivide", 0, {}},
      {"GetPersonRedList", 0, {{"ClientVersion", "20180101"}}},
      {"RefundmentDivide", 0, {{"SignVersion", "2"}}},
      {"WriteCardStatus", 2, {}},
      {"CommitTrade", 0, {{"CardLessTradeDebug", "0"}}},
      {"CancelTrade", 0, {}},
      {"GetServerDateTime", 0, {}},
      {"GetServerDateTime", 0, {}},
  };
  auto records = Records();
  // Must stop the test on a mismatch, because the loop indexes expected by the position of the
  // record.
  ASSERT_EQ(records.size(), std::size(expected));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].operation, expected[i].operation);
    EXPECT_EQ(records[i].mode, expected[i].mode) << expected[i].operation;
    EXPECT_EQ(records[i].context, expected[i].context) << expected[i].operation;
    EXPECT_EQ(records[i].encoding, "1.0") << expected[i].operation;
  }
}

TEST_F(ClientTest, StandInRefusesOtherEncodings) {
  // Goes around the clients on purpose: a plain communicator uses encoding 1.1 by default, where
  // the clients are expected to send 1.0.
  Ice::CommunicatorPtr communicator = Ice::initialize();
  auto proxy = LCYB::MZDividePrx::uncheckedCast(communicator->stringToProxy(server_.ProxyText(standins::kMZDivide)));
  EXPECT_EQ(proxy->ice_getEncodingVersion(), Ice::Encoding_1_1);
  // An Ice run-time exception raised while the server dispatches a request reaches the caller as
  // UnknownLocalException.
  EXPECT_THROW(proxy->GetServerDateTime(), Ice::UnknownLocalException);
  communicator->destroy();
  // The refused request is still recorded, which is how its encoding can be checked.
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].encoding, "1.1");
}

// Each client's way of failing, against a port where nothing listens.
TEST(ClientFailure, StoppedServiceGivesEachMethodsFailureForm) {
  const std::string port = std::to_string(ClosedPort());
  {
    auto mz = MakeClient<MZDivideClient>("MZDivide:tcp -p " + port);
    // Starts with an entry to show that a failed call appends its message and keeps what the
    // caller already had.
    LCYB::StatInfoSeq messages = {LCYB::StatInfo{1, 7, L"earlier"}};
    EXPECT_EQ(mz->GetServerDateTime(messages), -1.0);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, L"earlier");
    EXPECT_EQ(messages[1].level, 2);
    EXPECT_EQ(messages[1].code, 2000);
    EXPECT_TRUE(StartsWith(messages[1].text, L"GetServerDateTime服务器没响应！")) << messages[1].text.size();
    // The text also carries the name of the Ice exception, so the cause can be told from the
    // message.
    EXPECT_NE(messages[1].text.find(L"ConnectionRefusedException"), std::wstring::npos);

    LCYB::StatInfoSeq extra;
    EXPECT_EQ(mz->CancelTrade(L"T", extra), -1);
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_TRUE(StartsWith(extra[0].text, L"CancelTrade服务器没响应！"));

    std::wstring reply = L"old", text2 = L"old2";
    extra.clear();
    EXPECT_EQ(mz->ProcessCommonBizByXml(L"3001", L"<x/>", L"", reply, text2, extra), -1);
    EXPECT_EQ(extra.size(), 1u);
    // With a message list at hand the failure goes there and reply keeps its old text.
    // RecordClientErrorInfo below has no list, so the same kind of failure overwrites reply.
    EXPECT_EQ(reply, L"old");

    reply = L"old";
    EXPECT_EQ(mz->RecordClientErrorInfo(LCYB::ClientErrorInfo(), reply), -1);
    EXPECT_TRUE(StartsWith(reply, L"RecordClientErrorInfo服务器没响应！"));

    LCYB::TreatmentSeq treatments;
    extra.clear();
    EXPECT_EQ(mz->GetTreatment(L"", L"", treatments, extra), -1);
    ASSERT_EQ(extra.size(), 1u);
    // GetTreatment adds advice of its own after the common wording, so the longer text is
    // compared.
    EXPECT_TRUE(StartsWith(extra[0].text,
                           L"GetTreatment服务器没响应！如果重新打开设备之后仍然出现这个错误，"
                           L"则可能是由于网络问题造成的此项错误。"));
  }
  {
    auto qeln = MakeClient<QELNDivideClient>("QELNDivide:tcp  -p " + port + " -t 300000");
    LCYBQELN::StatInfoSeq messages;
    // This client returns the server time as text, so failure is the string "-1" where
    // MZDivideClient gives the number -1.0.
    EXPECT_EQ(qeln->GetServerDateTime(messages), L"-1");
    ASSERT_EQ(messages.size(), 1u);
    // The code tells the clients apart: 2000 for MZDivideClient, 2020 here, 1912 for
    // NationDivideClient and 2021 for CountryDiagDivideClient.
    EXPECT_EQ(messages[0].code, 2020);
    EXPECT_TRUE(StartsWith(messages[0].text, L"GetServerDateTime服务器没响应！"));
    std::wstring reply;
    EXPECT_EQ(qeln->RecordClientErrorInfo(LCYBQELN::ClientErrorInfo(), reply), -1);
    EXPECT_TRUE(StartsWith(reply, L"RecordClientErrorInfo服务器没响应！"));
    messages.clear();
    int state = 5;
    EXPECT_EQ(qeln->GetPosState(L"D", L"P", state, messages), -1);
    // The output keeps the caller's 5; a failed call must not reset it.
    EXPECT_EQ(state, 5);
    EXPECT_TRUE(StartsWith(messages.at(0).text, L"GetPosState服务器没响应！"));
  }
  {
    auto nation = MakeClient<NationDivideClient>("NationDivide:tcp -p " + port + " -t 180000");
    LCYBDSNation::StatInfoSeq statinfos;
    LCYBDSNation::Trade trade = LCYBDSNation::Trade();
    EXPECT_EQ(nation->TradeNation(trade, trade, statinfos), -1);
    ASSERT_EQ(statinfos.size(), 1u);
    EXPECT_EQ(statinfos[0].code, 1912);
    EXPECT_TRUE(StartsWith(statinfos[0].text, L"TradeNation服务器没响应！"));
    EXPECT_EQ(nation->GetServerDateTime(statinfos), L"-1");
    // The list was not cleared after TradeNation, so the two failures add up to two messages.
    EXPECT_EQ(statinfos.size(), 2u);
  }
  {
    auto country = MakeClient<CountryDiagDivideClient>("CountryDiagDivide:tcp -p " + port + " -t 300000");
    LCYBCountryEC::StatInfoSeq messages = {LCYBCountryEC::StatInfo{0, 1, L"kept"}};
    LCYBCountryEC::Person request = LCYBCountryEC::Person();
    request.QRcode = L"QR";
    // A separate copy with the QR code filled in, so a reply cleared by the failed call would no
    // longer encode like the request.
    LCYBCountryEC::Person reply = request;
    EXPECT_EQ(country->GetPersonRedList(request, reply, messages), -1);
    EXPECT_EQ(Encoded(reply), Encoded(request));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].code, 2021);
    EXPECT_TRUE(StartsWith(messages[1].text, L"GetPersonRedList服务器没响应！"));
    messages.clear();
    EXPECT_EQ(country->GetServerDateTime(messages), L"-1");
    EXPECT_EQ(messages.size(), 1u);
  }
}

TEST(ClientFailure, FailedConstructionFailsEveryCallWithoutTraffic) {
  // Neither property set below leads to this server. It runs so that the last check can show that
  // no request reached it.
  StandinServer server({{standins::kQELNDivide, 0}});
  const std::pair<const char*, std::string> properties[] = {
      {"", ""},                                    // property missing
      {"QELNDivide.Proxy", "QELNDivide:tcp -p x"},  // malformed endpoint
  };
  for (const auto& [name, value] : properties) {
    Ice::InitializationData data;
    data.properties = Ice::createProperties();
    // An empty name stands for the missing property, so nothing is set in that case.
    if (*name) data.properties->setProperty(name, value);
    // Starts as success, so the -1 expected below has to come from the constructor.
    int result = 0;
    std::wstring message;
    QELNDivideClient client(data, result, message);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(message, L"网络对象未建立，请检查配置选项！");
    LCYBQELN::StatInfoSeq messages;
    LCYBQELN::Trade trade = LCYBQELN::Trade();
    // The object stays usable after failed construction. The call meets a null proxy, and the
    // resulting NullHandleException is reported in the same form as a network failure.
    EXPECT_EQ(client.DrugDivide(trade, trade, messages), -1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].code, 2020);
    EXPECT_TRUE(StartsWith(messages[0].text, L"DrugDivide服务器没响应！"));
    EXPECT_NE(messages[0].text.find(L"NullHandleException"), std::wstring::npos);
  }
  EXPECT_TRUE(server.recorder().Records().empty());
}

TEST_F(ClientTest, ConstructionSendsNothing) {
  auto client = MakeClient<MZDivideClient>(Endpoint(standins::kMZDivide));
  // A checked cast during construction would send an ice_isA request to the service, so the proxy
  // has to be made without one.
  EXPECT_TRUE(Records().empty());
}

TEST_F(ClientTest, EndpointTimeOutBoundsTheWaitForAReply) {
  // The three times belong together: the client gives up after 500 ms, the reply would come after
  // 2000, and the limit of 1500 lies between them. Waiting for the reply would therefore fail the
  // test, while a slow machine has a second to spare.
  server_.scenario().Set("QELNDivide.GetPosState", Rule::Delay(2000));
  auto client = MakeClient<QELNDivideClient>(Endpoint(standins::kQELNDivide, "-t 500"));
  LCYBQELN::StatInfoSeq messages;
  int state = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->GetPosState(L"D", L"P", state, messages), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(StartsWith(messages[0].text, L"GetPosState服务器没响应！"));
  EXPECT_NE(messages[0].text.find(L"TimeoutException"), std::wstring::npos);
}

// Connection management must not abort a call that outlasts its idle
// time-out: the service sends nothing while it works.
TEST_F(ClientTest, LongCallOutlastsConnectionManagementTimeOut) {
  // The service stays silent for 5 s, longer than the 2 s given to connection management but
  // within the endpoint's 10 s. A failure here would thus point to connection management, not to
  // the endpoint time-out.
  server_.scenario().Set("NationDivide.TradeNation", Rule::Delay(5000));
  auto client = MakeClient<NationDivideClient>(Endpoint(standins::kNationDivide, "-t 10000"), "2");
  LCYBDSNation::StatInfoSeq statinfos;
  LCYBDSNation::Trade trade = LCYBDSNation::Trade();
  trade.feeno = L"LONG";
  LCYBDSNation::Trade out = LCYBDSNation::Trade();
  EXPECT_EQ(client->TradeNation(trade, out, statinfos), 0);
  EXPECT_EQ(out.feeno, L"LONG");
  EXPECT_TRUE(statinfos.empty());
}

TEST_F(ClientTest, RefusalPassesTheServicesResultAndMessages) {
  server_.scenario().Set("MZDivide.DrugDivide", Rule::Refuse(7));
  auto client = MakeClient<MZDivideClient>(Endpoint(standins::kMZDivide));
  // An answered call replaces the caller's list, even when the service refuses. This is the
  // opposite of a failed call, which appends to it.
  LCYB::StatInfoSeq messages = {LCYB::StatInfo{0, 1, L"replaced"}};
  LCYB::Trade trade = LCYB::Trade();
  // A refusal is a completed call, so the service's 7 comes through unchanged instead of the
  // client's -1.
  EXPECT_EQ(client->DrugDivide(trade, trade, messages), 7);
  ASSERT_EQ(messages.size(), 1u);  // the service's own message; the client adds none
  EXPECT_EQ(messages[0].code, 9001);
}

TEST_F(ClientTest, DroppedConnectionIsAFailedCall) {
  // The rule names the operation without a service, unlike the "Service.Operation" keys used
  // elsewhere.
  server_.scenario().Set("CommitTrade", Rule::Drop());
  auto client = MakeClient<QELNDivideClient>(Endpoint(standins::kQELNDivide, "-t 300000"));
  LCYBQELN::StatInfoSeq messages;
  LCYBQELN::DigitalSign sign;
  double balance = 3;
  EXPECT_EQ(client->CommitTrade(L"T", L"", L"", L"", balance, sign, messages, "0"), -1);
  // No reply arrived, so the balance must still be the caller's value.
  EXPECT_EQ(balance, 3);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(StartsWith(messages[0].text, L"CommitTrade服务器没响应！"));
  // The next call connects again by itself (the service commits only a
  // division it holds).
  server_.scenario().Clear();
  LCYBQELN::Trade division = LCYBQELN::Trade(), divided;
  division.tradeno = L"T";
  ASSERT_EQ(client->DrugDivide(division, divided, messages), 0);
  messages.clear();
  EXPECT_EQ(client->CommitTrade(L"T", L"", L"", L"", balance, sign, messages, "0"), 0);
}

TEST_F(ClientTest, MalformedReplyLeavesTheCallersValues) {
  // A whole trade, then a message list that announces 200 entries that are
  // not there.
  std::vector<std::uint8_t> bytes;
  LCYB::Trade empty = LCYB::Trade();
  {
    Ice::OutputStream out(services::testing::EncodingCommunicator(), Ice::Encoding_1_0);
    out.write(empty);
    // Only the count is written, with no entries after it, so the bytes end where the first
    // message should begin. The trade before it decodes without error.
    out.writeSize(200);
    bytes.assign(out.b.begin(), out.b.end());
  }
  server_.scenario().Set("MZDivide.GetTrade", Rule::Malformed(bytes));
  auto client = MakeClient<MZDivideClient>(Endpoint(standins::kMZDivide));
  // Filled rather than empty: the reply's trade is empty, so a client that decoded straight into
  // the caller's object would wipe this one before reaching the bad list.
  LCYB::Trade result = FullTrade();
  LCYB::StatInfoSeq messages = {LCYB::StatInfo{1, 2, L"kept"}};
  EXPECT_EQ(client->GetTrade(L"T", L"H", result, messages), -1);
  EXPECT_EQ(Encoded(result), Encoded(FullTrade()));
  // The old entry and the client's own failure message. None of the 200 announced entries may show
  // up.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, L"kept");
  EXPECT_TRUE(StartsWith(messages[1].text, L"GetTrade服务器没响应！"));
  EXPECT_NE(messages[1].text.find(L"UnmarshalOutOfBoundsException"), std::wstring::npos);
}

}  // namespace
