// The outpatient treatment and trade-record exports against the simulated
// card: a terminal prepared as the device opening and the person read leave
// it (old-generation PSAM, device mode 2, medical application selected).
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/library_state.h"
#include "card/record_codecs.h"
#include "card/tests/user_card_steps.h"
#include "card/trade_records.h"
#include "card/tests/golden_traces.h"
#include "card/treatment.h"
#include "platform/testing/scoped_env.h"
#include "tools/card_simulator/sim_reader.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {

using Bytes = std::vector<unsigned char>;
using sim::CardSimulator;
using sim::Df;

// The simulator's reader with a hook that sees every command first: it may
// answer in the card's place (a status word, or kAnswerWithReply: the bytes
// of `reply` and 9000, as far as the capacity the terminal gave allows, as a
// kit would) or let it through.
constexpr int kAnswerWithReply = 1;
// Commands to slot 1, the user card, pass the hook; those to the PSAM in slot 2 go straight to the
// simulator. A command the hook answers never reaches the simulated card, so it changes nothing
// there.
class HookedReader : public sim::SimReader {
 public:
  using Hook = std::function<int(const Bytes& command, Bytes* reply)>;  // 0: let it through
  HookedReader(CardSimulator& s, Hook hook) : SimReader(s), hook_(std::move(hook)) {}
  int ApduCommand(int handle, int slot, const unsigned char* command, int length,
                  unsigned char* response, int* responseLength) override {
    if (slot == 1 && hook_) {
      Bytes reply;
      const int forced = hook_(Bytes(command, command + length), &reply);
      // The value 1 cannot be mistaken for a status word such as 0x6581 or for a negative reader
      // error such as -8, which are returned as they are.
      if (forced == kAnswerWithReply) {
        // responseLength holds the capacity on entry and the reply's length on return. A reply
        // that does not fit is refused whole, before a byte is copied.
        if (static_cast<int>(reply.size()) > *responseLength) return -1;
        memcpy(response, reply.data(), reply.size());
        *responseLength = static_cast<int>(reply.size());
        return 0x9000;
      }
      if (forced != 0) return forced;
    }
    return SimReader::ApduCommand(handle, slot, command, length, response, responseLength);
  }

 private:
  Hook hook_;
};

// The reader refers to the simulator and to this fixture's hooks, while the terminal is global and
// outlives the test. TearDown therefore unloads the library while those members still exist.
class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCardLibrary();
    // The hooks are looked up at each command, so a test can set, replace or clear them at any
    // time. While answer is set, hook is not asked.
    auto reader = std::make_unique<HookedReader>(simulator, [this](const Bytes& c, Bytes* reply) {
      if (answer) return answer(c, reply);
      return hook ? hook(c) : 0;
    });
    Terminal().AdoptReader(std::move(reader));
    Terminal().readerHandle = 1;
    CardTerminal& t = Terminal();
    t.currentSlot = 2;
    unsigned char buf[256];
    int n = 64;
    ASSERT_EQ(0, t.ResetCard(buf, &n));
    const unsigned char sx2[15] = {0x73, 0x78, 0x32, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                                   0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};
    // The reset used n for the length of its answer, so the capacity has to be set again before
    // the select.
    n = sizeof buf;
    ASSERT_EQ(0, t.SelectFile(3, sx2, 15, buf, &n));
    // The same version and key id that InsertUserCard passes to the authentication. A test that
    // changes the id here makes the authentication of a later write fail.
    t.modeKeyVersion = 0x82;
    t.modeKeyId = 0x86;
    // An ASSERT inside a helper only leaves the helper; this wrapper stops SetUp as well.
    ASSERT_NO_FATAL_FAILURE(InsertUserCard());
  }
  void TearDown() override { UnloadCardLibrary(); }

  // What the person read does before the exports: reset, factor, the
  // medical application and the mode-key authentication.
  void InsertUserCard() {
    // Has to come before the authentication, which uses the card factor obtained here. Tests call
    // the helper again to start a fresh session after they have changed files or pulled the card.
    ASSERT_NO_FATAL_FAILURE(testing::OpenMedicalApplication());
    CardTerminal& t = Terminal();
    ASSERT_EQ(0, t.AuthenticateUserCard(0x82, 0x86, t.cardFactor));
  }

  // A reference into the card's image: changes through it take effect at once and send no command,
  // so they neither show in the recording nor pass the hook.
  Bytes& File(uint8_t sfi) { return simulator.card().image().files[{Df::Df0A, sfi}].data; }
  // Counts by instruction byte since the last ClearRecording, for the user card only.
  int Count(unsigned char ins) const {
    int n = 0;
    for (const auto& e : simulator.recording())
      if (e.slot == 1 && e.command.size() > 1 && e.command[1] == ins) ++n;
    return n;
  }

  platform::testing::TempWorld world;
  CardSimulator simulator;
  std::function<int(const Bytes& command)> hook;
  HookedReader::Hook answer;
  std::string message;
};

