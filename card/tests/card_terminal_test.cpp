#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "card/card_exception.h"
#include "card/card_terminal.h"
#include "card/library_state.h"
#include "card/readers/kit_reader.h"
#include "card/readers/library_dir.h"
#include "card/readers/pcsc_reader.h"
#include "card/readers/ice_reader.h"
#include "platform/testing/scoped_env.h"
#include "tools/card_simulator/sim_reader.h"

namespace chip {
namespace {

using Bytes = std::vector<unsigned char>;

// A reader that records what it is sent and answers from a script.
class ScriptedReader : public CardReaderBase {
 public:
  // The result goes back to the terminal as it is, whether a status word or a negative adapter
  // error. The data reaches the response buffer only when the result is 0x9000.
  struct Answer {
    int result;
    Bytes data;
  };
  // A copy of one call's arguments, taken before anything is answered, so it stays valid after the
  // terminal reuses or clears its command buffer.
  struct Sent {
    int handle, slot;
    Bytes command;
    int expected;  // the response length the terminal passed in
  };
  // With the script used up, the answer is 0x9000 without data, so tests that look only at the
  // command need no script. On any other result the response buffer and its length stay as the
  // terminal set them.
  int ApduCommand(int handle, int slot, const unsigned char* command, int length,
                  unsigned char* response, int* responseLength) override {
    // The length has to be recorded here, because a successful answer overwrites it below with the
    // number of bytes sent back.
    sent.push_back({handle, slot, Bytes(command, command + length), *responseLength});
    Answer a = answers.empty() ? Answer{0x9000, {}} : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (a.result == 0x9000) {
      if (!a.data.empty()) memcpy(response, a.data.data(), a.data.size());
      *responseLength = static_cast<int>(a.data.size());
    }
    return a.result;
  }
  int Close(int) override {
    ++*closes;
    return 0;
  }
  std::deque<Answer> answers;
  std::vector<Sent> sent;
  // Shared, so that a test can hold the count after the terminal has destroyed the adapter that
  // owns this field.
  std::shared_ptr<int> closes = std::make_shared<int>(0);
};

class TerminalTest : public ::testing::Test {
 protected:
  // The raw pointer is taken before the move, since the terminal owns the adapter afterwards; it
  // is valid for as long as the terminal keeps that adapter. Handle 7 and slot 1 are the values
  // the command test expects to see passed on.
  void SetUp() override {
    auto r = std::make_unique<ScriptedReader>();
    reader = r.get();
    terminal.AdoptReader(std::move(r));
    terminal.readerHandle = 7;
    terminal.currentSlot = 1;
  }
  // Needs at least one command sent, as back() on an empty vector is undefined.
  Bytes Last() const { return reader->sent.back().command; }
  CardTerminal terminal;
  ScriptedReader* reader = nullptr;
};

// Replies are empty successes here, so what the methods return is not looked at; the subject is
// the command built and the response room offered.
TEST_F(TerminalTest, CommandBytesAndExpectedLengths) {
  unsigned char buf[300];
  const Bytes twelve(12, 0x31);
  const Bytes name = {0x73, 0x78, 0x31};
  const unsigned char df0a[2] = {0xDF, 0x0A};
  // With a short file id, records put it five bits up in the fourth byte, plus the mode: id 0x10
  // with mode 4 gives 0x80 + 4 = 0x84. Binary commands put it in the third byte with the top bit
  // set: 0x0C gives 0x8C. Without one, the offset's top bit is dropped, 0x81 becoming 0x01.
  // Response room is the data plus two status bytes; ReadRecord also asks for those two in the
  // command, so 16 is sent as 0x12, while ReadBinary sends 4 as 0x04.
  struct Case {
    std::function<void()> send;
    Bytes command;
    int expected;
  } cases[] = {
      {[&] { terminal.GetChallenge(buf, 8); }, {0x00, 0x84, 0x00, 0x00, 0x08}, 10},
      {[&] { terminal.ReadRecord(true, 0, 0x01, 5, buf, 16); }, {0x00, 0xB2, 0x01, 0x28, 0x12}, 18},
      {[&] { terminal.ReadRecord(true, 4, 0x02, 0x10, buf, 218); }, {0x00, 0xB2, 0x02, 0x84, 0xDC}, 220},
      {[&] { terminal.ReadBinary(true, 0x0C, 0, 0x9E, buf, 4); }, {0x00, 0xB0, 0x8C, 0x9E, 0x04}, 6},
      {[&] { terminal.ReadBinary(false, 0, 0x81, 0x10, buf, 6); }, {0x00, 0xB0, 0x01, 0x10, 0x06}, 8},
      {[&] { terminal.UpdateBinary(true, 0x13, 0, 104, twelve.data(), 12); },
       [&] {
         Bytes b = {0x00, 0xD6, 0x93, 0x68, 0x0C};
         // Five header bytes and twelve data bytes.
         b.reserve(17);
         b.insert(b.end(), twelve.begin(), twelve.end());
         return b;
       }(),
       2},
      {[&] { terminal.UpdateRecord(true, 0, 0xA4, 0x0D, Bytes{0xA4, 0x01, 0x02}.data(), 3); },
       {0x00, 0xDC, 0xA4, 0x68, 0x03, 0xA4, 0x01, 0x02}, 2},
      {[&] { terminal.ExternalAuthenticate(0x87, twelve.data(), 2); }, {0x00, 0x82, 0x00, 0x87, 0x02, 0x31, 0x31}, 2},
      {[&] { terminal.InternalAuthenticate(twelve.data(), 1, buf); }, {0x00, 0x88, 0x00, 0x00, 0x01, 0x31}, 255},
      {[&] { int n = 40; terminal.SelectFile(0, nullptr, 0, buf, &n); }, {0x00, 0xA4, 0x00, 0x00, 0x00}, 40},
      {[&] { int n = 40; terminal.SelectFile(1, df0a, 2, buf, &n); }, {0x00, 0xA4, 0x00, 0x00, 0x02, 0xDF, 0x0A}, 40},
      {[&] { int n = 40; terminal.SelectFile(2, df0a, 2, buf, &n); }, {0x00, 0xA4, 0x02, 0x00, 0x02, 0xDF, 0x0A}, 40},
      {[&] { int n = 40; terminal.SelectFile(3, name.data(), 3, buf, &n); }, {0x00, 0xA4, 0x04, 0x00, 0x03, 0x73, 0x78, 0x31}, 40},
      {[&] { int n = 40; terminal.SelectFile(4, name.data(), 3, buf, &n); }, {0x00, 0xA4, 0x04, 0x02, 0x03, 0x73, 0x78, 0x31}, 40},
      {[&] { terminal.VerifyPin(nullptr, 0, false); }, {0x00, 0x20, 0x00, 0x00, 0x00}, 2},
      {[&] { terminal.VerifyPin(twelve.data(), 1, true); }, {0x00, 0x20, 0x00, 0x01, 0x01, 0x31}, 2},
      {[&] { int n = 2; terminal.PsamInitForCrypt(0x28, 0x83, twelve.data(), 2, buf, &n); }, {0xBF, 0xDE, 0x28, 0x83, 0x02, 0x31, 0x31}, 2},
      {[&] { int n = 18; terminal.PsamCrypt(twelve.data(), 1, buf, &n); }, {0x80, 0xFA, 0x00, 0x00, 0x01, 0x31}, 18},
      {[&] { int n = 2; terminal.AppendCycleRecord(0x10, twelve.data(), 1, buf, &n); }, {0x00, 0xDC, 0x00, 0x83, 0x01, 0x31}, 2},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    cases[i].send();
    EXPECT_EQ(cases[i].command, Last()) << i;
    EXPECT_EQ(cases[i].expected, reader->sent.back().expected) << i;
    EXPECT_EQ(7, reader->sent.back().handle);
    EXPECT_EQ(1, reader->sent.back().slot);
  }
  // Selection modes run from 0 to 4. Mode 5 sends nothing and still returns 0, so a caller cannot
  // tell it from a successful select.
  const size_t before = reader->sent.size();
  int n = 2;
  EXPECT_EQ(0, terminal.SelectFile(5, df0a, 2, buf, &n));
  EXPECT_EQ(before, reader->sent.size());
}

TEST_F(TerminalTest, StatusWords) {
  unsigned char buf[64];
  int n = sizeof buf;
  const unsigned char df0a[2] = {0xDF, 0x0A};
  // One answer for each of the four calls below, in order. Success turns from 0x9000 into 0, a
  // refusal keeps its status word, and an adapter error such as -30 passes through unchanged.
  reader->answers = {{0x9000, {}}, {0x6A82, {}}, {0x6A82, {}}, {-30, {}}};
  EXPECT_EQ(0, terminal.SelectFile(1, df0a, 2, buf, &n));
  EXPECT_EQ(0, terminal.lastStatus);
  EXPECT_EQ(0x6A82, terminal.SelectFile(1, df0a, 2, buf, &n));
  // The same 0x6A82 that SelectFile returned as it was becomes 1 here, so callers of the two
  // methods must test for different values.
  EXPECT_EQ(1, terminal.SelectWithStatus(1, df0a, 2, buf, &n));
  EXPECT_EQ(-30, terminal.GetChallenge(buf, 8));
  EXPECT_EQ(-30, terminal.lastStatus);
}

// READ BINARY takes as many bytes as it asked for, or fewer; a reply that
// came longer (within the room the adapter is told of) is refused.
TEST_F(TerminalTest, ReadBinaryRefusesALongerReply) {
  // Six data bytes and room for two more; the longest scripted reply, eight bytes, fills it
  // exactly.
  unsigned char buf[6 + 2];
  struct Case {
    size_t sent;
    int result;
  } cases[] = {{6, 0}, {5, 0}, {7, -1}, {8, -1}};
  for (const Case& c : cases) {
    reader->answers = {{0x9000, Bytes(c.sent, 0x5A)}};
    // A value no reply length can have, so a call that left the count unset would show.
    int got = -7;
    EXPECT_EQ(c.result, terminal.ReadBinary(false, 0, 0, 0, buf, 6, &got)) << c.sent;
    EXPECT_EQ(c.result, terminal.lastStatus) << c.sent;
    if (c.result == 0) { EXPECT_EQ(static_cast<int>(c.sent), got); }
  }
}

TEST_F(TerminalTest, VerifyLeavesNoPinInTheCommandBuffer) {
  const unsigned char pin[3] = {0x12, 0x34, 0x56};
  terminal.VerifyPin(pin, 3, false);
  // The check covers the whole buffer and not just the PIN's three bytes, so the header bytes must
  // be cleared as well.
  EXPECT_EQ(Bytes(sizeof terminal.command, 0), Bytes(terminal.command, terminal.command + sizeof terminal.command));
}

// Without an adapter the methods differ: GetChallenge and ResetCard throw, while
// ExchangeWithUserCard reports -1 to its caller.
TEST(TerminalWithoutReaderTest, CommandsThrowTheReaderCheck) {
  CardTerminal terminal;
  unsigned char buf[16];
  try {
    terminal.GetChallenge(buf, 8);
    // Reached only when nothing was thrown; without it the test would pass in that case.
    ADD_FAILURE();
  } catch (const CardException& e) {
    // The text is expected in the ANSI code page, and its 0xffffffff is the code -1 written as 32
    // bits.
    EXPECT_EQ(platform::Utf8ToAnsi(u8"读卡器未成功初始化！---(错误函数号：45 错误号：0xffffffff)"), e.what());
    EXPECT_EQ(-1, e.code());
  }
  int n = sizeof buf;
  EXPECT_EQ(-1, terminal.ExchangeWithUserCard(buf, 5, buf, &n));
  EXPECT_THROW(terminal.ResetCard(buf, &n), CardException);
}

// Answers as a probe that found a reader: the code goes into out, which must have room for it and
// the terminating zero, and 0 means found.
int ProbeAnswer(const char* code, char* out) {
  strcpy(out, code);
  return 0;
}
int ProbePcsc(char* out) { return ProbeAnswer("pcsc", out); }
int ProbePc(char* out) { return ProbeAnswer("pc", out); }
int ProbeZz(char* out) { return ProbeAnswer("ZZ", out); }
int ProbeHd(char* out) { return ProbeAnswer("hd", out); }
int ProbeNone(char*) { return -1; }

// CreateReader takes the code as written. Lower-case "pcsc" gets CCommReader, just like the
// unknown "ZZ"; folding the case is left to ReaderInit.
TEST(ReaderChoiceTest, ByMakerCode) {
  struct Case {
    const char* code;
    const std::type_info& type;
  } cases[] = {
      {"MW", typeid(CMWReader)},  {"YC", typeid(CYCReader)},   {"EP", typeid(CECReader)},
      {"HD", typeid(CHDReader)},  {"YT", typeid(CYTReader)},
      {"MH", typeid(CMHReader)},  {"MT2", typeid(CMT2Reader)}, {"T10", typeid(CT10Reader)},
      {"ZZ", typeid(CCommReader)}, {"pcsc", typeid(CCommReader)},
  };
  for (const Case& c : cases) {
    const auto reader = CardTerminal::CreateReader(c.code);
    // typeid on the dereferenced pointer gives the adapter's real class, not the base class the
    // pointer is declared with.
    EXPECT_EQ(c.type, typeid(*reader)) << c.code;
  }
}

// The probes answer in lower case, so "hd" reaches CHDReader only because ReaderInit raises it to
// "HD" first.
TEST(ReaderChoiceTest, ReaderInitUpperCasesTheProbeAnswer) {
  platform::testing::TempWorld world;
  CardTerminal terminal;
  // The PC/SC adapter, for the probe's own code and for "PCSC"; where PC/SC
  // lists no reader its construction throws.
  for (ProviderProbe probe : {&ProbePcsc, &ProbePc}) {
    terminal.SetProviderProbe(probe);
    try {
      terminal.ReaderInit("", "");
      ASSERT_NE(nullptr, terminal.reader());
      EXPECT_EQ(typeid(XXReader), typeid(*terminal.reader()));
    } catch (const std::exception&) {
      // On the second pass the terminal still held the CCommReader from the first, so a failed
      // construction must also drop the earlier adapter.
      EXPECT_EQ(nullptr, terminal.reader());
    }
    // Opening again with another probe has to work whether the PC/SC attempt succeeded or threw.
    terminal.SetProviderProbe(&ProbeZz);
    terminal.ReaderInit("", "");
    EXPECT_EQ(typeid(CCommReader), typeid(*terminal.reader()));
  }

  terminal.SetProviderProbe(&ProbeZz);
  terminal.ReaderInit("", "");
  EXPECT_EQ(typeid(CCommReader), typeid(*terminal.reader()));
  terminal.SetProviderProbe(&ProbeHd);
  terminal.ReaderInit("", "");
  EXPECT_EQ(typeid(CHDReader), typeid(*terminal.reader()));

  // The terminal holds the CHDReader at this point; a probe that finds nothing must give it up and
  // not leave it in use.
  terminal.SetProviderProbe(&ProbeNone);
  EXPECT_EQ(-1, terminal.ReaderInit("", ""));
  EXPECT_EQ(nullptr, terminal.reader());

  // This flag outweighs the probe's answer: "hd" would give CHDReader, as above, but the result is
  // CIceReader.
  terminal.readerServicePresent = true;
  terminal.SetProviderProbe(&ProbeHd);
  terminal.ReaderInit("", "");
  EXPECT_EQ(typeid(CIceReader), typeid(*terminal.reader()));
}

TEST(ReaderChoiceTest, ASecondOpenClosesTheFirstAdapter) {
  CardTerminal terminal;
  auto first = std::make_unique<ScriptedReader>();
  // Taken before the move, because the adapter may be gone by the time the count is read.
  auto closes = first->closes;
  terminal.AdoptReader(std::move(first));
  terminal.readerHandle = 3;
  // The second open fails at the probe, which shows that the old adapter is closed even when no
  // new one takes its place.
  terminal.SetProviderProbe(&ProbeNone);
  terminal.ReaderInit("", "");
  EXPECT_EQ(1, *closes);
}

// Unlike TerminalTest, this leaves the handle and slot at their defaults, as these tests compare
// commands, lengths and results but not where they were sent.
class VersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = std::make_unique<ScriptedReader>();
    reader = r.get();
    terminal.AdoptReader(std::move(r));
  }
  CardTerminal terminal;
  ScriptedReader* reader = nullptr;
};

