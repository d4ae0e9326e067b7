// The credential service client against the card stand-in: envelopes,
// failure codes and texts, the reply and the connection of each call.

#include <chrono>

#include <gtest/gtest.h>

#include "card/services/country_ec_client.h"
#include "card/services/country_envelopes.h"
#include "platform/codepage.h"
#include "service_world.h"

namespace {

using chip::CountryECClient;
using chip::testing::ServiceWorld;

// Failure texts come back from the client in the narrow code page, so expected texts are converted
// the same way before comparing.
std::string Ansi(const wchar_t* text) { return platform::WideToNarrow(text); }

// Without a proxy text, propertyToProxy gives a null proxy and Deal returns before it touches the
// network. The three businesses also show both failure codes, 2 for POWER_ON_AUTH and -1 for the
// rest.
TEST(CountryECClient, WithoutSettingsEveryBusinessFailsAtOnce) {
  ServiceWorld world;  // no settings written
  CountryECClient client;
  const std::pair<const char*, int> cases[] = {{"GET_HOSPCODE", -1}, {"POWER_ON_AUTH", 2}, {"CARD_AUTH", -1}};
  for (const auto& [business, code] : cases) {
    LCYBCountryEC::StringMap reply;
    LCYBCountryEC::StatInfoSeq messages;
    std::string errorText;
    EXPECT_EQ(client.MZGeneralDeal(business, chip::CountryEnvelope(), reply, messages, errorText), code) << business;
    EXPECT_EQ(errorText, Ansi(L"网络对象未建立，请检查配置选项！"));
    EXPECT_TRUE(reply.empty());
  }
  // Not even a type check went out.
  EXPECT_TRUE(world.server().recorder().Records().empty());
}

TEST(CountryECClient, GetHospCodeCarriesTheFiveKeysAndClosesItsConnection) {
  ServiceWorld world;
  world.Configure("1", world.Proxy(standins::kCountryDivide), "");
  CountryECClient client;
  LCYBCountryEC::StringMap reply;
  LCYBCountryEC::StatInfoSeq messages;
  // A preset text shows that a completed call leaves errorText as it was.
  std::string errorText = "untouched";
  ASSERT_EQ(client.MZGeneralDeal("GET_HOSPCODE", chip::CountryEnvelope(), reply, messages, errorText), 0);
  EXPECT_EQ(errorText, "untouched");
  EXPECT_EQ(reply[L"HospCode"], standins::kStandinHospCode);

  auto records = world.server().recorder().Records();
  // One call costs two requests, the type check of checkedCast and then the operation, and both
  // must share a connection.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].operation, "ice_isA");
  EXPECT_EQ(records[1].operation, "MZGeneralDeal");
  EXPECT_EQ(records[1].encoding, "1.0");
  EXPECT_EQ(records[0].connection, records[1].connection);
  // Deal passes an empty text beside the business name, hence businessText. There is no
  // encryptData, because this envelope is made without a payload.
  const std::map<std::string, std::string> expected = {
      {"businessName", "GET_HOSPCODE"},   {"businessText", ""},
      {"request.Attachment", ""},         {"request.AttachmentFlag", "0"},
      {"request.BusinessID", ""},         {"request.BusinessMessage", ""},
      {"request.BusinessType", ""}};
  EXPECT_EQ(records[1].arguments, expected);
  EXPECT_TRUE(world.AllConnectionsClosed());

  // The next call opens a connection of its own.
  ASSERT_EQ(client.MZGeneralDeal("GET_HOSPCODE", chip::CountryEnvelope(), reply, messages, errorText), 0);
  // Records 0 and 1 belong to the first call, 2 and 3 to the second, so comparing 1 with 2
  // compares the connections of the two calls.
  records = world.server().recorder().Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_NE(records[2].connection, records[1].connection);
  EXPECT_TRUE(world.AllConnectionsClosed());
}

TEST(CountryECClient, ChineseTextWithABackslashTrailByteArrivesAsItsCharacters) {
  ServiceWorld world;
  world.Configure("0", world.Proxy(standins::kCountryDivide), "");
  CountryECClient client;
  // 誠 is D5 5C in code page 936: its second byte is a backslash.
  const std::string name = Ansi(L"张誠");
  // Checks the sample itself: 张 fills the first two bytes, and what remains must end in 5C, or the
  // test would prove nothing about backslashes.
  ASSERT_EQ(name.substr(2), "\xD5\x5C");
  const std::string payload = chip::CardAuthPayload("3.00|" + name, "H0000001", std::string(32, 'A'));
  LCYBCountryEC::StringMap reply;
  LCYBCountryEC::StatInfoSeq messages;
  std::string errorText;
  ASSERT_EQ(client.MZGeneralDeal("CARD_AUTH", chip::CountryEnvelope(payload), reply, messages, errorText), 0);
  const auto records = world.server().recorder().Records();
  ASSERT_FALSE(records.empty());
  // The character arrives whole, with no second backslash added. The members stand in byte order
  // of their names, and the line feed after the brace is part of the payload.
  EXPECT_EQ(records.back().arguments.at("request.encryptData"),
            u8"<CARD_AUTH>{\"message\":\"3.00|张誠\",\"orgcod\":\"H0000001\",\"sysId\":\"VERO001\",\"unicode\":\"" +
                std::string(32, 'A') + "\"}\n");
  EXPECT_EQ(records.back().arguments.at("businessName"), "CARD_AUTH");
  EXPECT_FALSE(reply[L"encryptData"].empty());
}

// Covers how Deal merges an answer: insert keeps an entry the caller already had, while the debug
// output shows every entry received.
TEST(CountryECClient, ReplyEntriesAreAddedInKeyOrderWithoutOverwritingAndTraced) {
  ServiceWorld world;
  world.Configure("1", world.Proxy(standins::kCountryDivide), "");
  standins::ScriptedReply scripted;
  // Given out of order, so that the sorted output below is the work of the client's map.
  scripted.entries = {{L"b", L"2"}, {L"a", L"中"}, {L"c", L""}};
  world.server().replies().Set("CountryDivide.POWER_ON_AUTH", scripted);
  CountryECClient client;
  LCYBCountryEC::StringMap reply = {{L"b", L"old"}};
  LCYBCountryEC::StatInfoSeq messages;
  std::string errorText;
  ASSERT_EQ(client.MZGeneralDeal("POWER_ON_AUTH", chip::CountryEnvelope("x"), reply, messages, errorText), 0);
  EXPECT_EQ(reply, (LCYBCountryEC::StringMap{{L"a", L"中"}, {L"b", L"old"}, {L"c", L""}}));
  // The trace has "b=2" although reply kept "old": it prints the service's entry and not the
  // merged one.
  EXPECT_EQ(world.debugOutput(), (std::vector<std::string>{u8"a=中", "b=2", "c="}));
}

// A refusal is a completed call. Its non-zero result is returned as it stands instead of the
// failure code, its explanation comes in messages, and errorText stays empty.
TEST(CountryECClient, AServiceRefusalIsItsResultWithItsMessages) {
  ServiceWorld world;
  world.Configure("1", world.Proxy(standins::kCountryDivide), "");
  standins::ScriptedReply scripted;
  scripted.result = 7;
  world.server().replies().Set("CountryDivide.GET_HOSPCODE", scripted);
  // The scripted reply says 7 and this rule 3; the check below expects the rule to win.
  world.server().scenario().Set("CountryDivide.MZGeneralDeal", standins::Rule::Refuse(3));
  CountryECClient client;
  LCYBCountryEC::StringMap reply;
  LCYBCountryEC::StatInfoSeq messages;
  std::string errorText;
  EXPECT_EQ(client.MZGeneralDeal("GET_HOSPCODE", chip::CountryEnvelope(), reply, messages, errorText), 3);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].code, 9001);
  EXPECT_TRUE(errorText.empty());
  EXPECT_TRUE(world.AllConnectionsClosed());
}

