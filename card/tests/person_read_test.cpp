/*
 * Runs the person read from end to end against a simulated card and checks the result code, the
 * filled person, the message text and the commands the card received. A test shapes a card image,
 * builds a simulator from it, attaches that to a CardWorld and then calls ReadCardPersonInfo, so
 * changes to the image have to come before the simulator is built. Where the card carries version
 * 3.00, the read also goes through online calls, which the world records in order. FilesHolding
 * has external linkage, unlike the tests, because the PIN secrecy test calls it too.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/person_read.h"
#include "card/pin_sign.h"
#include "card/tests/card_flow_world.h"
#include "card/tests/golden_traces.h"
#include "card/terminal_auth.h"
#include "platform/testing/scoped_env.h"

using platform::Utf8ToAnsi;

namespace chip::testing {

// Loads each regular file below dir whole and in binary mode, so a needle with non-text bytes or
// one that crosses a line break is still found. A directory that cannot be opened yields the end
// iterator and therefore an empty list.
std::vector<std::string> FilesHolding(const std::string& dir, const std::string& needle) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(needle) != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

namespace {

CardPersonInfo Fresh() {
  CardPersonInfo p;
  // A day count from 1899-12-30.
  p.referencedate = 45658;  // 2025-01-01
  return p;
}

TEST(PersonReadTest, StandardCardFollowsTheGoldenTraceAndFillsThePerson) {
  CardWorld world;
  sim::UserCardImage card = sim::StandardUserCard();
  // Mode 1 goes through the PIN dialog when the card requires a PIN, and this test sets up no
  // dialog script.
  card.pinRequired = false;
  sim::CardSimulator simulator(card);
  world.Attach(simulator, 1, 0);
  CardPersonInfo person = Fresh();
  // A preset text shows that a successful read leaves the caller's message alone.
  std::string message = "untouched";
  ASSERT_EQ(0, ReadCardPersonInfo(&person, &message)) << message;
  EXPECT_EQ("untouched", message);
  EXPECT_EQ("000000001234", person.card_no);
  EXPECT_EQ("370102199001011234", person.id_no);
  EXPECT_EQ(Utf8ToAnsi(u8"张三"), person.personname);
  EXPECT_EQ("370100000001", person.ic_no);
  EXPECT_EQ(31, person.fundtype);
  EXPECT_EQ(31, CurrentFundType());
  EXPECT_EQ("2.0", person.cardversion);
  EXPECT_EQ(golden::PersonRead(false), golden::Headers(simulator));
  EXPECT_EQ(0, simulator.card().authKey() == 0x87 ? 0 : 1);
  EXPECT_TRUE(world.calls.empty());
}

TEST(PersonReadTest, ModesWithoutPinAndNewPsamSkipPinAndAuthentication) {
  for (int mode : {2, 5}) {
    CardWorld world;
    sim::CardSimulator simulator;  // a PIN is required by this card
    world.Attach(simulator, mode, 1);
    CardPersonInfo person = Fresh();
    std::string message;
    ASSERT_EQ(0, ReadCardPersonInfo(&person, &message)) << mode << message;
    // Byte 1 of a command is its instruction code, so the whole recording can be searched for the
    // two forbidden commands.
    for (const auto& e : simulator.recording()) {
      EXPECT_NE(0x20, e.command[1]) << mode;  // no VERIFY
      EXPECT_NE(0x82, e.command[1]) << mode;  // no external authentication
    }
  }
}

TEST(PersonReadTest, CounterfeitCardFailsTheLegalityCheck) {
  CardWorld world;
  sim::UserCardImage card = sim::StandardUserCard();
  card.counterfeit = true;
  sim::CardSimulator simulator(card);
  world.Attach(simulator, 2, 0);
  CardPersonInfo person = Fresh();
  std::string message;
  EXPECT_EQ(-1, ReadCardPersonInfo(&person, &message));
  // The suffix prints the result as unsigned 32-bit hex, so -1 appears as 0xffffffff.
  EXPECT_EQ(Utf8ToAnsi(u8"非法岚川社保卡！") + Utf8ToAnsi(u8"---(错误函数号：5 错误号：0xffffffff)"), message);
}

TEST(PersonReadTest, ResetFailuresAndShortAnswers) {
  struct Case {
    bool present;
    size_t atrLength;  // 0: the card's own
    int result;
    const char* text;
  } cases[] = {
      {false, 0, -2, u8"未插社保卡---(错误函数号：5 错误号：0xfffffffe)"},
      {true, 12, -30, u8"社保卡无应答！---(错误函数号：5 错误号：0xffffffe2)"},
  };
  for (const auto& c : cases) {
    CardWorld world;
    sim::UserCardImage card = sim::StandardUserCard();
    if (c.atrLength) card.atr.resize(c.atrLength);
    sim::CardSimulator simulator(card);
    simulator.SetPresent(1, c.present);
    world.Attach(simulator, 2, 0);
    CardPersonInfo person = Fresh();
    std::string message;
    EXPECT_EQ(c.result, ReadCardPersonInfo(&person, &message));
    EXPECT_EQ(Utf8ToAnsi(c.text), message);
  }
}

TEST(PersonReadTest, MissingNameExtensionIsToleratedOnlyOnStandardCards) {
  for (bool qinghe : {false, true}) {
    CardWorld world;
    sim::UserCardImage card = sim::StandardUserCard();
    card.pinRequired = false;
    // The full name is still expected on the standard card below, so it must not depend on this
    // record alone.
    card.files[{sim::Df::Mf, 6}].records.erase(0x4E);
    // The version record is what turns the same image into the stricter card; both passes use the
    // same PSAM and mode.
    if (qinghe) card.files[{sim::Df::Mf, 5}].records[0x03] = {'3', '.', '0', '0'};
    sim::PsamImage psam;
    psam.newGeneration = true;
    sim::CardSimulator simulator(card, psam);
    world.Attach(simulator, 2, 1);
    CardPersonInfo person = Fresh();
    std::string message;
    const int r = ReadCardPersonInfo(&person, &message);
    if (qinghe) {
      EXPECT_NE(0, r);
      EXPECT_EQ(0u, message.find(Utf8ToAnsi(u8"读姓名扩展错误！"))) << message;
    } else {
      EXPECT_EQ(0, r) << message;
      EXPECT_EQ(Utf8ToAnsi(u8"张三"), person.personname);
    }
  }
}

TEST(PersonReadTest, QingheCardIsAuthorisedOnline) {
  CardWorld world;
  sim::UserCardImage card = sim::StandardUserCard();
  card.files[{sim::Df::Mf, 5}].records[0x03] = {'3', '.', '0', '0'};
  sim::PsamImage psam;
  psam.newGeneration = true;
  sim::CardSimulator simulator(card, psam);
  world.Attach(simulator, 1, 1);
  // The fund type outlives a single read and may come from an earlier test, so it is compared with
  // its value before the read and not with a constant.
  const int fundBefore = CurrentFundType();
  CardPersonInfo person = Fresh();
  std::string message;
  ASSERT_EQ(0, ReadCardPersonInfo(&person, &message)) << message;
  EXPECT_EQ("3.0", person.cardversion);
  EXPECT_EQ(fundBefore, CurrentFundType());
  ASSERT_EQ(2u, world.calls.size());
  EXPECT_EQ("GET_HOSPCODE", world.calls[0].business);
  EXPECT_EQ("CARD_AUTH", world.calls[1].business);
  const std::string data = WStringToString(world.calls[1].request.at(L"encryptData"));
  // The card's own fields come first, joined by bars: version, 370100, then the identity number.
  // What follows the third bar is not pinned.
  EXPECT_EQ(0u, data.find("<CARD_AUTH>{\"message\":\"3.00|370100|370102199001011234|"));
  EXPECT_EQ('\n', data.back());

  // A refusal ends the read with the service's text and code.
  world.cardAuth.result = 5;
  world.cardAuth.messages = {{7, L"refused"}};
  message.clear();
  // The service's result 5 is not passed on; the caller gets -1 and finds the service's text at
  // the front of the message.
  EXPECT_EQ(-1, ReadCardPersonInfo(&person, &message));
  EXPECT_EQ(0u, message.find("refused---")) << message;
}

}  // namespace
}  // namespace chip::testing
