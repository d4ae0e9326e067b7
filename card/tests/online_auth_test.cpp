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
#include "card/terminal_auth.h"

namespace chip {
namespace {

int ProbeMw(char* out) {
  strcpy(out, "mw");
  return 0;
}

TEST(OnlineAuthTest, NewPsamIsAuthorisedByTheStandIn) {
  testing::ServiceWorld world;
  world.Configure("1", world.Proxy(standins::kCountryDivide), world.Proxy(standins::kNationTrade));
  ResetOnlineServices();
  void* lib = dlopen((std::string(TUVAK_BINARY_DIR) + "/bin/libMW_LCSSSReader.so").c_str(),
                     RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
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
  EXPECT_EQ(0u, payload.find("<POWER_ON_AUTH>{\"deptId\":\"H0000001\",\"deviceAuth\":\"3\","));
  EXPECT_EQ('\n', payload.back());
  CloseCardDevice(handle, &message);

  // A refusal with a message outside 1000-1998: opened, result 2.
  standins::ScriptedReply refusal;
  refusal.result = 1;
  refusal.messages = {{2001, L"终端未登记"}};
  world.server().replies().Set("CountryDivide.POWER_ON_AUTH", refusal);
  message.clear();
  EXPECT_EQ(2, OpenCardDevice("2", &handle, &terminal, &message));
  EXPECT_EQ(Text(u8"终端未登记"), message);
  CloseCardDevice(handle, &message);

  refusal.messages = {{1500, L"服务故障"}};
  world.server().replies().Set("CountryDivide.POWER_ON_AUTH", refusal);
  message.clear();
  EXPECT_EQ(-1, OpenCardDevice("2", &handle, &terminal, &message));
  EXPECT_EQ(Text(u8"服务故障---(错误函数号：1 错误号：0xffffffff)"), message);
  EXPECT_EQ(nullptr, Terminal().reader());
  kit->psam().image().newGeneration = false;
}

}  // namespace
}  // namespace chip
