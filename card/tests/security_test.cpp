/*
 * Drives the terminal's authentication, legality check, online check and PIN unlocking against a
 * simulated user card and PSAM. Where a card is needed, a test builds a CardWorld, attaches a
 * simulator and calls PowerUserCard, which resets the card and fills in the factor and version.
 * That state lives in the shared Terminal(), so the order world, simulator, power-up must be kept.
 * Replies of the online service come from a hook set on Online(), and the simulator's recording
 * shows which commands were sent.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "card/card_exception.h"
#include "card/security.h"
#include "card/tests/card_flow_world.h"
#include "card/tests/user_card_steps.h"

using platform::Utf8ToAnsi;

namespace chip::testing {
namespace {

// Built with an explicit length because the eight factor bytes are raw and may include a zero, at
// which a C string would end.
std::string FactorOf(sim::CardSimulator& s) {
  return std::string(reinterpret_cast<const char*>(s.card().Factor().data()), 8);
}

TEST(SecurityTest, AuthenticationStepsThrowWithTheFailingStatus) {
  CardWorld world;
  sim::CardSimulator simulator;
  world.Attach(simulator, 2, 0);
  PowerUserCard();
  CardTerminal& t = Terminal();
  EXPECT_EQ(0, t.AuthenticateUserCard(0x82, 0x86, t.cardFactor));
  EXPECT_EQ(0x86, simulator.card().authKey());
  // No key for version 00 in the PSAM.
  try {
    t.AuthenticateUserCard(0x00, 0x00, t.cardFactor);
    FAIL();
  } catch (const CardException& e) {
    EXPECT_EQ(0x6A88, e.code());
    EXPECT_EQ(0u, std::string(e.what()).find(Utf8ToAnsi(u8"社保卡认证失败STEP2")));
  }
  // A crypt failure: no EXTERNAL AUTHENTICATE follows.
  simulator.ForceStatus(2, 0xFA, 0x6985, 1);
  // Cleared so that the loop below sees the commands of the third attempt alone.
  simulator.ClearRecording();
  EXPECT_THROW(t.AuthenticateUserCard(0x82, 0x86, t.cardFactor), CardException);
  for (const auto& e : simulator.recording()) EXPECT_NE(0x82, e.command[1]);
}

TEST(SecurityTest, LegalityOfGenuineAndCounterfeitCards) {
  for (bool counterfeit : {false, true}) {
    CardWorld world;
    sim::UserCardImage card = sim::StandardUserCard();
    card.counterfeit = counterfeit;
    sim::CardSimulator simulator(card);
    world.Attach(simulator, 2, 0);
    PowerUserCard();
    EXPECT_EQ(counterfeit ? -1 : 0, Terminal().CheckCardLegality(Terminal().cardFactor));
    // currentSlot is left at 2 whatever the outcome, so code that goes on with the user card in
    // slot 1 must set the slot again.
    EXPECT_EQ(2, Terminal().currentSlot);
  }
}

TEST(SecurityTest, OnlineCardAuthWithoutServiceOrSetting) {
  struct Case {
    const char* flag;
    const char* text;
  } cases[] = {{"", u8"读取注册表（Config）失败。---(错误函数号：49 错误号：0xffffffff)"},
               {"2", u8"联网认证返回数据格式错误！---(错误函数号：49 错误号：0xffffffff)"}};
  for (const auto& c : cases) {
    CardWorld world;
    // An empty flag ends in the registry error and 2 in the format error; in both cases the hook
    // must stay uncalled and external keep its -1. The error number 0xffffffff is -1 as 32 bits.
    world.SetIceFlag(c.flag);
    sim::CardSimulator simulator;
    world.Attach(simulator, 2, 0);
    PowerUserCard();
    bool asked = false;
    Online().requestCardCryptogram = [&](bool, const std::string&, std::string&, std::string&,
                                         int&) {
      asked = true;
      return 0;
    };
    unsigned char record[18] = {0x01, 0x10};
    int external = -1;
    std::string message;
    EXPECT_EQ(-1, Terminal().OnlineCardAuth(record, 18, Terminal().atrTail, "2.0", &external,
                                            &message));
    EXPECT_FALSE(asked);
    EXPECT_EQ(Utf8ToAnsi(c.text), message);
    EXPECT_EQ(-1, external);
  }
}

TEST(SecurityTest, OnlineCardAuthNeedsTheWholeReply) {
  CardWorld world;
  sim::CardSimulator simulator;
  world.Attach(simulator, 2, 0);
  PowerUserCard();
  std::string sentRequest;
  Online().requestCardCryptogram = [&](bool nation, const std::string& request,
                                       std::string& reply, std::string&, int&) {
    EXPECT_TRUE(nation);
    sentRequest = request;
    reply = std::string(96, '0');  // one character short
    return 0;
  };
  unsigned char record[18] = {0x01, 0x10, 0x37, 0x01, 0x00};
  int external = -1;
  std::string message;
  EXPECT_EQ(-1, Terminal().OnlineCardAuth(record, 18, Terminal().atrTail, "3.0", &external,
                                          &message));
  EXPECT_EQ(0u, message.find(Utf8ToAnsi(u8"联网认证返回数据格式错误！")));
  // Bytes 2 to 4 of the record, 37 01 00, open the request as the digits 370100. Seven bars in the
  // whole request make eight fields.
  ASSERT_EQ(0u, sentRequest.find("<MAC>\n370100|"));
  EXPECT_EQ(8, std::count(sentRequest.begin(), sentRequest.end(), '|') + 1);
}

TEST(SecurityTest, UnlockBlocksThenResetsToTheDefaultPin) {
  CardWorld world;
  sim::CardSimulator simulator;
  world.Attach(simulator, 2, 0);
  PowerUserCard();
  std::string message;
  EXPECT_EQ(-1, Terminal().UnlockPin("", &message));
  EXPECT_EQ(Utf8ToAnsi(u8"在解锁之前请先调用Tvk_ReadCardPersonInfo！---(错误函数号：48 错误号：0x10005)"),
            message);
  message.clear();
  ASSERT_EQ(0, Terminal().UnlockPin(FactorOf(simulator), &message)) << message;
  // VERIFY with the default PIN packed two digits to a byte; the answer 0x9000 shows that
  // unlocking has put this PIN in place.
  const unsigned char verify[8] = {0x00, 0x20, 0x00, 0x00, 0x03, 0x13, 0x57, 0x92};
  unsigned char response[16];
  int n = sizeof response;
  EXPECT_EQ(0x9000, Terminal().ExchangeWithUserCard(verify, 8, response, &n));
}

TEST(SecurityTest, UnblockPinComesFromTheSettings) {
  CardWorld world;
  EXPECT_EQ("135792", DefaultUnblockPin());
  namespace reg = platform::registry;
  reg::SetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\Chip", "DefaultUnblockPin",
                reg::Value::String("246813"));
  EXPECT_EQ("246813", DefaultUnblockPin());
  // A setting that is not a usable PIN counts as absent, and the built-in default comes back.
  reg::SetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\Chip", "DefaultUnblockPin",
                reg::Value::String("12a"));
  EXPECT_EQ("135792", DefaultUnblockPin());
}

}  // namespace
}  // namespace chip::testing
