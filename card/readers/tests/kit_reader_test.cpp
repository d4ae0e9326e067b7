/*
 * Runs the kit adapters, and the plain MW pass-through, against kit libraries with a card
 * simulator inside. The fixture links those libraries into a temporary folder, makes it the card
 * library's folder, and loads the adapter's kit a second time through a handle of its own. Through
 * that handle a test forces card answers, then checks the adapter's return code, response buffer
 * and trace file. Where adapters differ, the expectation comes from the adapter's own KitSpec row.
 * Order matters: the folder is set before an open, and the trace file must exist before the open
 * that is to write it.
 */
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "card/readers/kit_reader.h"
#include "card/readers/library_dir.h"
#include "platform/testing/scoped_env.h"
#include "tools/card_simulator/card_simulator.h"

namespace chip {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Holds a factory rather than a reader, so that each test starts with a fresh, unopened adapter.
struct AdapterCase {
  const char* name;
  std::function<std::unique_ptr<KitReader>()> make;
};

// googletest finds this by argument lookup and shows the adapter's name instead of the raw bytes
// of the struct.
void PrintTo(const AdapterCase& c, std::ostream* os) { *os << c.name; }

const AdapterCase kAdapters[] = {
    {"EC", [] { return std::make_unique<CECReader>(); }},
    {"HD", [] { return std::make_unique<CHDReader>(); }},
    {"MH", [] { return std::make_unique<CMHReader>(); }},
    {"MT2", [] { return std::make_unique<CMT2Reader>(); }},
    {"MW", [] { return std::make_unique<CMWReader>(); }},
    {"T10", [] { return std::make_unique<CT10Reader>(); }},
    {"YC", [] { return std::make_unique<CYCReader>(); }},
    {"YT", [] { return std::make_unique<CYTReader>(); }},
};

// Puts the stand-in kits into the folder that plays the card library's
// folder, as a kit installer would.
void LinkKits(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(TUVAK_STANDIN_DIR)) {
    const std::string name = e.path().filename().string();
    // Only file names containing "Reader.so" are linked. The folder must not hold them yet,
    // because create_symlink throws on an existing name.
    if (name.find("Reader.so") != std::string::npos) fs::create_symlink(e.path(), dir / name);
  }
}

