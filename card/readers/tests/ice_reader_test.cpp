// The reader-service adapter against the stand-in service over the card
// simulator: results of a missing or failing service, the ids the APDUs
// carry, the port setting and what the trace shows.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "card/card_terminal.h"
#include "card/readers/ice_reader.h"
#include "card/readers/ice_wrapper.h"
#include "card/readers/tests/reader_service_port.h"
#include "card_standin.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/testing/run_program.h"
#include "platform/testing/scoped_env.h"

extern "C" char** environ;

namespace chip {
namespace {

using Bytes = std::vector<unsigned char>;
namespace reg = platform::registry;

using testing::ClosedPort;
void SetPort(const std::string& port) { testing::SetReaderServicePort(port); }

// Gives each test its own service and simulator, with the port setting already pointing at them.
// Members are destroyed in reverse order, so the reader goes before the service and the service
// before the temporary world.
class IceReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port; the number really bound is read back and stored,
    // because the client finds the service through that setting.
    server = std::make_unique<standins::CardStandinServer>(
        std::map<std::string, int>{{standins::kReaderService, 0}});
    SetPort(std::to_string(server->Port(standins::kReaderService)));
  }
  // Copies out just the APDU calls, so resets, opens and id requests in the recorder do not
  // disturb the counts.
  std::vector<standins::RequestRecord> Apdus() {
    std::vector<standins::RequestRecord> out;
    for (const auto& r : server->recorder().Records())
      if (r.operation == "TvkICCApudCommand") out.push_back(r);
    return out;
  }
  sim::CardSimulator& Sim() { return server->simulator(); }

  platform::testing::TempWorld world;
  std::unique_ptr<standins::CardStandinServer> server;
  CIceReader reader;
};

TEST_F(IceReaderTest, AbsentServiceGivesMinus601) {
  // Replaces the port set by the fixture with one where nothing listens.
  SetPort(std::to_string(ClosedPort()));
  // 7 is a marker: a failed open must leave it, and a successful one must overwrite it.
  int handle = 7;
  EXPECT_EQ(kIceNoService, reader.Open(&handle, "AUTO"));
  EXPECT_EQ(7, handle);
  EXPECT_EQ(platform::Utf8ToAnsi(u8"初始化通讯环境失败"), IceWrapper::GetInstance().errorText());
}

TEST_F(IceReaderTest, ResetAndExchangesCarryTheServiceIds) {
  int handle = 7;
  ASSERT_EQ(0, reader.Open(&handle, "AUTO"));
  EXPECT_EQ(kServiceReaderHandle, handle);
  unsigned char atr[40];
  int n = sizeof atr;
  ASSERT_EQ(0, reader.Reset(handle, 1, atr, &n));
  EXPECT_EQ(18, n);
  // Fetches an operation id beforehand, so that the ids recorded with the APDUs can be compared
  // with a known value.
  ASSERT_EQ(0, IceWrapper::GetInstance().Ice_AskAppOpId(0));
  const int opId = IceWrapper::GetInstance().opId();
  EXPECT_GT(opId, 0);

  {
    // The simulator is shared with the server's threads, so its settings are changed under the
    // server's mutex.
    std::lock_guard<std::mutex> lock(server->simulatorMutex());
    Sim().SetGetResponseMode(true);
  }
  server->recorder().Clear();
  const unsigned char challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  unsigned char response[64];
  n = sizeof response;
  EXPECT_EQ(0x9000, reader.ApduCommand(handle, 1, challenge, sizeof challenge, response, &n));
  EXPECT_EQ(8, n);
  const auto apdus = Apdus();
  ASSERT_EQ(2u, apdus.size());  // the command, then GET RESPONSE
  // The last byte is the count from the card's 6108: eight challenge bytes wait, so GET RESPONSE
  // asks for 08.
  EXPECT_EQ("00C0000008", apdus[1].arguments.at("commandHex"));
  for (const auto& a : apdus) {
    EXPECT_EQ("0", a.arguments.at("appId"));
    EXPECT_EQ(std::to_string(opId), a.arguments.at("opId"));
  }
  EXPECT_NE(nullptr, strstr(reader.lastLogLine(), "RS--"));
}