// A select reply of 31 bytes, zero but for the marker 9F 0C at 24 and 25, the tag at 27 and the
// version at 29.
Bytes Fci(unsigned char tag27, unsigned char version) {
  Bytes fci(31, 0);
  fci[24] = 0x9F;
  fci[25] = 0x0C;
  fci[27] = tag27;
  fci[29] = version;
  return fci;
}

TEST_F(VersionTest, FromTheFci) {
  // The script follows the order of the detection: first the select reply, then the record. The
  // version comes from the FCI, so the record's third byte, 0x99, has no effect.
  reader->answers = {{0x9000, Fci(0x86, 0x03)}, {0x9000, {0x01, 0x10, 0x99}}};
  EXPECT_EQ(0, terminal.DetectCardVersion());
  EXPECT_EQ(std::string(1, '\x03'), terminal.cardVersion);
  EXPECT_EQ(2u, reader->sent.size());  // the record is still read
  EXPECT_EQ(Bytes({0x00, 0xA4, 0x04, 0x00, 0x0F, 0x73, 0x78, 0x31, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                   0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF}),
            reader->sent[0].command);
  EXPECT_EQ(256, reader->sent[0].expected);

  // With 0x87 in place of 0x86 the version byte is not taken. The script is then empty, so the
  // record comes back without data and gives no version either; the \x03 of the first call must
  // not linger.
  reader->answers = {{0x9000, Fci(0x87, 0x03)}};
  terminal.DetectCardVersion();
  EXPECT_EQ("", terminal.cardVersion);
}