bool Contains(const std::string& text, const char* utf8) {
  return text.find(Utf8ToAnsi(utf8)) != std::string::npos;
}

MzTradeRecord Trade(const std::string& serial, double amount) {
  MzTradeRecord r;
  r.tradeSerial = serial;
  r.feeSerial = "F" + serial;
  r.treatmentKind = 11;
  r.tradeTime = 45000.5;  // 2023-03-15 12:00:00
  // Each amount differs from its neighbours, so a value read from the wrong place would show.
  for (int i = 0; i < 28; ++i) r.amounts[i] = amount + i;
  return r;
}

// ---- trade records ----

TEST_F(RecordsTest, TradesAppendAsRecordOneAndReadBackNewestFirst) {
  for (const char* serial : {"T1", "T2", "T3"}) {
    MzTradeRecord r = Trade(serial, 1.5);
    ASSERT_EQ(0, WriteMzTradeInfo(1, &r, &message)) << message;
  }
  // With one element already there, three trades make four, and the newest lands at index 1.
  std::vector<MzTradeRecord> read(1);  // what the caller had stays first
  // Without this the counts and the first command below would include the three writes.
  simulator.ClearRecording();
  ASSERT_EQ(0, ReadMzTradeInfo(1, &read, &message));
  ASSERT_EQ(4u, read.size());
  EXPECT_EQ("T3", read[1].tradeSerial);
  EXPECT_EQ("T1", read[3].tradeSerial);
  EXPECT_EQ("FT3", read[1].feeSerial);
  EXPECT_EQ(11, read[1].treatmentKind);
  EXPECT_DOUBLE_EQ(45000.5, read[1].tradeTime);
  EXPECT_DOUBLE_EQ(1.5 + 27, read[1].amounts[27]);
  EXPECT_EQ(4, Count(0xB2));  // the fourth answers 6A83
  // 0x84 is file 0x10 shifted left by three, plus 4 for reading by record number; 0xDA is the
  // record length, 218.
  EXPECT_EQ((Bytes{0x00, 0xB2, 0x01, 0x84, 0xDA}), simulator.recording().front().command);
}

TEST_F(RecordsTest, TenRecordsAtMostAndTheOldestDrops) {
  // The eleventh write pushes T1 out: T11 is then record 1 and T2 record 10.
  for (int i = 1; i <= 11; ++i) {
    MzTradeRecord r = Trade("T" + std::to_string(i), i);
    ASSERT_EQ(0, WriteMzTradeInfo(1, &r, &message)) << message;
  }
  std::vector<MzTradeRecord> read;
  simulator.ClearRecording();
  ASSERT_EQ(0, ReadMzTradeInfo(1, &read, &message));
  ASSERT_EQ(10u, read.size());
  EXPECT_EQ("T11", read.front().tradeSerial);
  EXPECT_EQ("T2", read.back().tradeSerial);
  EXPECT_EQ(10, Count(0xB2));  // no eleventh READ RECORD
}

TEST_F(RecordsTest, AnAllZeroRecordEndsTheRead) {
  // The first element is record 1. The read takes A, B and C, stops at the zero record with
  // success and never gets to D.
  simulator.card().image().files[{Df::Df0A, 0x10}].cycle = {
      PackMzTrade(Trade("A", 1)), PackMzTrade(Trade("B", 1)), PackMzTrade(Trade("C", 1)),
      Bytes(218, 0), PackMzTrade(Trade("D", 1))};
  std::vector<MzTradeRecord> read;
  EXPECT_EQ(0, ReadMzTradeInfo(1, &read, &message));
  EXPECT_EQ(3u, read.size());
}

