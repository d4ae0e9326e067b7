// The terminal authorisation against the credential service's stand-in,
// over Ice, through the process-wide client.
#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "card/card_exception.h"
#include "card/library_state.h"
#include "card/online_services.h"
#include "card/services/tests/service_world.h"
#include "card/person_read.h"
#include "card/tests/card_flow_world.h"
#include "card/terminal_auth.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {

// Opens the device and reads a person with the online services replaced, and checks what is sent
// to them and how their answers change the result. The first test reaches a scripted server
// through the real client and takes a new-generation PSAM through one acceptance and two refusals.
// The second puts its own functions in place of the two online calls and reads an other-region
// card of each version. Both work on process-wide objects, so the order of set-up and clean-up
// matters.
int ProbeMw(char* out) {
  strcpy(out, "mw");
  return 0;
}

TEST(OnlineAuthTest, NewPsamIsAuthorisedByTheStandIn) {
  testing::ServiceWorld world;
  world.Configure("1", world.Proxy(standins::kCountryDivide), world.Proxy(standins::kNationTrade));
  // Comes after Configure, so that the process-wide client starts again with this world's proxies.
  ResetOnlineServices();
  void* lib = dlopen((std::string(TUVAK_STANDIN_DIR) + "/libMW_LCSSSReader.so").c_str(),
                     RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  // The simulator lives inside the kit library. Loading the same file again gives the same
  // instance, so the PSAM changed here is the one the terminal's reader meets.
  auto kit = reinterpret_cast<sim::CardSimulator* (*)()>(dlsym(lib, "SimKit_Simulator"))();
  kit->psam().image().newGeneration = true;
  Terminal().SetProviderProbe(&ProbeMw);

  int handle = 0;
  std::string terminal, message;
  EXPECT_EQ(1, OpenCardDevice("2", &handle, &terminal, &message)) << message;
  EXPECT_EQ("123456789012", terminal);
  std::vector<std::string> businesses;
  std::string payload;
  for (const auto& r : world.server().recorder().Records()) {
    if (r.operation != "MZGeneralDeal") continue;
    businesses.push_back(r.arguments.at("businessName"));
    if (businesses.back() == "POWER_ON_AUTH") payload = r.arguments.at("request.encryptData");
  }
  EXPECT_EQ(std::vector<std::string>({"GET_HOSPCODE", "POWER_ON_AUTH"}), businesses);
  // Position 0 means the payload starts with this text; what follows the last comma is not
  // compared, save the closing newline.
  EXPECT_EQ(0u, payload.find("<POWER_ON_AUTH>{\"deptId\":\"H0000001\",\"deviceAuth\":\"3\","));
  EXPECT_EQ('\n', payload.back());
  CloseCardDevice(handle, &message);

  // A refusal with a message outside 1000-1998: opened, result 2.
  standins::ScriptedReply refusal;
  // The message number decides the outcome. 2001 leaves the device open and its text comes back
  // without a suffix, so the handle still has to be closed.
  refusal.result = 1;
  refusal.messages = {{2001, L"终端未登记"}};
  world.server().replies().Set("CountryDivide.POWER_ON_AUTH", refusal);
  message.clear();
  EXPECT_EQ(2, OpenCardDevice("2", &handle, &terminal, &message));
  EXPECT_EQ(Utf8ToAnsi(u8"终端未登记"), message);
  CloseCardDevice(handle, &message);

  // 1500 lies inside the range: the opening fails with -1, shown as 0xffffffff in the suffix, and
  // the reader is released, so no close follows.
  refusal.messages = {{1500, L"服务故障"}};
  world.server().replies().Set("CountryDivide.POWER_ON_AUTH", refusal);
  message.clear();
  EXPECT_EQ(-1, OpenCardDevice("2", &handle, &terminal, &message));
  EXPECT_EQ(Utf8ToAnsi(u8"服务故障---(错误函数号：1 错误号：0xffffffff)"), message);
  EXPECT_EQ(nullptr, Terminal().reader());
  // The kit stays loaded with its simulator, so the flag is put back for whatever runs later in
  // the process.
  kit->psam().image().newGeneration = false;
}

// Other-region cards: the national service's cryptogram as its stand-in
// makes it, the online card check recorded.
TEST(OtherRegionReadTest, VersionDecidesAuthenticationAndNameExtension) {
  struct Case {
    const char* version;
    bool external;  // the external authentication of third-generation cards
    bool extension;
  } cases[] = {{"2.00", false, false}, {"3.00", true, true}};
  for (const auto& c : cases) {
    testing::CardWorld world;
    sim::UserCardImage card = sim::StandardUserCard();
    card.otherRegion = true;
    // This byte comes back as the leading 35 of 350100 in the request checked below.
    card.files[{sim::Df::Mf, 5}].records[0x01][0] = 0x35;
    card.files[{sim::Df::Mf, 5}].records[0x03] = sim::Bytes(c.version, c.version + 4);
    sim::CardSimulator simulator(card);
    world.Attach(simulator, 1, 1);
    // Set anew in each pass because it refers to that pass's simulator: the cryptogram has to be
    // made with the keys of the card being read.
    Online().requestCardCryptogram = [&](bool nation, const std::string& request,
                                         std::string& reply, std::string&, int&) {
      EXPECT_TRUE(nation);
      auto cryptogram = standins::CardCryptogram(request, simulator.keys());
      if (!cryptogram) return -1;
      reply = *cryptogram;
      return 0;
    };
    std::string checked;
    Online().verifyCardOnline = [&](bool, const std::string& request, std::string&, int&) {
      checked = request;
      return 0;
    };
    CardPersonInfo person;
    // Dates are day counts: 45658 is 306 days after 45352 (2024-03-01), that is 2025-01-01.
    person.referencedate = 45658;
    std::string message;
    ASSERT_EQ(0, ReadCardPersonInfo(&person, &message)) << c.version << message;
    EXPECT_EQ(0u, checked.find("<CARD>\n350100|370102199001011234|")) << checked;
    EXPECT_EQ(-99, person.cardcategory);
    bool externalSent = false, extensionRead = false;
    for (const auto& e : simulator.recording()) {
      // One matching exchange is enough to set a flag. 82 is EXTERNAL AUTHENTICATE, here with P2
      // 0A; B2 is READ RECORD, whose P1 is the record number, here 4E for the name extension.
      externalSent = externalSent || (e.command[1] == 0x82 && e.command[3] == 0x0A);
      extensionRead = extensionRead || (e.command[1] == 0xB2 && e.command[2] == 0x4E);
    }
    EXPECT_EQ(c.external, externalSent) << c.version;
    EXPECT_EQ(c.extension, extensionRead) << c.version;
  }
}

}  // namespace
}  // namespace chip