// A select reply without the marker sends the detection to the third byte of the record: the home
// region's code gives version 2, another code gives 1. Both records are 18 bytes long, matching
// the 0x12 asked for.
TEST_F(VersionTest, FromTheRegionByte) {
  Bytes home = {0x01, 0x10, kHomeRegionCode};
  home.resize(18, 0);
  Bytes foreign = {0x01, 0x10, 0x14};
  foreign.resize(18, 0);
  reader->answers = {{0x9000, Bytes(19, 0)}, {0x9000, home}};
  EXPECT_EQ(0, terminal.DetectCardVersion());
  EXPECT_EQ(std::string(1, '\x02'), terminal.cardVersion);
  EXPECT_EQ(Bytes({0x00, 0xB2, 0x01, 0x28, 0x12}), reader->sent.back().command);
  reader->answers = {{0x9000, Bytes(19, 0)}, {0x9000, foreign}};
  terminal.DetectCardVersion();
  EXPECT_EQ(std::string(1, '\x01'), terminal.cardVersion);
}

TEST_F(VersionTest, ShortFciIsNotReadPastWhatCame) {
  // 9F 0C 86 at the right places but only 26 bytes received: not a tagged FCI.
  Bytes shortFci = Fci(0x86, 0x03);
  shortFci.resize(26);
  // Index 25 is the last byte received, so the tag at 27 and the version at 29 are missing. The
  // record read then fails, and its status becomes the result of the detection.
  reader->answers = {{0x9000, shortFci}, {0x6A83, {}}};
  EXPECT_EQ(0x6A83, terminal.DetectCardVersion());
  EXPECT_EQ("", terminal.cardVersion);
}

