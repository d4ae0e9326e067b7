// The PC/SC road: the terminal, the PC/SC adapter, pcscd with the virtual
// reader, the bridge and the simulated cards; the same exchanges must give
// the same results and the same APDUs as the stand-in kit. Needs a pcscd
// started by scripts/pcscd-up; skips with the reason where there is none.
#include <dlfcn.h>
#include <winscard.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "card/card_terminal.h"
#include "card/library_state.h"
#include "card/person_read.h"
#include "card/terminal_auth.h"
#include "card/readers/kit_reader.h"
#include "card/readers/library_dir.h"
#include "card/readers/pcsc_reader.h"
#include "platform/testing/scoped_env.h"
#include "tools/card_simulator/card_simulator.h"
#include "tools/vpcd_bridge/pcscd_readiness.h"
#include "tools/vpcd_bridge/vpcd_bridge.h"

namespace chip {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

int ProbePcsc(char* out) {
  strcpy(out, "PCSC");
  return 0;
}
int ProbeMw(char* out) {
  strcpy(out, "MW");
  return 0;
}

// Why PC/SC cannot be used here, or "" when the virtual reader is there.
struct Step {
  int result;
  Bytes data;
};

// PSAM and user card, as the device opening and the person read begin.
std::vector<Step> Road(CardTerminal& t) {
  std::vector<Step> steps;
  unsigned char buf[300];
  int n = 0;
  const int none = 0;
  // The length is read after the call has set it.
  auto keep = [&](int r, const int& got) {
    steps.push_back({r, Bytes(buf, buf + (got > 0 ? got : 0))});
  };
  t.currentSlot = 2;
  n = 40;
  keep(t.ResetCard(buf, &n), n);
  const unsigned char sx2[15] = {0x73, 0x78, 0x32, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                                 0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};
  const unsigned char sx3[15] = {0x73, 0x78, 0x33, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                                 0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};
  n = sizeof buf;
  keep(t.SelectWithStatus(3, sx3, 15, buf, &n), none);
  n = sizeof buf;
  keep(t.SelectFile(3, sx2, 15, buf, &n), n);
  const unsigned char ef0016[2] = {0x00, 0x16};
  n = sizeof buf;
  keep(t.SelectFile(1, ef0016, 2, buf, &n), n);
  int got = 0;
  keep(t.ReadBinary(false, 0, 0, 0, buf, 6, &got), got);

  t.currentSlot = 1;
  n = 64;
  keep(t.ResetCard(buf, &n), n);
  keep(t.DetectCardVersion(), none);
  const unsigned char df0a[2] = {0xDF, 0x0A};
  n = sizeof buf;
  keep(t.SelectFile(1, df0a, 2, buf, &n), n);
  keep(t.ReadBinary(true, 0x13, 0, 0x68, buf, 12, &got), got);
  keep(t.ReadRecord(true, 4, 1, 0x10, buf, 218, &got), none);  // empty trade file: 6A83
  keep(t.GetChallenge(buf, 8, &got), none);
  return steps;
}

std::vector<sim::Exchange> Cleaned(std::vector<sim::Exchange> rec) {
  // GET CHALLENGE answers are random, also when they come by GET RESPONSE.
  bool challenge = false;
  for (auto& e : rec) {
    const unsigned char ins = e.command.size() > 1 ? e.command[1] : 0;
    if (ins == 0x84 || (challenge && ins == 0xC0)) e.response.clear();
    challenge = ins == 0x84;
  }
  return rec;
}

bool SameExchanges(const std::vector<sim::Exchange>& a, const std::vector<sim::Exchange>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].slot != b[i].slot || a[i].command != b[i].command ||
        a[i].response != b[i].response || a[i].sw != b[i].sw) {
      ADD_FAILURE() << "exchange " << i << " differs: " << HexOf(a[i].command.data(),
                        static_cast<int>(a[i].command.size()))
                    << " / " << HexOf(b[i].command.data(), static_cast<int>(b[i].command.size()));
      return false;
    }
  }
  return true;
}