TEST_F(IceReaderTest, PinCommandsStayOutOfTheTrace) {
  int handle = 0;
  ASSERT_EQ(0, reader.Open(&handle, "AUTO"));
  unsigned char atr[40];
  int n = sizeof atr;
  ASSERT_EQ(0, reader.Reset(handle, 1, atr, &n));
  // A VERIFY whose three data bytes 97 53 11 are the PIN. Its result is ignored; what counts is
  // that neither the PIN nor the command header turns up in the last log line.
  const unsigned char verify[] = {0x00, 0x20, 0x00, 0x00, 0x03, 0x97, 0x53, 0x11};
  unsigned char response[16];
  n = sizeof response;
  reader.ApduCommand(handle, 1, verify, sizeof verify, response, &n);
  EXPECT_EQ(nullptr, strstr(reader.lastLogLine(), "975311"));
  EXPECT_EQ(nullptr, strstr(reader.lastLogLine(), "0020"));
}

TEST_F(IceReaderTest, CardRefusalsAndPattern) {
  int handle = 0;
  ASSERT_EQ(0, reader.Open(&handle, "AUTO"));
  unsigned char atr[40];
  int n = sizeof atr;
  ASSERT_EQ(0, reader.Reset(handle, 1, atr, &n));
  {
    std::lock_guard<std::mutex> lock(server->simulatorMutex());
    // Each forced answer is tied to slot 1 and one instruction byte and is used once. 6982 on B0
    // must come back translated to kReaderSecurityStatus, while 6A83 on B2 must pass through as it
    // is.
    Sim().ForceStatus(1, 0xB0, 0x6982, 1);
    Sim().ForceStatus(1, 0xB2, 0x6A83, 1);
  }
  const unsigned char read[] = {0x00, 0xB0, 0x93, 0x00, 0x04};
  const unsigned char record[] = {0x00, 0xB2, 0x01, 0x84, 0xDA};
  unsigned char response[300];
  n = sizeof response;
  EXPECT_EQ(kReaderSecurityStatus, reader.ApduCommand(handle, 1, read, sizeof read, response, &n));
  // The length goes in as capacity and comes out as a count, so it is set again before the next
  // call.
  n = sizeof response;
  EXPECT_EQ(0x6A83, reader.ApduCommand(handle, 1, record, sizeof record, response, &n));
  // A response larger than the caller's buffer is refused, not written past it.
  const unsigned char df0a[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0xDF, 0x0A};
  n = sizeof response;
  ASSERT_EQ(0x9000, reader.ApduCommand(handle, 1, df0a, sizeof df0a, response, &n));
  // Le 0x40 asks for 64 bytes while the capacity given is 10, so the call must fail instead of
  // cutting the data short.
  const unsigned char big[] = {0x00, 0xB0, 0x93, 0x00, 0x40};
  n = 10;
  EXPECT_EQ(kReaderFailure, reader.ApduCommand(handle, 1, big, sizeof big, response, &n));
}

TEST_F(IceReaderTest, ADroppedConnectionGivesMinus600) {
  int handle = 0;
  ASSERT_EQ(0, reader.Open(&handle, "AUTO"));
  // The rule is set after the open, so the service has been reached and it is the call itself that
  // breaks. That is told apart from a service that was never there (kIceNoService).
  server->scenario().Set("ReaderService.TvkICCApudCommand", standins::Rule::Drop());
  const unsigned char challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  unsigned char response[64];
  int n = sizeof response;
  EXPECT_EQ(kIceCallFailed, reader.ApduCommand(handle, 1, challenge, sizeof challenge, response, &n));
  EXPECT_FALSE(IceWrapper::GetInstance().errorText().empty());
}