// CardApduExchange works on the process-wide terminal and hands back the raw 0x9000, where the
// terminal's own methods turn success into 0.
TEST(ApduExchangeTest, UserCardTransportKeeps9000) {
  sim::CardSimulator simulator;
  UnloadCardLibrary();
  CardTerminal& terminal = Terminal();
  terminal.AdoptReader(std::make_unique<sim::SimReader>(simulator));
  terminal.readerHandle = 1;
  terminal.currentSlot = 2;
  unsigned char atr[64];
  int n = sizeof atr;
  terminal.currentSlot = 1;
  ASSERT_EQ(0, terminal.ResetCard(atr, &n));
  // Set to the PSAM's slot on purpose: the exchange must switch to slot 1 by itself, which the
  // check on currentSlot below confirms.
  terminal.currentSlot = 2;
  const unsigned char challenge[5] = {0x00, 0x84, 0x00, 0x00, 0x08};
  unsigned char response[16];
  n = sizeof response;
  EXPECT_EQ(0x9000, CardApduExchange(challenge, 5, response, &n));
  // The length counts the challenge alone, without the two status bytes.
  EXPECT_EQ(8, n);
  EXPECT_EQ(1, terminal.currentSlot);
  // The shared terminal outlives this test but the simulator does not, so the adapter has to be
  // released before the end. The exchange after it reports -1 and does not throw.
  UnloadCardLibrary();
  EXPECT_EQ(-1, CardApduExchange(challenge, 5, response, &n));
  UnloadCardLibrary();
}

