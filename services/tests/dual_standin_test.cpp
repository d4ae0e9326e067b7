// At a pharmacy the card library and the settlement component reach the
// off-site and the credential service through the same settings: the one
// stand-in of each answers both sides' contracts. The card library's
// version of the credential contract has a Person of 23 texts where the
// settlement component's has 30, so its requests are written here by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CountryMZTrade.h"
#include "DSNationTrade.h"
#include "standin.h"
#include "tools/card_simulator/card_simulator.h"

namespace {

class DualStandin : public ::testing::Test {
 protected:
  DualStandin()
      : server_({{standins::kNationDivide, 0}, {standins::kCountryDiagDivide, 0}}),
        communicator_(Ice::initialize()) {}
  ~DualStandin() override { communicator_->destroy(); }

  Ice::ObjectPrx Proxy(const std::string& identity, int port) {
    return communicator_->stringToProxy(identity + ":tcp -h 127.0.0.1 -p " + std::to_string(port) + " -t 10000")
        ->ice_encodingVersion(Ice::Encoding_1_0);
  }
  Ice::ObjectPrx Country() { return Proxy("CountryDivide", server_.Port(standins::kCountryDiagDivide)); }

  // A person lookup with `texts` strings and an extension map, as raw bytes.
  std::vector<Ice::Byte> PersonRequest(int texts, const std::map<std::string, std::string>& extension) {
    Ice::OutputStream out(communicator_, Ice::Encoding_1_0);
    out.startEncapsulation(Ice::Encoding_1_0, Ice::DefaultFormat);
    for (int i = 1; i <= texts; ++i) out.write("t" + std::to_string(i));
    out.write(extension);
    out.endEncapsulation();
    std::vector<Ice::Byte> bytes;
    out.finished(bytes);
    return bytes;
  }

  // The operation's reply as raw bytes; false when it failed.
  bool Invoke(const std::string& operation, const std::vector<Ice::Byte>& request, std::vector<Ice::Byte>& reply) {
    return Country()->ice_invoke(operation, Ice::Normal, request, reply);
  }

  standins::StandinServer server_;
  Ice::CommunicatorPtr communicator_;
};

// The card library's Person comes back in its own shape: 23 texts, the
// extension map, no messages, result 0 (a 30-text reading would not fit).
TEST_F(DualStandin, ALookupInTheCardLibrarysShapeIsAnsweredInThatShape) {
  std::vector<Ice::Byte> reply;
  ASSERT_TRUE(Invoke("GetPersonRedList", PersonRequest(23, {{"side", "chip"}}), reply));
  Ice::InputStream in(communicator_, reply);
  in.startEncapsulation();
  for (int i = 1; i <= 23; ++i) {
    std::string text;
    in.read(text);
    EXPECT_EQ(text, "t" + std::to_string(i));
  }
  std::map<std::string, std::string> extension;
  in.read(extension);
  EXPECT_EQ(extension, (std::map<std::string, std::string>{{"side", "chip"}}));
  const Ice::Int messages = in.readSize();
  Ice::Int result = -1;
  in.read(result);
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(in.pos(), reply.size());
}

// The settlement component's lookup (its own generated code) is answered
// with the person found, on the same identity.
TEST_F(DualStandin, ALookupInTheSettlementShapeFindsThePerson) {
  auto proxy = LCYBCountryEC::CountryECInterfacePrx::uncheckedCast(Country());
  LCYBCountryEC::Person person = LCYBCountryEC::Person(), found;
  person.QRcode = L"HOME-1";
  LCYBCountryEC::StatInfoSeq messages;
  ASSERT_EQ(proxy->GetPersonRedList(person, found, messages), 0);
  EXPECT_EQ(found.personname, L"张三");
  EXPECT_EQ(found.localInsured, L"1");
  EXPECT_EQ(found.QRcode, L"HOME-1");
  // The same service under the settlement component's built-in identity.
  auto builtIn = LCYBCountryEC::CountryECInterfacePrx::uncheckedCast(
      Proxy(standins::kCountryDiagDivide, server_.Port(standins::kCountryDiagDivide)));
  ASSERT_EQ(builtIn->GetPersonRedList(person, found, messages), 0);
  EXPECT_EQ(found.personname, L"张三");
}

// A Person of neither version is refused, not guessed at.
TEST_F(DualStandin, ALookupOfNeitherShapeIsRefused) {
  std::vector<Ice::Byte> reply;
  for (int texts : {22, 25, 31})
    EXPECT_THROW(Invoke("GetPersonRedList", PersonRequest(texts, {}), reply), Ice::UnknownLocalException) << texts;
}

// The card library's type check and online authorisation.
TEST_F(DualStandin, TheCardLibrarysCredentialCallsAreAnswered) {
  auto proxy = LCYBCountryEC::CountryECInterfacePrx::checkedCast(Country());
  ASSERT_TRUE(proxy);
  EXPECT_FALSE(Country()->ice_isA("::LCYBDSNation::NationTradeInterface"));
  EXPECT_NO_THROW(Country()->ice_ping());
  EXPECT_EQ(Country()->ice_id(), "::LCYBCountryEC::CountryECInterface");
  LCYBCountryEC::StringMap reply;
  LCYBCountryEC::StatInfoSeq messages;
  EXPECT_EQ(proxy->MZGeneralDeal(L"GET_HOSPCODE", L"", {}, reply, messages), 0);
  EXPECT_EQ(reply[L"HospCode"], L"H0000001");
  reply.clear();
  EXPECT_EQ(proxy->MZGeneralDeal(L"NO_SUCH", L"", {}, reply, messages), 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].code, 9002);
}