// The simulator inside the stand-in kit of that name, loaded from `dir`: the
// adapter loads the same library, so both see one simulator.
class KitHandle {
 public:
  // Loading a library that is already loaded gives the same instance with a raised count, which is
  // what makes the simulator shared. RTLD_LOCAL keeps the kits' equally named exports apart.
  KitHandle(const fs::path& dir, const std::string& kit)
      : handle_(dlopen((dir / ("lib" + kit + ".so")).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~KitHandle() {
    if (handle_) dlclose(handle_);
  }
  // Null when the kit or its export is missing. The simulator belongs to the library, so the
  // pointer must not be used after this handle and the adapter have let the kit go.
  sim::CardSimulator* simulator() const {
    if (!handle_) return nullptr;
    auto get = reinterpret_cast<sim::CardSimulator* (*)()>(dlsym(handle_, "SimKit_Simulator"));
    return get ? get() : nullptr;
  }

 private:
  void* handle_;
};

// A missing file reads as empty text, so a test that expects "" must first make sure the trace
// file exists.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits at CR LF. A closing CR LF adds no empty last line, and a tail without one is kept:
// "a\r\nb" gives a and b.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// Parameterised over the adapters. SetUp leaves the reader open, the card reset, the trace
// switched on but empty, and the recording cleared, so a test sees just its own exchanges.
class KitReaderTest : public ::testing::TestWithParam<AdapterCase> {
 protected:
  void SetUp() override {
    SetLibraryDirForTesting(world.dir().string());
    LinkKits(world.dir());
    reader = GetParam().make();
    kit = std::make_unique<KitHandle>(world.dir(), reader->spec().library);
    simulator = kit->simulator();
    ASSERT_NE(nullptr, simulator);
    // The simulator lives in the library and not in this fixture, so presence, pull counter,
    // forced answers and response mode are put into a known state. A pull count of -1 means the
    // card stays.
    simulator->SetPresent(1, true);
    simulator->SetPresent(2, true);
    simulator->PullUserCardAfter(-1);
    simulator->ClearForcedStatus();
    simulator->SetGetResponseMode(false);
    ASSERT_EQ(0, reader->Open(&handle, "AUTO"));
    unsigned char atr[64];
    int n = sizeof atr;
    ASSERT_EQ(0, reader->Reset(handle, 1, atr, &n));
    EXPECT_EQ(18, n);
    // Switch the trace on from here: the reader looks for it at its next open.
    std::ofstream(Log()).close();
    // No reset follows the second open; the tests' exchanges rest on the one above, and the trace
    // file starts without reset lines.
    ASSERT_EQ(0, reader->Close(handle));
    ASSERT_EQ(0, reader->Open(&handle, "AUTO"));
    simulator->ClearRecording();
  }
  // The reader is closed and destroyed before the second handle lets go of the kit, and the real
  // library folder comes back last.
  void TearDown() override {
    if (reader) reader->Close(handle);
    reader.reset();
    kit.reset();
    SetLibraryDirForTesting("");
  }
  fs::path Log() const { return world.dataFolder() / "systeminfo.dat"; }
  std::string Tag() const { return reader->spec().tag; }
  // Sends to slot 1 with eight spare bytes behind the stated capacity, everything filled with EE,
  // so a write past the capacity shows. After 9000 the response is cut to the returned count;
  // otherwise the whole buffer is handed back for inspection.
  int Send(const Bytes& command, Bytes* response = nullptr, int capacity = 256) {
    Bytes buffer(static_cast<size_t>(capacity) + 8, 0xEE);
    int n = capacity;
    const int r = reader->ApduCommand(handle, 1, command.data(), static_cast<int>(command.size()),
                                      buffer.data(), &n);
    if (response) {
      response->assign(buffer.begin(), buffer.end());
      if (r == 0x9000) response->resize(static_cast<size_t>(n));
    }
    return r;
  }
  // Counts recorded commands by their instruction byte, the second one; shorter records are passed
  // over.
  int CountIns(unsigned char ins) const {
    int n = 0;
    for (const auto& e : simulator->recording())
      if (e.command.size() > 1 && e.command[1] == ins) ++n;
    return n;
  }

  platform::testing::TempWorld world;
  std::unique_ptr<KitReader> reader;
  std::unique_ptr<KitHandle> kit;
  sim::CardSimulator* simulator = nullptr;
  int handle = 0;
};

const Bytes kSelectDf0A = {0x00, 0xA4, 0x00, 0x00, 0x02, 0xDF, 0x0A};
// Le 0x22 asks for 34 bytes, the figure behind the forced 6122 and the lengths expected below.
const Bytes kReadReferral = {0x00, 0xB0, 0x8E, 0x00, 0x22};

TEST_P(KitReaderTest, OneGetResponseBuiltOutsideTheCallersCommand) {
  ASSERT_EQ(0x9000, Send(kSelectDf0A));
  // One forced 6122 on the read makes the adapter fetch the 34 bytes with 00 C0 00 00 22.
  simulator->ForceStatus(1, 0xB0, 0x6122, 1);
  const Bytes command = kReadReferral;
  Bytes response;
  EXPECT_EQ(0x9000, Send(command, &response));
  EXPECT_EQ(34u, response.size());
  // The kit's function takes a writable command, so this checks that neither it nor the GET
  // RESPONSE changed the caller's bytes.
  EXPECT_EQ(kReadReferral, command);
  EXPECT_EQ(1, CountIns(0xC0));
  const auto lines = Lines(ReadAll(Log()));
  ASSERT_EQ(3u, lines.size());  // the select (no data), then the read and its response
  // The same exchange is logged either under the caller's first five bytes or under the GET
  // RESPONSE, as the row says.
  const std::string shown = reader->spec().showCallerCommand ? "00B08E0022" : "00C0000022";
  EXPECT_NE(std::string::npos, lines[1].find("0x9000   " + Tag() + shown)) << lines[1];
  EXPECT_NE(std::string::npos, lines[2].find("0x9000   RS--" + std::string(68, '0'))) << lines[2];
}

TEST_P(KitReaderTest, ASecond61xxIsReturnedUnchanged) {
  ASSERT_EQ(0x9000, Send(kSelectDf0A));
  simulator->ForceStatus(1, 0xB0, 0x6122, 1);
  // The GET RESPONSE itself is answered 6110. A loop would send a second one; the adapter must
  // stop after one and return the code.
  simulator->ForceStatus(1, 0xC0, 0x6110, 1);
  EXPECT_EQ(0x6110, Send(kReadReferral));
  EXPECT_EQ(1, CountIns(0xC0));
}

TEST_P(KitReaderTest, SecurityStatus6982) {
  simulator->ForceStatus(1, 0xA4, 0x6982, 1);
  const int r = Send(kSelectDf0A);
  // With patternA the refusal becomes -2 and leaves no line; the other adapters return the status
  // word and log it.
  if (reader->spec().patternA) {
    EXPECT_EQ(-2, r);
    EXPECT_EQ("", ReadAll(Log()));
  } else {
    EXPECT_EQ(0x6982, r);
    EXPECT_NE(std::string::npos, ReadAll(Log()).find("0x6982   " + Tag() + "00A4000002DF0A"));
  }
}

TEST_P(KitReaderTest, KitAnsweringNothingGivesMinus30) {
  // A count of 0 takes the card away before the next exchange, so the kit answers 0 and the
  // adapter reports -30. In the trace that appears as 0xffffffe2, the same number in 32 bits.
  simulator->PullUserCardAfter(0);
  EXPECT_EQ(-30, Send(kSelectDf0A));
  if (reader->spec().patternA) {
    EXPECT_EQ("", ReadAll(Log()));
  } else {
    EXPECT_NE(std::string::npos, ReadAll(Log()).find("0xffffffe2   " + Tag() + "00A4000002DF0A"));
  }
}

TEST_P(KitReaderTest, PinBearingCommandsNeverReachTheLog) {
  const std::string before = reader->lastLogLine();
  // The change command carries the old PIN, an FF and the new PIN, 3 + 1 + 3 = 7 bytes. Old and
  // new are equal, so the simulator's PIN stays 123456 for whatever runs next.
  const Bytes commands[] = {
      {0x00, 0x20, 0x00, 0x00, 0x03, 0x12, 0x34, 0x56},                          // right PIN
      {0x00, 0x20, 0x00, 0x00, 0x03, 0x65, 0x43, 0x21},                          // wrong PIN
      {0x80, 0x5E, 0x01, 0x00, 0x07, 0x12, 0x34, 0x56, 0xFF, 0x12, 0x34, 0x56},  // change
      [] {
        Bytes b = {0x84, 0x24, 0x00, 0x01, 0x14};
        b.resize(25, 0x11);
        return b;
      }(),  // unblock
  };
  // 63C2 reports a wrong PIN with two tries left. The unblock carries filler bytes and is refused
  // with 6982, which patternA adapters turn into -2.
  const int expected[] = {0x9000, 0x63C2, 0x9000, reader->spec().patternA ? -2 : 0x6982};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(expected[i], Send(commands[i])) << i;
  // A PIN command answered 61xx: its GET RESPONSE stays out of the log too.
  simulator->ForceStatus(1, 0x20, 0x6108, 1);
  // A VERIFY has no response data, so the GET RESPONSE after the forced 6108 is itself refused
  // with 6985, and that code is returned.
  EXPECT_EQ(0x6985, Send(commands[0]));
  simulator->ClearForcedStatus();
  EXPECT_EQ("", ReadAll(Log()));
  EXPECT_EQ(before, reader->lastLogLine());
}

TEST_P(KitReaderTest, ResponseLongerThanTheBufferFails) {
  ASSERT_EQ(0x9000, Send(kSelectDf0A));
  Bytes buffer;
  EXPECT_EQ(-1, Send(kReadReferral, &buffer, 10));
  // 18 is the capacity of 10 plus the eight spare bytes of Send.
  EXPECT_EQ(Bytes(18, 0xEE), buffer);  // nothing written, not even the first 10 bytes
}

TEST_P(KitReaderTest, ResetWritesTheSeparatorEvenWhenItFails) {
  simulator->SetPresent(1, false);
  unsigned char atr[64];
  int n = sizeof atr;
  EXPECT_EQ(-2, reader->Reset(handle, 1, atr, &n));
  // A failed reset must leave the length as the caller gave it.
  EXPECT_EQ(static_cast<int>(sizeof atr), n);
  const bool separator = ReadAll(Log()).find(std::string(125, '-') + "\r\n") != std::string::npos;
  EXPECT_EQ(reader->spec().resetSeparator, separator);
}

TEST_P(KitReaderTest, VersionTextOnlyFromTheHdKit) {
  char info[20];
  // Filled without a terminator, so the comparison with "" passes only if the adapter itself
  // writes an end to the text.
  memset(info, 'x', sizeof info);
  EXPECT_EQ(0, reader->GetVerInfo(handle, info));
  EXPECT_STREQ(reader->spec().kitVersion ? "SIMKIT-1.0" : "", info);
}

// The adapter names become test name suffixes, which is why they are plain letters and digits.
INSTANTIATE_TEST_SUITE_P(Kits, KitReaderTest, ::testing::ValuesIn(kAdapters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HdReaderTest, Retries6D00OnceOnly) {
  platform::testing::TempWorld world;
  SetLibraryDirForTesting(world.dir().string());
  LinkKits(world.dir());
  KitHandle kit(world.dir(), "HD_LCSSSReader");
  CHDReader reader;
  sim::CardSimulator* simulator = kit.simulator();
  ASSERT_NE(nullptr, simulator);
  simulator->ClearForcedStatus();
  simulator->SetPresent(1, true);
  int handle = 0;
  ASSERT_EQ(0, reader.Open(&handle, "AUTO"));
  unsigned char atr[64];
  int n = sizeof atr;
  ASSERT_EQ(0, reader.Reset(handle, 1, atr, &n));
  // The trace, switched on here, is written from the reader's next open.
  std::ofstream(world.dataFolder() / "systeminfo.dat").close();
  ASSERT_EQ(0, reader.Close(handle));
  ASSERT_EQ(0, reader.Open(&handle, "AUTO"));
  const Bytes select = {0x00, 0xA4, 0x00, 0x00, 0x02, 0xDF, 0x0A};
  unsigned char response[256];

  simulator->ClearRecording();
  // Two forced answers cover the first try and the retry, so 6D00 is returned after exactly two
  // exchanges. A third try would have succeeded.
  simulator->ForceStatus(1, 0xA4, 0x6D00, 2);
  n = sizeof response;
  EXPECT_EQ(0x6D00, reader.ApduCommand(handle, 1, select.data(), 7, response, &n));
  EXPECT_EQ(2u, simulator->recording().size());
  const auto log = ReadAll(world.dataFolder() / "systeminfo.dat");
  // Both tries share one trace line, written for the final result.
  EXPECT_EQ(1u, Lines(log).size());
  EXPECT_NE(std::string::npos, log.find("0x6d00   HD--00A4000002DF0A"));

  // Forced once, 6D00 meets the first try alone and the retry gets the card's real answer.
  simulator->ForceStatus(1, 0xA4, 0x6D00, 1);
  n = sizeof response;
  EXPECT_EQ(0x9000, reader.ApduCommand(handle, 1, select.data(), 7, response, &n));
  simulator->ClearForcedStatus();
  reader.Close(handle);
  SetLibraryDirForTesting("");
}

TEST(CommReaderTest, PassesThroughWithoutAdditions) {
  platform::testing::TempWorld world;
  SetLibraryDirForTesting(world.dir().string());
  // The trace file exists before the open, so its size of 0 at the end shows that this adapter
  // logs nothing, not that logging was off.
  std::ofstream(world.dataFolder() / "systeminfo.dat").close();
  LinkKits(world.dir());
  KitHandle kit(world.dir(), "MW_LCSSSReader");
  CCommReader reader;
  sim::CardSimulator* simulator = kit.simulator();
  ASSERT_NE(nullptr, simulator);
  simulator->ClearForcedStatus();
  simulator->SetPresent(1, true);
  int handle = 0;
  ASSERT_EQ(0, reader.Open(&handle, "AUTO"));
  unsigned char atr[64];
  int n = sizeof atr;
  ASSERT_EQ(0, reader.Reset(handle, 1, atr, &n));
  simulator->ClearRecording();
  // 6110 must come back after one recorded exchange, without a GET RESPONSE to collect the 16
  // bytes.
  simulator->ForceStatus(1, 0xA4, 0x6110, 1);
  const Bytes select = {0x00, 0xA4, 0x00, 0x00, 0x02, 0xDF, 0x0A};
  unsigned char response[256];
  n = sizeof response;
  EXPECT_EQ(0x6110, reader.ApduCommand(handle, 1, select.data(), 7, response, &n));
  EXPECT_EQ(1u, simulator->recording().size());
  simulator->SetPresent(1, false);
  EXPECT_EQ(0, reader.CardInsert(handle, 1));
  // Unlike the kit adapters, this one leaves the version buffer as it was.
  char info[20] = "untouched";
  EXPECT_EQ(0, reader.GetVerInfo(handle, info));
  EXPECT_STREQ("untouched", info);
  EXPECT_EQ(0u, std::filesystem::file_size(world.dataFolder() / "systeminfo.dat"));
  // Puts the card back and drops forced answers, because the simulator's state may outlive this
  // test.
  simulator->SetPresent(1, true);
  simulator->ClearForcedStatus();
  reader.Close(handle);
  SetLibraryDirForTesting("");
}

// The stand-in kit's trace of a reader that stays open: each exchange is in
// the file as soon as it happened and is not kept in memory; the card's
// files follow at the close.
TEST(StandInKitTrace, ExchangesAreWrittenAsTheyHappenAndNotKept) {
  platform::testing::TempWorld world;
  SetLibraryDirForTesting(world.dir().string());
  LinkKits(world.dir());
  const fs::path trace = world.dir() / "card-trace.txt";
  platform::testing::ScopedEnv traced("TUVAK_SIM_TRACE", trace.string());
  KitHandle kit(world.dir(), "MW_LCSSSReader");
  CCommReader reader;
  sim::CardSimulator* simulator = kit.simulator();
  ASSERT_NE(nullptr, simulator);
  simulator->ClearForcedStatus();
  simulator->SetPresent(1, true);
  simulator->ClearRecording();
  int handle = 0;
  ASSERT_EQ(0, reader.Open(&handle, "AUTO"));
  unsigned char atr[64];
  int n = sizeof atr;
  ASSERT_EQ(0, reader.Reset(handle, 1, atr, &n));
  const Bytes challenge = {0x00, 0x84, 0x00, 0x00, 0x08};
  unsigned char response[256];
  constexpr int kExchanges = 300;
  for (int i = 0; i < kExchanges; ++i) {
    n = sizeof response;
    ASSERT_EQ(0x9000, reader.ApduCommand(handle, 1, challenge.data(), 5, response, &n));
  }
  // With the trace on, 300 exchanges leave the in-memory recording empty, so a long session does
  // not grow it.
  EXPECT_TRUE(simulator->recording().empty());
  // Counts lines beginning with the given text; the search from position 0 matches nowhere else in
  // the line.
  auto countLines = [](const std::string& text, const std::string& start) {
    int count = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(start, 0) == 0) ++count;
    return count;
  };
  // Read while the reader is still open: the exchanges must be in the file already, and the card's
  // files not yet.
  const std::string open = ReadAll(trace);
  EXPECT_EQ(kExchanges, countLines(open, "A 1 0084000008 ")) << open.substr(0, 200);
  EXPECT_EQ(0, countLines(open, "card"));

  ASSERT_EQ(0, reader.Close(handle));
  const std::string closed = ReadAll(trace);
  ASSERT_EQ(0u, closed.rfind(open, 0));  // the close only appends
  const std::string after = closed.substr(open.size());
  // What the close added starts with the "card" line, holds "F " lines, and repeats no exchange.
  EXPECT_EQ(0u, after.rfind("card\n", 0)) << after.substr(0, 200);
  EXPECT_EQ(0, countLines(after, "A "));
  EXPECT_GT(countLines(after, "F "), 0);
  SetLibraryDirForTesting("");
}

TEST(KitLoadingTest, MissingKitFailsOnlyTheOpen) {
  // A row whose library exists nowhere; the other fields only have to be filled in, by position.
  const KitSpec missing = {"NO_SuchReader", "NO_", "ICC_ApudCommand", "NO--", false, true, true,
                           false, false};
  KitReader reader(missing);
  int handle = -7;
  EXPECT_EQ(-1, reader.Open(&handle, "AUTO"));
  EXPECT_EQ(-7, handle);
  EXPECT_NE(nullptr, strstr(reader.lastLogLine(), "libNO_SuchReader.so not available"));
  unsigned char response[8];
  int n = sizeof response;
  const unsigned char command[5] = {0x00, 0x84, 0x00, 0x00, 0x08};
  // Nothing was bound, so the call must end in -1 rather than go through a null function pointer.
  EXPECT_EQ(-1, reader.ApduCommand(handle, 1, command, 5, response, &n));
}

}  // namespace
}  // namespace chip