TEST_F(RecordsTest, AFailedReadKeepsTheRecordsReadBefore) {
  for (int i = 1; i <= 6; ++i) {
    MzTradeRecord r = Trade("T" + std::to_string(i), i);
    ASSERT_EQ(0, WriteMzTradeInfo(1, &r, &message));
  }
  // Byte 2 is the record number, so records 1 to 4, that is T6 down to T3, are read before the
  // refusal.
  hook = [](const Bytes& c) { return c[1] == 0xB2 && c[2] == 5 ? 0x6581 : 0; };
  std::vector<MzTradeRecord> read;
  EXPECT_EQ(0x6581, ReadMzTradeInfo(1, &read, &message));
  EXPECT_EQ(4u, read.size());
  EXPECT_EQ(Utf8ToAnsi(u8"读门诊交易信息错误！---(错误函数号：9 错误号：0x6581)"), message);
  // A negative result is a reader error and not an answer of the card. It selects the
  // communication message and is printed as 32 bits: -8 becomes 0xfffffff8.
  hook = [](const Bytes& c) { return c[1] == 0xB2 ? -8 : 0; };
  std::vector<HospTradeRecord> hosp;
  EXPECT_EQ(-8, ReadHospTradeInfo(1, &hosp, &message));
  EXPECT_TRUE(Contains(message, u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。"));
  EXPECT_TRUE(Contains(message, u8"错误函数号：17 错误号：0xfffffff8"));
}

TEST_F(RecordsTest, TextFieldsAreCutOrPaddedToTheirLength) {
  // 25 characters are cut to 22. The fee serial has 20 bytes from 22 on, so its ten characters are
  // followed by ten zeros, and the treatment kind 11 comes at 42 as BCD 0x11.
  MzTradeRecord r = Trade(std::string(25, '7'), 0);
  r.feeSerial = "0123456789";
  const Bytes bytes = PackMzTrade(r);
  ASSERT_EQ(218u, bytes.size());
  EXPECT_EQ(std::string(22, '7'), std::string(bytes.begin(), bytes.begin() + 22));
  EXPECT_EQ("0123456789", std::string(bytes.begin() + 22, bytes.begin() + 32));
  EXPECT_EQ(Bytes(10, 0), Bytes(bytes.begin() + 32, bytes.begin() + 42));
  EXPECT_EQ(0x11, bytes[42]);
  EXPECT_EQ(std::string(22, '7'), UnpackMzTrade(bytes.data()).tradeSerial);
}

TEST_F(RecordsTest, RefusedAuthenticationSendsNoUpdate) {
  Terminal().modeKeyId = 0x84;  // a key the mode's version does not open
  simulator.ClearRecording();
  MzTradeRecord r = Trade("T1", 1);
  // Authentication comes before the append, so a refusal leaves the trade file untouched.
  EXPECT_EQ(-1, WriteMzTradeInfo(1, &r, &message));
  EXPECT_TRUE(Contains(message, u8"无权限操作数据！---(错误函数号：5 "));
  EXPECT_EQ(0, Count(0xDC));
}

TEST_F(RecordsTest, InHospitalTradesNeedNoAuthentication) {
  HospTradeRecord h;
  h.text1 = "H1";
  h.text3 = std::string(22, 'x');
  h.number4 = 3;
  h.date6 = 45000;
  h.amounts[12] = 99.99;
  h.number25 = 7;
  h.date27 = 45001;
  simulator.ClearRecording();
  // Any authentication of the user card would now fail, so a successful write proves that the
  // export does not depend on one.
  hook = [](const Bytes& c) { return c[1] == 0x82 ? 0x6300 : 0; };
  ASSERT_EQ(0, WriteHospTradeInfo(1, &h, &message)) << message;
  EXPECT_EQ(0, Count(0x82));
  // 0x8B is file 0x11 shifted left by three, plus 3, the mode that adds a record to a cyclic file;
  // 0xBC is its length, 188.
  EXPECT_EQ((Bytes{0x00, 0xDC, 0x00, 0x8B, 0xBC}),
            Bytes(simulator.recording().back().command.begin(),
                  simulator.recording().back().command.begin() + 5));
  std::vector<HospTradeRecord> read;
  ASSERT_EQ(0, ReadHospTradeInfo(1, &read, &message));
  ASSERT_EQ(1u, read.size());
  EXPECT_EQ(std::string(22, 'x'), read[0].text3);
  EXPECT_DOUBLE_EQ(99.99, read[0].amounts[12]);
  EXPECT_EQ(7, read[0].number25);
  EXPECT_DOUBLE_EQ(45001, read[0].date27);
}

// ---- outpatient treatment ----

CardMzInfo Year(int year, double first = 0, int count = 0) {
  CardMzInfo r;
  r.year = year;
  r.insuranceCost = first;
  r.settleCount = count;
  return r;
}

// The year's parity picks the slot, and the year held there decides. 2025 is later than the 2023
// in the odd slot and is granted; 2021 is earlier and is refused. 2001 and 2005 show that years of
// the old file are served too.
TEST_F(RecordsTest, ReadByYear) {
  // The standard card: 2023 in the odd slot, 2024 in the even slot.
  struct Case {
    int year;
    int result;
    int gotYear;
  } cases[] = {{2023, 0, 2023}, {2025, 0, 2025}, {2024, 0, 2024}, {2021, -2, 0},
               {2001, 0, 2001}, {2005, 0, 2005}, {1999, -2, 0}};
  for (const Case& c : cases) {
    // The record carries the wanted year in and the result out, so it is built anew for each case.
    CardMzInfo r = Year(c.year);
    message.clear();
    EXPECT_EQ(c.result, ReadCardMzInfo(1, &r, &message)) << c.year;
    if (c.result == 0) { EXPECT_EQ(c.gotYear, r.year) << c.year; }
    if (c.result != 0) {
      EXPECT_TRUE(Contains(message, u8"不能提供所需年度的待遇信息！---(错误函数号：7 错误号：0x10003)"))
          << c.year;
    }
  }
}

TEST_F(RecordsTest, WritesOfTheNewFileKeepTheLaterYear) {
  // Even slot 2024: 2022 is refused, 2026 replaces it.
  EXPECT_EQ(-2, WriteCardMzInfo(1, Year(2022, 10), false, &message));
  EXPECT_TRUE(Contains(message, u8"指定的待遇不允许写入(写入待遇小于卡内待遇中的小者）！"));
  ASSERT_EQ(0, WriteCardMzInfo(1, Year(2026, 12.5, 3), true, &message)) << message;
  // The two years start at byte 22 of file 0x13; the bytes before them belong to other data.
  const auto slots = UnpackMzInfoNew(File(0x13).data() + 22);
  // 2026 is even, so the odd slot must still hold its year.
  EXPECT_EQ(2023, slots.first.year);
  EXPECT_EQ(2026, slots.second.year);
  EXPECT_DOUBLE_EQ(12.5, slots.second.insuranceCost);
}

TEST_F(RecordsTest, ACleardOldFileIsRepairedByTheNextReadAll) {
  ASSERT_EQ(0, ClearCardMzInfo(&message));
  ASSERT_NO_FATAL_FAILURE(InsertUserCard());  // the old file needs the mode keys again
  std::vector<CardMzInfo> all;
  ASSERT_EQ(0, ReadCardAllMzInfo(1, &all, &message)) << message;
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ(2001, all[0].year);
  EXPECT_EQ(2000, all[1].year);
  // Low byte of the BCD year 2001. The second record starts at 23, so byte 24 is the low byte of
  // 2000. The repair gives the two places different years, as unpacking requires.
  EXPECT_EQ(0x01, File(0x0F)[1]);
  EXPECT_EQ(0x00, File(0x0F)[24]);
}

TEST_F(RecordsTest, OldYearsWriteIntoTheirPlace) {
  ASSERT_EQ(0, WriteCardMzInfo(1, Year(2015, 5), false, &message)) << message;  // odd
  ASSERT_EQ(0, WriteCardMzInfo(1, Year(2016, 6), false, &message)) << message;  // even
  // 2013 belongs in the odd place, which by now holds the later 2015, so it is refused and both
  // years stay.
  EXPECT_EQ(-2, WriteCardMzInfo(1, Year(2013, 1), false, &message));
  const auto years = UnpackMzInfoOld(File(0x0F).data());
  EXPECT_EQ(2015, years.first.year);
  EXPECT_EQ(2016, years.second.year);
  CardMzInfo r = Year(2016);
  ASSERT_EQ(0, ReadCardMzInfo(1, &r, &message));
  EXPECT_DOUBLE_EQ(6, r.insuranceCost);
}

TEST_F(RecordsTest, FirstDiagnosis) {
  std::string code;
  double date = 0;
  simulator.ClearRecording();
  ASSERT_EQ(0, ReadCardFirMzInfo(1, &code, &date, &message));
  EXPECT_EQ(golden::FirstDiagnosisRead(), golden::Headers(simulator));
  EXPECT_EQ("H0000001", code);
  EXPECT_DOUBLE_EQ(45292, date);  // 2024-01-01
  // One character too few and one too many: the code must have exactly eight.
  for (const char* bad : {"H000001", "H00000001"}) {
    simulator.ClearRecording();
    EXPECT_EQ(-1, WriteCardFirMzInfo(1, bad, 45300, &message));
    EXPECT_EQ(Utf8ToAnsi(u8"首诊医院编码长度错误！---(错误函数号：54 错误号：0x10023)"), message);
    // The length is checked only once the card has accepted the keys, so even a bad code costs one
    // authentication.
    EXPECT_EQ(1, Count(0x82));  // after the authentication
  }
  ASSERT_EQ(0, WriteCardFirMzInfo(1, "H0000002", 45300, &message)) << message;
  ASSERT_EQ(0, ReadCardFirMzInfo(1, &code, &date, &message));
  EXPECT_EQ("H0000002", code);
  EXPECT_DOUBLE_EQ(45300, date);
}

TEST_F(RecordsTest, ClearTreatmentEmptiesEveryPlace) {
  ASSERT_EQ(0, ClearCardTreatmentInfo(&message)) << message;
  const auto years = UnpackMzInfoOld(File(0x0F).data());
  EXPECT_EQ(2000, years.first.year);
  // An empty slot of the new file is all zeros, unlike the old file, where an emptied place
  // carries the year 2000.
  EXPECT_EQ(Bytes(82, 0), Bytes(File(0x13).begin() + 22, File(0x13).begin() + 104));
  auto& records = simulator.card().image().files[{Df::Df0A, 0x0D}].records;
  EXPECT_EQ(0x20, records[0xA0][63]);
  EXPECT_EQ(0x01, records[0xA0][64]);
  EXPECT_EQ(Bytes(20, 0), records[0xA3]);
}

// ---- the 2018 merge ----

void PutOld2018(Bytes& old, int place, double first) {
  CardMzInfo y = Year(2018, first, 4);
  // The neighbour needs another year, because two equal years in the old file are refused as an
  // overlap.
  CardMzInfo other = Year(place == 0 ? 2017 : 2019);
  const Bytes packed = place == 0 ? PackMzInfoOld(y, other) : PackMzInfoOld(other, y);
  std::copy(packed.begin(), packed.end(), old.begin());
}

// A slot of year 0 is left as the card has it when empty: all zero bytes.
void PutNew(Bytes& file, const CardMzInfo& odd, const CardMzInfo& even) {
  Bytes packed = PackMzInfoNew(odd, even);
  // Packing alone would not give an empty slot: it writes FF behind the count even for a year of
  // 0.
  if (odd.year == 0) std::fill(packed.begin(), packed.begin() + kMzYearNewSize, 0);
  if (even.year == 0) std::fill(packed.begin() + kMzYearNewSize, packed.end(), 0);
  std::copy(packed.begin(), packed.end(), file.begin() + 22);
}

// A merge adds the old first amount to the new one and sets the old year to 2000; a merge not done
// leaves both records alone. For fund type 3, 500 + 600 = 1100 is merged and 800 + 600 = 1400 is
// not. Type 31 does not merge even 100 + 100. The rows for 91 and 92 also vary amount7.
TEST_F(RecordsTest, MergeThresholds) {
  struct Case {
    int fund;
    double oldFirst, newFirst, newFourth;
    double expected;  // new first amount afterwards
    bool cleared;
  } cases[] = {
      {3, 500, 600, 0, 1100, true},   {3, 800, 600, 0, 600, false},
      {33, 700, 600, 0, 1300, true},  {91, 300, 400, 200, 700, true},
      {92, 300, 400, 100, 400, false}, {31, 100, 100, 0, 100, false},
  };
  for (const Case& c : cases) {
    // All cases share one card, so both files are rewritten before each merge.
    PutOld2018(File(0x0F), 0, c.oldFirst);
    CardMzInfo even = Year(2018, c.newFirst, 2);
    even.amount7 = c.newFourth;
    PutNew(File(0x13), Year(2019), even);
    ASSERT_NO_FATAL_FAILURE(InsertUserCard());
    ASSERT_EQ(0, MergeYear2018(Terminal(), c.fund, &message)) << message;
    const auto slots = UnpackMzInfoNew(File(0x13).data() + 22);
    EXPECT_DOUBLE_EQ(c.expected, slots.second.insuranceCost) << c.fund << " " << c.oldFirst;
    EXPECT_EQ(c.cleared ? 2000 : 2018, BcdToInt(File(0x0F).data(), 2)) << c.fund;
  }
}

TEST_F(RecordsTest, An2018RecordMovesIntoAnEmptyEvenSlotOnAnyRead) {
  PutOld2018(File(0x0F), 1, 321.5);
  PutNew(File(0x13), Year(2019, 1), Year(0));
  // The year asked for has nothing to do with 2018: the move happens on the way, before the answer
  // is given.
  CardMzInfo r = Year(2023);
  ASSERT_EQ(0, ReadCardMzInfo(1, &r, &message)) << message;
  const auto slots = UnpackMzInfoNew(File(0x13).data() + 22);
  EXPECT_EQ(2018, slots.second.year);
  EXPECT_DOUBLE_EQ(321.5, slots.second.insuranceCost);
  EXPECT_EQ(4, slots.second.settleCount);
  // The 2018 record was in the second place, at byte 23, and that place is now emptied.
  EXPECT_EQ(2000, BcdToInt(File(0x0F).data() + 23, 2));
  // Nothing left to move: a second read writes nothing.
  simulator.ClearRecording();
  ASSERT_EQ(0, ReadCardMzInfo(1, &r, &message));
  // 0xD6 is the command that writes to either of these files.
  EXPECT_EQ(0, Count(0xD6));
}

// The 2018 amount after the next read, with the card failing at the old
// file's write in two ways.
TEST_F(RecordsTest, AnInterruptedMergeIsNeitherLostNorDoubled) {
  struct Case {
    const char* name;
    bool pull;  // pulled after the new file's write; else the old write refused
  } cases[] = {{"pulled", true}, {"refused", false}};
  for (const Case& c : cases) {
    // Moved into the empty even slot; a second merge of the same record
    // would add it again (under the threshold of fund type 3).
    PutOld2018(File(0x0F), 0, 500);
    PutNew(File(0x13), Year(2019), Year(0));
    ASSERT_NO_FATAL_FAILURE(InsertUserCard());
    bool newWritten = false;
    // Byte 2 names the file: 0x93 is 0x80 plus 0x13, the new file, and 0x8F is the old one. The
    // new file's write goes through, and the fault strikes at the old file's write that follows,
    // when the amount is already in the new file but not yet removed from the old.
    hook = [&](const Bytes& cmd) {
      if (cmd[1] == 0xD6 && cmd[2] == 0x93) newWritten = true;
      if (cmd[1] == 0xD6 && cmd[2] == 0x8F && newWritten) {
        if (c.pull) simulator.SetPresent(1, false);
        return c.pull ? -8 : 0x6581;
      }
      return 0;
    };
    CardMzInfo r = Year(2018);
    // The interrupted merge has to be reported, even though the new file may already hold the
    // amount.
    EXPECT_NE(0, ReadCardMzInfo(1, &r, &message)) << c.name;
    if (c.pull) { EXPECT_TRUE(newWritten); }
    // The hook refers to newWritten and c, which end with this round, so it must be gone before
    // they are.
    hook = nullptr;
    simulator.SetPresent(1, true);
    ASSERT_NO_FATAL_FAILURE(InsertUserCard());
    r = Year(2018);
    ASSERT_EQ(0, MergeYear2018(Terminal(), 3, &message)) << c.name << message;
    ASSERT_EQ(0, ReadCardMzInfo(1, &r, &message)) << c.name << message;
    // A lost amount would read 0 and one merged twice 1000, a sum that fund type 3 would still
    // allow.
    EXPECT_DOUBLE_EQ(500, r.insuranceCost) << c.name;
    EXPECT_EQ(2000, BcdToInt(File(0x0F).data(), 2)) << c.name;
  }
}

// A read of either file that fails, comes short or comes long: the merge
// writes nothing (a zeroed buffer would erase a year), the card keeps both
// files, and the export reports the year from what the card holds.
TEST_F(RecordsTest, AMergeWhoseReadFailsWritesNothing) {
  enum Fault { kRefused, kPulled, kShort, kLong };
  struct Case {
    const char* name;
    unsigned char p1;  // 0x8F old file, 0x93 new file
    Fault fault;
  } cases[] = {
      {"new refused", 0x93, kRefused}, {"new pulled", 0x93, kPulled},
      {"new short", 0x93, kShort},     {"new long", 0x93, kLong},
      {"old short", 0x8F, kShort},     {"old long", 0x8F, kLong},
  };
  for (const Case& c : cases) {
    // A 2018 record in the old file; the new file holds 2019 and 2018.
    PutOld2018(File(0x0F), 0, 500);
    PutNew(File(0x13), Year(2019, 7, 1), Year(2018, 100, 2));
    ASSERT_NO_FATAL_FAILURE(InsertUserCard());
    // Copies, not references, so that they keep the state from before the read.
    const Bytes oldBefore = File(0x0F), newBefore = File(0x13);
    simulator.ClearRecording();
    bool failed = false;
    answer = [&](const Bytes& cmd, Bytes* reply) -> int {
      // Only the first read of the chosen file is spoiled. Later reads get the card's real bytes,
      // which lets the export still report the year.
      if (failed || cmd[1] != 0xB0 || cmd[2] != c.p1) return 0;
      failed = true;
      const Bytes& file = c.p1 == 0x8F ? File(0x0F) : File(0x13);
      // Where the years start in each file, so that the forged reply differs from the true one in
      // its length alone.
      const size_t at = c.p1 == 0x8F ? 0 : 22;
      const size_t asked = cmd[4];
      switch (c.fault) {
        case kRefused: return 0x6581;
        case kPulled: return -8;
        case kShort: reply->assign(file.begin() + at, file.begin() + at + asked - 1); break;
        case kLong:
          reply->assign(file.begin() + at, file.begin() + at + asked);
          reply->insert(reply->end(), {0x20, 0x18});
          break;
      }
      // Short and long replies still come with status 9000, so only a check of the length can
      // reveal them.
      return kAnswerWithReply;
    };
    CardMzInfo r = Year(2019);
    EXPECT_EQ(0, ReadCardMzInfo(1, &r, &message)) << c.name << " " << message;
    // Cleared here because the lambda refers to variables of this round.
    answer = nullptr;
    EXPECT_TRUE(failed) << c.name;
    EXPECT_EQ(0, Count(0xD6)) << c.name;
    EXPECT_EQ(oldBefore, File(0x0F)) << c.name;
    EXPECT_EQ(newBefore, File(0x13)) << c.name;
    EXPECT_EQ(2019, r.year) << c.name;
    EXPECT_DOUBLE_EQ(7, r.insuranceCost) << c.name;
  }
}

// Every outpatient read of the card library through a card that answers
// two bytes more than asked: refused, and nothing lands beyond the buffers.
TEST_F(RecordsTest, RepliesLongerThanAskedAreRefused) {
  // The extra bytes are caught in one of two ways: the reader answers -1 when the buffer given has
  // no room for them, and otherwise the caller has to notice the length.
  answer = [&](const Bytes& cmd, Bytes* reply) -> int {
    if (cmd[1] != 0xB0) return 0;
    reply->assign(cmd[4] + 2u, 0x20);
    return kAnswerWithReply;
  };
  // 2012 makes this read go to the old file.
  CardMzInfo r = Year(2012);
  EXPECT_EQ(-1, ReadCardMzInfo(1, &r, &message)) << message;
  std::vector<CardMzInfo> all;
  EXPECT_EQ(-1, ReadCardAllMzInfo(1, &all, &message)) << message;
  EXPECT_TRUE(all.empty());
  std::string code;
  double date = 0;
  EXPECT_EQ(-1, ReadCardFirMzInfo(1, &code, &date, &message)) << message;
  // A write reads the years on the card first, so the oversized reply stops it before any update
  // is sent.
  EXPECT_EQ(-1, WriteCardMzInfo(1, Year(2025, 1), false, &message)) << message;
  EXPECT_EQ(0, Count(0xD6));
}

}  // namespace
}  // namespace chip