// One off-site servant: the card library's card check and cryptogram
// request, and the settlement component's operations, recorded alike.
TEST_F(DualStandin, TheOffsiteServiceAnswersTheCardChecksAndTheSettlement) {
  auto proxy = LCYBDSNation::NationTradeInterfacePrx::checkedCast(
      Proxy(standins::kNationDivide, server_.Port(standins::kNationDivide)));
  ASSERT_TRUE(proxy);
  LCYBDSNation::StringMap reply;
  LCYBDSNation::StatInfoSeq messages;
  ASSERT_EQ(proxy->MZGeneralDeal(L"CARD_AUTH", L"",
                                 {{L"BusinessType", L"015"}, {L"BusinessMessage", L"<CARD>\n370100|X|Y|Z|N"}}, reply,
                                 messages),
            0);
  EXPECT_EQ(reply[L"Result"], L"0");

  const std::string request = "<MAC>\n370100|" + std::string(26, 'A') + "|02|" + std::string(32, '1') + "|" +
                              std::string(16, '2') + "|" + std::string(16, '3') + "|" + std::string(16, '4') + "|" +
                              std::string(16, '5');
  reply.clear();
  ASSERT_EQ(proxy->MZGeneralDeal(L"CARD_AUTH", L"",
                                 {{L"BusinessType", L"028"}, {L"BusinessMessage", std::wstring(request.begin(), request.end())}},
                                 reply, messages),
            0);
  EXPECT_EQ(reply[L"Result"], L"0");
  const auto expected = standins::CardCryptogram(request, sim::CardSimulator().keys());
  ASSERT_TRUE(expected);
  EXPECT_EQ(reply[L"BusinessMessage"], std::wstring(expected->begin(), expected->end()));
  EXPECT_EQ(expected->size(), 97u);

  reply.clear();
  ASSERT_EQ(proxy->MZGeneralDeal(L"CARD_AUTH", L"", {{L"BusinessType", L"028"}, {L"BusinessMessage", L"<MAC>\nbad"}},
                                 reply, messages),
            0);
  EXPECT_EQ(reply[L"Result"], L"1");

  LCYBDSNation::Person person = LCYBDSNation::Person(), found;
  person.id_no = L"110101198005061234";
  ASSERT_EQ(proxy->GetPersonInfoNation(L"1.0", person, found, messages), 0);
  EXPECT_EQ(found.areainfo.AreaCode, L"110000");

  std::vector<std::string> seen;
  for (const auto& r : server_.recorder().Records()) {
    EXPECT_EQ(r.service, standins::kNationDivide);
    seen.push_back(r.operation + (r.arguments.count("request.BusinessType") ? " " + r.arguments.at("request.BusinessType") : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ice_isA", "MZGeneralDeal 015", "MZGeneralDeal 028", "MZGeneralDeal 028",
                                            "GetPersonInfoNation"}));
}

// The card library's answers can be scripted on this program as on the
// card-side one.
TEST_F(DualStandin, ScriptedCardCheckRefusal) {
  standins::ScriptedReply refusal;
  refusal.entries = {{L"Result", L"12"}, {L"ErrorInfo", L"卡已挂失"}};
  server_.replies().Set("NationDivide.015", refusal);
  auto proxy = LCYBDSNation::NationTradeInterfacePrx::uncheckedCast(
      Proxy(standins::kNationDivide, server_.Port(standins::kNationDivide)));
  LCYBDSNation::StringMap reply;
  LCYBDSNation::StatInfoSeq messages;
  ASSERT_EQ(proxy->MZGeneralDeal(L"CARD_AUTH", L"", {{L"BusinessType", L"015"}}, reply, messages), 0);
  EXPECT_EQ(reply[L"Result"], L"12");
  EXPECT_EQ(reply[L"ErrorInfo"], L"卡已挂失");
}

}  // namespace