TEST(SimulatorReadTest, PersonDataThroughTheCommandLayer) {
  sim::CardSimulator simulator;
  CardTerminal terminal;
  terminal.AdoptReader(std::make_unique<sim::SimReader>(simulator));
  terminal.readerHandle = 1;
  terminal.currentSlot = 1;
  unsigned char atr[64];
  int n = sizeof atr;
  // The card must be powered before the first command.
  ASSERT_EQ(0, terminal.ResetCard(atr, &n));
  ASSERT_EQ(0, terminal.DetectCardVersion());
  EXPECT_EQ(std::string(1, '\x02'), terminal.cardVersion);  // a home-region card
  unsigned char buf[300];
  const unsigned char df0a[2] = {0xDF, 0x0A};
  n = sizeof buf;
  // Short file id 0x13 is looked up within the selected application, so this select has to come
  // before the read.
  ASSERT_EQ(0, terminal.SelectFile(1, df0a, 2, buf, &n));
  int got = 0;
  // Offset 0x68 is 104, and the first eight of the twelve bytes hold the hospital code.
  ASSERT_EQ(0, terminal.ReadBinary(true, 0x13, 0, 0x68, buf, 12, &got));
  EXPECT_EQ(12, got);
  EXPECT_EQ("H0000001", std::string(reinterpret_cast<char*>(buf), 8));
  // Writing 0x13 needs the user-card authentication first.
  EXPECT_EQ(0x6982, terminal.UpdateBinary(true, 0x13, 0, 0x68, buf, 12));
}

}  // namespace
}  // namespace chip

