// The HIS loads both components into one process; each carries its own
// LCYBCountryEC (Person of 23 texts in the card library, 30 in the
// settlement component). Both libraries talk to their own stand-in, each run
// as a program of its own, and both requests must decode as their services
// expect: no library may see the other's generated code.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/exported_symbols.h"
#include "platform/testing/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ExportedSymbols;

fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A stand-in program on a free port, stopped at the end of the scope.
class StandinProgram {
 public:
  StandinProgram(const fs::path& dir, const std::string& program, const std::string& option,
                 const std::string& identity) {
    const fs::path portsFile = dir / (program + ".ports");
    auto started = platform::StartProgram((BinDir() / program).string(),
                                          {option, "0", "--ports-file", portsFile.string()}, false);
    if (!started.started) return;
    pid_ = started.pid;
    for (int i = 0; i < 400 && !fs::exists(portsFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(portsFile);
    std::string name;
    int port = 0;
    while (in >> name >> port)
      if (name == identity) port_ = port;
  }
  ~StandinProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  int port() const { return port_; }

 private:
  int pid_ = -1;
  int port_ = -1;
};

// The real card library and the two test libraries, every one global, so
// that one's exported code would interpose on the other's; the libraries stay
// loaded: their communicators' threads may still be winding down.
struct BothSides {
  int (*chipPerson)(const char*) = nullptr;
  int (*chipHospCode)(char*, int) = nullptr;
  int (*rxPerson)(const char*, char*, int) = nullptr;

  // Fails the test when a library or an entry point is missing.
  void Load() {
    void* realChip = dlopen((BinDir() / "libTuvakChip.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_TRUE(realChip) << dlerror();
    void* chipSide = dlopen((BinDir() / "libtuvak_test_chip_side.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_TRUE(chipSide) << dlerror();
    void* rxSide = dlopen((BinDir() / "libtuvak_test_rx_side.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_TRUE(rxSide) << dlerror();
    chipPerson = reinterpret_cast<int (*)(const char*)>(dlsym(chipSide, "TestChip_PersonRoundTrip"));
    chipHospCode = reinterpret_cast<int (*)(char*, int)>(dlsym(chipSide, "TestChip_GetHospCode"));
    rxPerson = reinterpret_cast<int (*)(const char*, char*, int)>(dlsym(rxSide, "TestRx_PersonRoundTrip"));
    ASSERT_TRUE(chipPerson && chipHospCode && rxPerson);
  }
};

TEST(TwoComponents, ExportNoSliceCode) {
  for (const char* library : {"libTuvakChip.so", "libtuvak_test_chip_side.so", "libtuvak_test_rx_side.so"}) {
    SCOPED_TRACE(library);
    ASSERT_TRUE(fs::exists(BinDir() / library));
    for (const std::string& name : ExportedSymbols(BinDir() / library)) {
      // "6Device": the mangled module name (the exports' own names, such as
      // Tvk_Open_CardDevice, end in "Device").
      for (const char* slice : {"LCYB", "6Device", "IceProxy", "IceDelegate", "IceAsync"})
        EXPECT_EQ(name.find(slice), std::string::npos) << name;
    }
  }
  // The test libraries export their entry points and nothing else.
  auto chip = ExportedSymbols(BinDir() / "libtuvak_test_chip_side.so");
  std::sort(chip.begin(), chip.end());
  EXPECT_EQ(chip, (std::vector<std::string>{"TestChip_GetHospCode", "TestChip_PersonRoundTrip"}));
  EXPECT_EQ(ExportedSymbols(BinDir() / "libtuvak_test_rx_side.so"), (std::vector<std::string>{"TestRx_PersonRoundTrip"}));
}

TEST(TwoComponents, BothLCYBCountryECVersionsTalkInOneProcess) {
  platform::testing::TempWorld world;
  StandinProgram cardStandin(world.dir(), "tuvak-card-standins", "--country", "CountryDivide");
  StandinProgram rxStandin(world.dir(), "tuvak-ice-standins", "--country", "CountryDiagDivide");
  ASSERT_GT(cardStandin.port(), 0);
  ASSERT_GT(rxStandin.port(), 0);
  namespace reg = platform::registry;
  reg::SetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\Config", "iceFlag", reg::Value::String("1"));
  reg::SetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\Outpatient", "CountryDivide.Proxy",
                reg::Value::String("CountryDivide:tcp -h 127.0.0.1 -p " + std::to_string(cardStandin.port()) + " -t 10000"));

  BothSides sides;
  ASSERT_NO_FATAL_FAILURE(sides.Load());
  auto [chipPerson, chipHospCode, rxPerson] = sides;

  const std::string cardProxy = "CountryDivide:tcp -h 127.0.0.1 -p " + std::to_string(cardStandin.port());
  const std::string rxProxy = "CountryDiagDivide:tcp -h 127.0.0.1 -p " + std::to_string(rxStandin.port());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    char name[64] = {};
    EXPECT_EQ(rxPerson(rxProxy.c_str(), name, sizeof name), 0);
    EXPECT_STREQ(name, u8"李四");  // the QR code sent names a person of another region
    EXPECT_EQ(chipPerson(cardProxy.c_str()), 0);
    char hospCode[32] = {};
    EXPECT_EQ(chipHospCode(hospCode, sizeof hospCode), 0);
    EXPECT_STREQ(hospCode, "H0000001");
  }
}

// At a pharmacy both libraries read the same CountryDivide.Proxy: one
// stand-in answers each library's version of the contract in its shape.
TEST(TwoComponents, OneCredentialStandinAnswersBothVersions) {
  platform::testing::TempWorld world;
  StandinProgram standin(world.dir(), "tuvak-ice-standins", "--country", "CountryDivide");
  ASSERT_GT(standin.port(), 0);
  const std::string proxy = "CountryDivide:tcp -h 127.0.0.1 -p " + std::to_string(standin.port()) + " -t 10000";
  namespace reg = platform::registry;
  reg::SetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\Config", "iceFlag", reg::Value::String("0"));
  reg::SetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\Pharmecy", "CountryDivide.Proxy",
                reg::Value::String(proxy));

  BothSides sides;
  ASSERT_NO_FATAL_FAILURE(sides.Load());
  auto [chipPerson, chipHospCode, rxPerson] = sides;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    char name[64] = {};
    EXPECT_EQ(rxPerson(proxy.c_str(), name, sizeof name), 0);
    EXPECT_STREQ(name, u8"李四");
    EXPECT_EQ(chipPerson(proxy.c_str()), 0);
    char hospCode[32] = {};
    EXPECT_EQ(chipHospCode(hospCode, sizeof hospCode), 0);
    EXPECT_STREQ(hospCode, "H0000001");
  }
}

}  // namespace