// One bridge for the program: vpcd and pcscd take a polling round to see a
// new connection, so the cards stay in the reader between the tests.
sim::VpcdBridge& SharedBridge() {
  static sim::CardSimulator simulator;
  static sim::VpcdBridge bridge(simulator);
  static bool started = [] {
    std::string error;
    if (!bridge.Start(3000, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    const bool present = sim::WaitForVirtualCards();
    if (!present) ADD_FAILURE() << "pcscd did not see the simulated cards";
    return present;
  }();
  (void)started;
  return bridge;
}

class PcscRoadTest : public ::testing::TestWithParam<bool> {};

TEST_P(PcscRoadTest, SameResultsAndApdusAsTheStandInKit) {
  const std::string why = sim::PcscUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  const bool getResponseMode = GetParam();
  platform::testing::TempWorld world;

  // Through the stand-in kit (its own simulator, reached through the kit),
  // beside the library where its installer leaves it.
  struct KitsBesideTheLibrary {
    KitsBesideTheLibrary() { SetLibraryDirForTesting(TUVAK_STANDIN_DIR); }
    ~KitsBesideTheLibrary() { SetLibraryDirForTesting(""); }
  } kits;
  CardTerminal kitTerminal;
  kitTerminal.SetProviderProbe(&ProbeMw);
  ASSERT_EQ(0, kitTerminal.ReaderInit("", ""));
  const fs::path kitPath = fs::path(TUVAK_STANDIN_DIR) / "libMW_LCSSSReader.so";
  void* kit = dlopen(kitPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, kit);
  auto simulatorOf = reinterpret_cast<sim::CardSimulator* (*)()>(dlsym(kit, "SimKit_Simulator"));
  ASSERT_NE(nullptr, simulatorOf);
  sim::CardSimulator& kitSim = *simulatorOf();
  kitSim.SetGetResponseMode(getResponseMode);
  kitSim.ClearRecording();
  const std::vector<Step> viaKit = Road(kitTerminal);
  const auto kitRecording = Cleaned(kitSim.recording());
  kitSim.SetGetResponseMode(false);
  kitTerminal.CloseReader(kitTerminal.readerHandle);
  dlclose(kit);

  // Through pcscd.
  sim::VpcdBridge& bridge = SharedBridge();
  bridge.WithSimulator([&](sim::CardSimulator& s) {
    s.SetGetResponseMode(getResponseMode);
    return 0;
  });
  CardTerminal terminal;
  terminal.SetProviderProbe(&ProbePcsc);
  const int opened = terminal.ReaderInit("", "");
  ASSERT_EQ(0, opened);
  ASSERT_EQ(typeid(XXReader), typeid(*terminal.reader()));
  bridge.WithSimulator([](sim::CardSimulator& s) { s.ClearRecording(); return 0; });
  const std::vector<Step> viaPcsc = Road(terminal);
  const auto pcscRecording =
      bridge.WithSimulator([](sim::CardSimulator& s) { return Cleaned(s.recording()); });
  terminal.CloseReader(terminal.readerHandle);

  ASSERT_EQ(viaKit.size(), viaPcsc.size());
  for (size_t i = 0; i < viaKit.size(); ++i) {
    EXPECT_EQ(viaKit[i].result, viaPcsc[i].result) << "step " << i;
    EXPECT_EQ(viaKit[i].data, viaPcsc[i].data) << "step " << i;
  }
  EXPECT_EQ(0, viaPcsc[0].result);
  EXPECT_EQ(0x6A83, viaPcsc[9].result);
  EXPECT_FALSE(pcscRecording.empty());
  EXPECT_TRUE(SameExchanges(kitRecording, pcscRecording))
      << kitRecording.size() << " exchanges through the kit, " << pcscRecording.size()
      << " through pcscd";
}


// The exchanges as far as they do not depend on random challenges: slot,
// header, length and status word.
struct Shape {
  int slot;
  Bytes head;
  size_t length;
  uint16_t sw;
  bool operator==(const Shape& o) const {
    return slot == o.slot && head == o.head && length == o.length && sw == o.sw;
  }
};
std::vector<Shape> Shapes(const std::vector<sim::Exchange>& rec) {
  std::vector<Shape> out;
  for (const auto& e : rec)
    out.push_back({e.slot, Bytes(e.command.begin(), e.command.begin() + std::min<size_t>(4, e.command.size())),
                   e.command.size(), e.sw});
  return out;
}

struct Session {
  int open = -99, read = -99;
  std::string terminalNo, message;
  CardPersonInfo person;
};

// Device opening (mode 2, no PIN) and the person read, as the HIS calls them.
Session OpenAndRead(ProviderProbe probe) {
  Session s;
  LoadCardLibrary();
  Terminal().SetProviderProbe(probe);
  int handle = 0;
  s.open = OpenCardDevice("2", &handle, &s.terminalNo, &s.message);
  if (s.open == 0) s.read = ReadCardPersonInfo(&s.person, &s.message);
  std::string ignored;
  CloseCardDevice(handle, &ignored);
  UnloadCardLibrary();
  return s;
}

TEST(PcscDeviceTest, OpenAndPersonReadAsThroughTheStandInKit) {
  const std::string why = sim::PcscUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  platform::testing::TempWorld world;

  const fs::path kitPath = fs::path(TUVAK_STANDIN_DIR) / "libMW_LCSSSReader.so";
  void* kit = dlopen(kitPath.c_str(), RTLD_NOW);
  ASSERT_NE(nullptr, kit) << dlerror();
  auto simulatorOf = reinterpret_cast<sim::CardSimulator* (*)()>(dlsym(kit, "SimKit_Simulator"));
  ASSERT_NE(nullptr, simulatorOf);
  simulatorOf()->ClearRecording();
  const Session viaKit = OpenAndRead(&ProbeMw);
  const auto kitShapes = Shapes(simulatorOf()->recording());
  dlclose(kit);

  sim::VpcdBridge& bridge = SharedBridge();
  bridge.WithSimulator([](sim::CardSimulator& s) {
    s.SetGetResponseMode(false);
    s.ClearRecording();
    return 0;
  });
  const Session viaPcsc = OpenAndRead(&ProbePcsc);
  const auto pcscShapes =
      bridge.WithSimulator([](sim::CardSimulator& s) { return Shapes(s.recording()); });

  EXPECT_EQ(0, viaKit.open) << viaKit.message;
  EXPECT_EQ(0, viaKit.read) << viaKit.message;
  EXPECT_EQ(viaKit.open, viaPcsc.open) << viaPcsc.message;
  EXPECT_EQ(viaKit.read, viaPcsc.read) << viaPcsc.message;
  EXPECT_EQ(viaKit.terminalNo, viaPcsc.terminalNo);
  EXPECT_EQ(viaKit.person.card_no, viaPcsc.person.card_no);
  EXPECT_EQ(viaKit.person.id_no, viaPcsc.person.id_no);
  EXPECT_EQ(viaKit.person.personname, viaPcsc.person.personname);
  EXPECT_EQ(viaKit.person.fundtype, viaPcsc.person.fundtype);
  EXPECT_DOUBLE_EQ(viaKit.person.birthday, viaPcsc.person.birthday);
  EXPECT_FALSE(pcscShapes.empty());
  EXPECT_TRUE(kitShapes == pcscShapes)
      << kitShapes.size() << " exchanges through the kit, " << pcscShapes.size()
      << " through pcscd";
}

INSTANTIATE_TEST_SUITE_P(Answers, PcscRoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? std::string("GetResponse") : std::string("Direct");
                         });

}  // namespace
}  // namespace chip