// A command the service cannot take is refused before anything is sent,
// with a text of its own in place of the previous call's.
TEST_F(IceReaderTest, ACommandOverTwoHundredNinetyNineBytesIsRefusedWithItsOwnText) {
  // The wrapper is one shared instance that keeps its last result and text between calls, which is
  // why a stale text could be mistaken for the new one.
  IceWrapper& wrapper = IceWrapper::GetInstance();
  unsigned char atr[40];
  int n = sizeof atr;
  ASSERT_NE(0, wrapper.Ice_ICC_Reset(0, 1, atr, &n));  // not opened: the service's refusal
  const std::string serviceText = wrapper.errorText();
  ASSERT_FALSE(serviceText.empty());

  // 300 bytes is the first length over the limit. The response capacity is also 300, so the
  // command length alone can cause the refusal.
  Bytes command(300, 0);
  command[1] = 0xB0;
  command[4] = 0xFF;
  unsigned char response[300];
  n = sizeof response;
  // Emptied here so that no recorded APDU afterwards proves that the command was not sent.
  server->recorder().Clear();
  EXPECT_EQ(kIceUnknownFailure,
            wrapper.Ice_ICC_ApudCommand(0, 1, command.data(), 300, response, &n));
  EXPECT_EQ(kIceUnknownFailure, wrapper.lastResult());
  EXPECT_NE(serviceText, wrapper.errorText());
  EXPECT_NE(std::string::npos, wrapper.errorText().find("299")) << wrapper.errorText();
  EXPECT_TRUE(Apdus().empty());

  // 299 bytes still go to the service.
  n = sizeof response;
  // The card's answer does not matter here; the test looks at whether the call arrived and which
  // length it carried.
  wrapper.Ice_ICC_ApudCommand(0, 1, command.data(), 299, response, &n);
  ASSERT_EQ(1u, Apdus().size());
  EXPECT_EQ("299", Apdus()[0].arguments.at("commandLength"));
}

// The client runs inside the HIS's process: making its communicator, a
// call to a running service and one to a missing service print nothing on
// the host's standard error, up to the process's end. Run in a child of its
// own, so that the communicator is made there for the first time.
constexpr char kQuietChild[] = "TUVAK_READER_SERVICE_QUIET_CHILD";

// Runs in the child process. It opens with the port the parent stored before starting it, then
// moves the setting to a closed port to cover the failing path as well.
void RunClientAsTheHostWould() {
  CIceReader reader;
  int handle = 0;
  ASSERT_EQ(0, reader.Open(&handle, "AUTO"));
  unsigned char atr[40];
  int n = sizeof atr;
  ASSERT_EQ(0, reader.Reset(handle, 1, atr, &n));
  ASSERT_NO_FATAL_FAILURE(SetPort(std::to_string(ClosedPort())));
  EXPECT_EQ(kIceNoService, reader.Open(&handle, "AUTO"));
}

// The same test plays both roles: with the variable set it is the child and runs the client,
// without it it is the parent and starts the child. The early return keeps the child from starting
// another one.
TEST(ReaderServiceOutputTest, NothingReachesTheHostsStandardError) {
  if (getenv(kQuietChild)) {
    RunClientAsTheHostWould();
    return;
  }
  platform::testing::TempWorld world;
  standins::CardStandinServer server(std::map<std::string, int>{{standins::kReaderService, 0}});
  SetPort(std::to_string(server.Port(standins::kReaderService)));
  // Set in this process so that the child inherits it; the scope removes it again afterwards.
  platform::testing::ScopedEnv child(kQuietChild, "1");
  const std::string suppressions = std::string(TUVAK_SOURCE_DIR) + "/scripts/lsan.supp";
  // A leak report from LeakSanitizer goes to standard error and would fail the comparison below,
  // so the known entries are suppressed.
  platform::testing::ScopedEnv leaks("LSAN_OPTIONS", "suppressions=" + suppressions);

  // Resolving /proc/self/exe gives the path of this test binary, and the filter limits the child
  // to this one test.
  const auto run = platform::testing::RunProgramCaught(
      {std::filesystem::read_symlink("/proc/self/exe").string(),
       "--gtest_filter=ReaderServiceOutputTest.NothingReachesTheHostsStandardError"});
  ASSERT_NE(run.status, -1) << run.err;
  // A failed expectation in the child gives a nonzero exit status; googletest reports it on
  // standard output, so that text is shown here.
  EXPECT_EQ(0, run.status) << run.out;
  EXPECT_EQ("", run.err);
}

// The handle of an open service reader is above 0, so that the terminal
// closes it when it opens again and when it goes.
TEST_F(IceReaderTest, TheTerminalClosesTheServiceReaderAtReopenAndAtItsEnd) {
  // Counts the close calls the service has received so far; it is read once while the terminal
  // lives and once after it is gone.
  auto closes = [&] {
    int n = 0;
    for (const auto& r : server->recorder().Records()) n += r.operation == "TvkCardReaderClose";
    return n;
  };
  {
    // The inner scope ends the terminal's life before the last count. The first ReaderInit has
    // nothing to close, the second closes the first one's reader (1), and the destructor closes
    // the second one's (2).
    CardTerminal terminal;
    terminal.readerServicePresent = true;
    ASSERT_EQ(0, terminal.ReaderInit("", ""));
    EXPECT_GT(terminal.readerHandle, 0);
    ASSERT_EQ(0, terminal.ReaderInit("", ""));
    EXPECT_EQ(1, closes());
  }
  EXPECT_EQ(2, closes());
}