namespace chip {
namespace {

int ProbeMw(char* out) { return ProbeAnswer("mw", out); }

// The stand-in kits where a kit installer leaves them: beside the library.
struct KitsBesideTheLibrary {
  // The directory is a process-wide setting; tying it to an object's lifetime replaces it again
  // even when a failed ASSERT leaves the test early.
  KitsBesideTheLibrary() { SetLibraryDirForTesting(TUVAK_STANDIN_DIR); }
  ~KitsBesideTheLibrary() { SetLibraryDirForTesting(""); }
};

// The whole road of a command: the terminal, the MW kit adapter, the stand-in
// kit loaded by name beside the library, the simulated PSAM.
TEST(KitRoadTest, TerminalReadsThePsamThroughTheStandInKit) {
  platform::testing::TempWorld world;
  KitsBesideTheLibrary kits;
  // Declared after the kits, so it is destroyed before the library directory changes back.
  CardTerminal terminal;
  terminal.SetProviderProbe(&ProbeMw);
  ASSERT_EQ(0, terminal.ReaderInit("", ""));
  EXPECT_EQ(typeid(CMWReader), typeid(*terminal.reader()));
  EXPECT_EQ(1, terminal.readerHandle);
  terminal.currentSlot = 2;
  unsigned char atr[40];
  int n = sizeof atr;
  ASSERT_EQ(0, terminal.ResetCard(atr, &n));
  const unsigned char sx2[15] = {0x73, 0x78, 0x32, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                                 0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};
  const unsigned char sx3[15] = {0x73, 0x78, 0x33, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                                 0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};
  unsigned char buf[64];
  // The length goes in as room and comes out as the reply's size, so it is set afresh before each
  // select.
  n = sizeof buf;
  EXPECT_EQ(1, terminal.SelectWithStatus(3, sx3, 15, buf, &n));  // an old-generation PSAM
  n = sizeof buf;
  EXPECT_EQ(0, terminal.SelectFile(3, sx2, 15, buf, &n));
  const unsigned char ef0016[2] = {0x00, 0x16};
  n = sizeof buf;
  EXPECT_EQ(0, terminal.SelectFile(1, ef0016, 2, buf, &n));
  int got = 0;
  // Without a short file id the read applies to the file selected last, here 0016.
  ASSERT_EQ(0, terminal.ReadBinary(false, 0, 0, 0, buf, 6, &got));
  // Six bytes with two digits each: 123456789012, the terminal number that device_open_test.cpp
  // expects from an open.
  EXPECT_EQ(Bytes({0x12, 0x34, 0x56, 0x78, 0x90, 0x12}), Bytes(buf, buf + got));
  EXPECT_EQ(0, terminal.CloseReader(terminal.readerHandle));
  EXPECT_EQ(nullptr, terminal.reader());
  EXPECT_EQ(0, terminal.readerHandle);
}

}  // namespace
}  // namespace chip