// Failures of the type check and of the call give the business's failure code.
TEST(CountryECClient, CallFailuresGiveTheFailureCodeAndTheIceDescription) {
  // The proxy text and the arrangement are functions because they need the ports and scenario of a
  // world that exists only once the loop runs.
  struct Case {
    const char* name;
    const char* business;
    int code;
    std::function<std::string(ServiceWorld&)> proxy;
    std::function<void(ServiceWorld&)> arrange;
    const char* described;  // part of the description
  };
  // The cases fail at different steps of Deal. Malformed text stops propertyToProxy; a refused
  // connection and a missing object stop the type check. A denied type leaves the proxy null, so
  // the call through it throws, and a dropped connection breaks the operation itself.
  const Case cases[] = {
      {"nothing listening", "POWER_ON_AUTH", 2,
       [](ServiceWorld&) { return std::string("CountryDivide:tcp -p 1 -t 2000"); }, [](ServiceWorld&) {},
       "ConnectionRefusedException"},
      {"no such object", "GET_HOSPCODE", -1,
       [](ServiceWorld& w) { return "Missing:tcp -p " + std::to_string(w.server().Port(standins::kCountryDivide)); },
       [](ServiceWorld&) {}, "ObjectNotExistException"},
      {"the object denies the type", "CARD_AUTH", -1,
       [](ServiceWorld& w) { return w.Proxy(standins::kReaderService); }, [](ServiceWorld&) {},
       "NullHandleException"},
      {"connection dropped in the call", "POWER_ON_AUTH", 2,
       [](ServiceWorld& w) { return w.Proxy(standins::kCountryDivide); },
       [](ServiceWorld& w) { w.server().scenario().Set("CountryDivide.MZGeneralDeal", standins::Rule::Drop()); },
       "ConnectionLostException"},
      {"malformed proxy text", "GET_HOSPCODE", -1, [](ServiceWorld&) { return std::string("CountryDivide:tcp -p"); },
       [](ServiceWorld&) {}, "Exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case keeps the settings and rules of one from reaching the next.
    ServiceWorld world;
    world.Configure("1", c.proxy(world), "");
    c.arrange(world);
    // Made after the settings are written, since the client reads them only in its constructor.
    CountryECClient client;
    LCYBCountryEC::StringMap reply;
    LCYBCountryEC::StatInfoSeq messages;
    std::string errorText;
    EXPECT_EQ(client.MZGeneralDeal(c.business, chip::CountryEnvelope(), reply, messages, errorText), c.code);
    const std::string head = Ansi(L"前置机调用失败");
    // Only the fixed beginning is compared; the rest is Ice's own description, searched for the
    // exception's name below.
    EXPECT_EQ(errorText.compare(0, head.size(), head), 0) << errorText;
    EXPECT_NE(errorText.find(c.described), std::string::npos) << errorText;
    // Deal collects the answer in a map of its own and copies it only after the call has returned,
    // so a failure leaves nothing behind.
    EXPECT_TRUE(reply.empty());
    EXPECT_TRUE(world.AllConnectionsClosed());
  }
}

// A service that does not answer: the call ends after the proxy's -t, or
// after the client's own bound when the proxy has none.
TEST(DealClient, AServiceThatDoesNotAnswerIsGivenUpAfterTheBound) {
  using Client = chip::DealClient<LCYBCountryEC::CountryECInterfacePrx, LCYBCountryEC::StringMap,
                                  LCYBCountryEC::StatInfoSeq>;
  // Each case leaves one limit able to act. Without -t the bound of 300 ms must end the call; with
  // -t 300 the bound is set to ten minutes, so ending early proves that the endpoint's time-out
  // was used.
  struct Case {
    const char* name;
    const char* timeOption;
    int boundMs;
  } cases[] = {{"no -t: the bound", "", 300}, {"the proxy's -t", " -t 300", 600000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceWorld world;
    // The delay is longer than the 2000 ms allowed below, so a client that waited for the answer
    // would fail the time check, while 300 ms leaves ample room.
    world.server().scenario().Set("CountryDivide.MZGeneralDeal", standins::Rule::Delay(2500));
    // Written out here because the presence of -t is the very thing being varied.
    const std::string proxy = std::string(standins::kCountryDivide) + ":tcp -h 127.0.0.1 -p " +
                              std::to_string(world.server().Port(standins::kCountryDivide)) + c.timeOption;
    // Uses DealClient directly, since CountryECClient offers no way to set the bound. The lambda
    // may capture by reference: it is called only during construction.
    Client client("CountryDivide.Proxy", [&] { return chip::DealSettings{proxy, ""}; }, c.boundMs);
    LCYBCountryEC::StringMap reply;
    LCYBCountryEC::StatInfoSeq messages;
    std::string errorText;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Deal(L"GET_HOSPCODE", chip::CountryEnvelope(), reply, messages, errorText, -1), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    // The exception's name tells a time-out from a call that failed quickly for some other reason.
    EXPECT_NE(errorText.find("InvocationTimeoutException"), std::string::npos) << errorText;
  }
}

TEST(CountryECClient, OneInstancePerProcess) {
  EXPECT_EQ(&CountryECClient::GetInstance(), &CountryECClient::GetInstance());
}

}  // namespace