// A service that does not answer holds no call longer than the bound: the
// type check fails as a missing service, an operation as an Ice failure.
TEST_F(IceReaderTest, AServiceThatDoesNotAnswerIsGivenUpAfterTheBound) {
  // Restores the setting in its destructor, so a shortened bound of 300 ms does not leak into
  // later tests.
  struct BoundForTest {
    BoundForTest() { IceWrapper::SetCallBoundForTesting(300); }
    ~BoundForTest() { IceWrapper::SetCallBoundForTesting(0); }
  } bound;
  struct Case {
    const char* operation;
    // A delay in the type check looks like an absent service; a delay in the APDU call itself is a
    // failed call.
    int result;
  } cases[] = {{"ice_isA", kIceNoService}, {"TvkICCApudCommand", kIceCallFailed}};
  for (const Case& c : cases) {
    // The delay of 2500 ms is longer than both the 300 ms bound and the 2000 ms limit checked
    // below, so a call that waited for the answer could not pass.
    server->scenario().Set(std::string("ReaderService.") + c.operation, standins::Rule::Delay(2500));
    const auto start = std::chrono::steady_clock::now();
    const unsigned char challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
    unsigned char response[64];
    int n = sizeof response;
    EXPECT_EQ(c.result, reader.ApduCommand(1, 1, challenge, sizeof challenge, response, &n))
        << c.operation;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000)) << c.operation;
    // A default rule takes the delay off again, so the next case meets its own delay alone.
    server->scenario().Set(std::string("ReaderService.") + c.operation, standins::Rule{});
  }
}

// No service is needed, since the proxy text alone is compared. Anything but a whole number in the
// port range falls back to 18606: 99999 is above 65535, 0 is no port to connect to, and text after
// the number must not bring in another host.
TEST(ReaderServiceSettingTest, OnlyAPortNumberOnThisMachine) {
  platform::testing::TempWorld world;
  struct Case {
    const char* value;
    const char* proxy;
  } cases[] = {
      {nullptr, "ReaderService:tcp -h 127.0.0.1 -p 18606"},
      {"", "ReaderService:tcp -h 127.0.0.1 -p 18606"},
      {"4321", "ReaderService:tcp -h 127.0.0.1 -p 4321"},
      {"18606 -h 10.1.2.3", "ReaderService:tcp -h 127.0.0.1 -p 18606"},
      {"99999", "ReaderService:tcp -h 127.0.0.1 -p 18606"},
      {"0", "ReaderService:tcp -h 127.0.0.1 -p 18606"},
  };
  for (const Case& c : cases) {
    // Removes the previous case's value; the null case then really runs without a setting.
    reg::DeleteValue(reg::Hive::LocalMachine, kReaderServicePortKey, "Port");
    if (c.value) SetPort(c.value);
    EXPECT_EQ(c.proxy, IceWrapper::ProxyText()) << (c.value ? c.value : "(none)");
  }
}

// White space between pairs is skipped, another character ends the conversion ("12G4" gives 12),
// and a half pair at the end is dropped ("123" gives 12).
TEST(ServiceHexTest, PairsUntilTheFirstOtherCharacter) {
  struct Case {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"9000", {0x90, 0x00}},
      {"3b 6e\r\n0a", {0x3B, 0x6E, 0x0A}},
      {"12G4", {0x12}},
      {"123", {0x12}},
      {"", {}},
  };
  for (const Case& c : cases) {
    unsigned char out[8] = {};
    const int n = HexToBuffer(c.text, out, sizeof out);
    EXPECT_EQ(c.bytes, Bytes(out, out + n)) << c.text;
  }
  unsigned char two[2];
  // The capacity also ends it: four pairs into two bytes store AA BB and return 2.
  EXPECT_EQ(2, HexToBuffer("AABBCCDD", two, 2));
}

}  // namespace
}  // namespace chip
