#include <dlfcn.h>

#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/services/country_envelopes.h"
#include "card/tests/card_flow_world.h"
#include "card/tests/golden_traces.h"
#include "card/terminal_auth.h"

using platform::Utf8ToAnsi;

namespace chip::testing {
namespace {

int ProbeMw(char* out) {
  strcpy(out, "mw");
  return 0;
}
int ProbeHd(char* out) {
  strcpy(out, "hd");
  return 0;
}
int ProbeNone(char*) { return -1; }
// Stands for a probe that fails by exception, which the open must turn into a result of -6.
int ProbeThrows(char*) { throw std::runtime_error("probe"); }

// The simulator inside a stand-in kit, put back to the standard card and an
// old-generation PSAM.
sim::CardSimulator& KitSimulator(const char* kit) {
  // The library is left loaded, so the returned reference stays valid. Loading the same file again
  // yields the same copy, which is how a test and the kit adapter come to share one simulator.
  void* lib = dlopen((std::string(TUVAK_STANDIN_DIR) + "/lib" + kit + ".so").c_str(),
                     RTLD_NOW | RTLD_LOCAL);
  if (!lib) throw std::runtime_error(dlerror());
  auto get = reinterpret_cast<sim::CardSimulator* (*)()>(dlsym(lib, "SimKit_Simulator"));
  sim::CardSimulator& s = *get();
  s.psam().image().newGeneration = false;
  s.ClearForcedStatus();
  s.SetPresent(1, true);
  s.SetPresent(2, true);
  return s;
}

// The tail of an error message: the function number and the error code as hex text, such as 2 and
// 0x10002 for closing a device that is not open.
std::string Suffix(int function, const char* hex) {
  return Utf8ToAnsi(u8"---(错误函数号：") + std::to_string(function) + Utf8ToAnsi(u8" 错误号：") + hex + ")";
}

struct Opened {
  int result;
  int handle;
  std::string terminal, message;
};

Opened Open(const std::string& mode) {
  // The handle starts at -7, so a value of 1 afterwards must come from the open.
  Opened o{0, -7, "", ""};
  o.result = OpenCardDevice(mode, &o.handle, &o.terminal, &o.message);
  return o;
}

TEST(DeviceOpenTest, OldGenerationPsamOpensWithoutServiceCall) {
  CardWorld world;
  sim::CardSimulator& kit = KitSimulator("MW_LCSSSReader");
  Terminal().SetProviderProbe(&ProbeMw);
  // Cleared just before the open, so that the recording compared below holds the commands of this
  // open alone.
  kit.ClearRecording();
  const Opened o = Open("2");
  ASSERT_EQ(0, o.result) << o.message;
  EXPECT_EQ(golden::OpenWithOldPsam(), golden::Headers(kit));
  EXPECT_EQ("123456789012", o.terminal);
  EXPECT_EQ(1, o.handle);
  EXPECT_TRUE(world.calls.empty());
  EXPECT_EQ(0, Terminal().psamKind);
  EXPECT_EQ(0x82, Terminal().modeKeyVersion);
  EXPECT_EQ(0x86, Terminal().modeKeyId);
  std::string message;
  EXPECT_EQ(0, CloseCardDevice(o.handle, &message));
  // The first close released the device, so the same handle is refused the second time.
  EXPECT_EQ(-1, CloseCardDevice(o.handle, &message));
  EXPECT_EQ(Utf8ToAnsi(u8"请成功打开设备后再关闭设备！") + Suffix(2, "0x10002"), message);
}

TEST(DeviceOpenTest, ModeKeysByModeText) {
  // Modes 2 and 4 share their keys, and 5 and 6 have none. An unknown number or text that is not a
  // number gets the keys of mode 1.
  struct Case {
    const char* mode;
    unsigned char version, id;
  } cases[] = {{"1", 0x83, 0x87}, {"2", 0x82, 0x86}, {"3", 0x81, 0x85}, {"4", 0x82, 0x86},
               {"5", 0x00, 0x00}, {"6", 0x00, 0x00}, {"9", 0x83, 0x87}, {"abc", 0x83, 0x87}};
  for (const auto& c : cases) {
    const ModeKeys k = ModeKeysFor(ModeNumber(c.mode));
    EXPECT_EQ(c.version, k.version) << c.mode;
    EXPECT_EQ(c.id, k.id) << c.mode;
  }
}

TEST(DeviceOpenTest, ModeOneAppendsTheReaderVersion) {
  CardWorld world;
  KitSimulator("HD_LCSSSReader");
  Terminal().SetProviderProbe(&ProbeHd);
  // Zeroed, so that up to 20 characters still end in a zero.
  char version[21] = {};
  const Opened o = Open("1");
  ASSERT_EQ(0, o.result) << o.message;
  ASSERT_GT(o.terminal.size(), 12u);
  EXPECT_EQ("123456789012", o.terminal.substr(0, 12));
  // Asked for after the open, since it needs the handle; mode 2, by contrast, returns the bare
  // twelve digits.
  Terminal().GetReaderVerInfo(o.handle, version);
  EXPECT_EQ(std::string("123456789012") + version, o.terminal);
}

TEST(DeviceOpenTest, NewGenerationPsamIsAuthorisedOnline) {
  CardWorld world;
  // Set after KitSimulator, which puts the PSAM back to the old generation.
  KitSimulator("MW_LCSSSReader").psam().image().newGeneration = true;
  Terminal().SetProviderProbe(&ProbeMw);
  const Opened o = Open("2");
  // Success is 1 here, not the 0 of an old-generation PSAM.
  ASSERT_EQ(1, o.result) << o.message;
  EXPECT_EQ(1, Terminal().psamKind);
  // Stops the test before calls[0] and calls[1] are used if a request is missing. The order
  // matters too: the hospital code from the first answer is sent as deptId in the second request.
  ASSERT_EQ(2u, world.calls.size());
  EXPECT_EQ("GET_HOSPCODE", world.calls[0].business);
  EXPECT_EQ(0u, world.calls[0].request.count(L"encryptData"));
  EXPECT_EQ(L"0", world.calls[0].request.at(L"AttachmentFlag"));
  EXPECT_EQ("POWER_ON_AUTH", world.calls[1].business);
  const std::string payload = WStringToString(world.calls[1].request.at(L"encryptData"));
  EXPECT_TRUE(std::regex_match(
      payload, std::regex("<POWER_ON_AUTH>\\{\"deptId\":\"H0000001\",\"deviceAuth\":\"3\","
                          "\"deviceId\":\"00000000000000000000123456789012\",\"sysId\":"
                          "\"VERO001\",\"uniCode\":\"[0-9A-F]{12}[0-9a-f]{4}[0-9A-F]{16}\"\\}\n")))
      << payload;
}

TEST(DeviceOpenTest, RefusalsOfTheAuthorisation) {
  // Code 2001 gives result 2, with the service's text unchanged and the reader kept open. Code
  // 1500 counts as a failed open: -1, an error suffix and no reader.
  struct Case {
    int code;
    int result;
    bool suffix;
  } cases[] = {{2001, 2, false}, {1500, -1, true}};
  for (const auto& c : cases) {
    CardWorld world;
    KitSimulator("MW_LCSSSReader").psam().image().newGeneration = true;
    Terminal().SetProviderProbe(&ProbeMw);
    // A non-zero result marks the call as refused; the message code then decides between the two
    // outcomes.
    world.powerOn.result = 1;
    world.powerOn.messages = {{c.code, L"refused"}};
    const Opened o = Open("2");
    EXPECT_EQ(c.result, o.result);
    EXPECT_EQ(c.suffix ? "refused" + Suffix(1, "0xffffffff") : std::string("refused"), o.message);
    // An open that failed leaves no reader behind.
    EXPECT_EQ(c.result == 2, Terminal().reader() != nullptr);
  }
}

TEST(DeviceOpenTest, OpenFailures) {
  struct Case {
    ProviderProbe probe;
    bool psamPresent;
    uint16_t selectStatus;  // 0: none forced
    int result;
    const char* text;
  } cases[] = {
      {&ProbeNone, true, 0, -2, u8"请检查是否安装岚川社保卡专用读写器！"},
      {&ProbeThrows, true, 0, -6, u8"ReaderInit 异常"},
      {&ProbeMw, false, 0, -2, u8"请检查SAM卡是否安装正确！"},
      {&ProbeMw, true, 0x6A88, -3, u8"SAM卡结构错误！"},
  };
  for (const auto& c : cases) {
    CardWorld world;
    sim::CardSimulator& kit = KitSimulator("MW_LCSSSReader");
    kit.SetPresent(2, c.psamPresent);
    // Makes selects (0xA4) on slot 2 answer 0x6A88, so the PSAM powers up but its files cannot be
    // reached.
    if (c.selectStatus) kit.ForceStatus(2, 0xA4, c.selectStatus);
    Terminal().SetProviderProbe(c.probe);
    const Opened o = Open("2");
    EXPECT_EQ(c.result, o.result) << c.text;
    // Compares the beginning only, because an error suffix may follow the text.
    EXPECT_EQ(0u, o.message.find(Utf8ToAnsi(c.text))) << o.message;
    EXPECT_EQ(nullptr, Terminal().reader());
    // The simulator outlasts this round, so the forced status and the missing PSAM are undone
    // here.
    kit.ClearForcedStatus();
    kit.SetPresent(2, true);
  }
}

TEST(DeviceOpenTest, PowerOnPayloadIsByteForByte) {
  // The twelve-digit terminal number is padded with leading zeros to 32 characters, the keys stand
  // in alphabetical order, and the serial keeps its mixed case.
  EXPECT_EQ(
      "<POWER_ON_AUTH>{\"deptId\":\"H0000001\",\"deviceAuth\":\"3\",\"deviceId\":"
      "\"00000000000000000000123456789012\",\"sysId\":\"VERO001\",\"uniCode\":"
      "\"0123456789ABcdef0123456789ABCDEF\"}\n",
      PowerOnAuthPayload("H0000001", "123456789012", "0123456789ABcdef0123456789ABCDEF"));
}

TEST(DeviceOpenTest, RequestSerialsAreNewGuids) {
  std::string a, b, error;
  ASSERT_EQ(0, MakeRequestSerial(&a, &error));
  ASSERT_EQ(0, MakeRequestSerial(&b, &error));
  EXPECT_NE(a, b);
  // Of the 32 hex digits, the thirteenth to sixteenth are in lower case and the rest in upper
  // case.
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9A-F]{12}[0-9a-f]{4}[0-9A-F]{16}"))) << a;
}

}  // namespace
}  // namespace chip::testing
