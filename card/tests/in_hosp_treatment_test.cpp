// The in-hospital treatment records: two year slots with the card's one
// cumulative settlement count, and the three treatment cycles.
#include "card/in_hosp_treatment.h"
#include "card/record_codecs.h"
#include "card/tests/periphery_world.h"

namespace chip::testing {
namespace {

// Runs the reading and writing of in-hospital treatment records against a simulated card and
// checks results, messages, sent commands and stored bytes. Year makes one year's entry and the
// fixture's Card puts a known record A0 into file 0D; a test then calls ReadTreatmentInfo or
// WriteTreatmentInfo and looks at the card's image directly, which sends no command. Card must
// come first in each pass, since it builds a new simulator and clears the recording that the trace
// is taken from.
InHospYearTreatment Year(int year, int count, double amount = 0) {
  InHospYearTreatment y;
  y.year = year;
  y.settleCount = 1;
  y.amounts[0] = amount;
  y.cumulativeCount = count;
  y.text = "T" + std::to_string(year);
  return y;
}

class InHospTest : public PeripheryTest {
 protected:
  // The card holds 2022 (even slot) and 2023 (odd slot), cumulative count `count`.
  void Card(int count) {
    Open();
    ReadPerson();
    // Two slots of 63 bytes, the even year at 0 and the odd year at 63. The packed years are
    // copied whole, so the count bytes have to be set after them.
    Bytes value(126, 0);
    const Bytes even = PackInHospYear(Year(2022, 0, 10.5));
    const Bytes odd = PackInHospYear(Year(2023, 0, 20.25));
    std::copy(even.begin(), even.end(), value.begin());
    std::copy(odd.begin(), odd.end(), value.begin() + 63);
    // The count is split over both slots at offset 40: high byte in the even slot, low byte in the
    // odd one (63 + 40 = 103). A count of 7 gives 00 and 07, 65535 gives FF and FF.
    value[40] = static_cast<unsigned char>(count >> 8);
    value[103] = static_cast<unsigned char>(count & 0xFF);
    Record(Df::Df0A, 0x0D, 0xA0) = value;
  }
  std::pair<int, int> SlotYears() {
    const Bytes& v = Record(Df::Df0A, 0x0D, 0xA0);
    return {UnpackInHospYear(v.data()).year, UnpackInHospYear(v.data() + 63).year};
  }
  int CardCount() {
    const Bytes& v = Record(Df::Df0A, 0x0D, 0xA0);
    return v[40] * 256 + v[103];
  }
  TreatmentCycleInfo cycles;
};

TEST_F(InHospTest, ReadReturnsBothYearsSortedWithTheCardsCount) {
  Card(7);
  std::vector<InHospYearTreatment> years = {Year(2023, 0)};  // the caller's element takes part
  ASSERT_EQ(0, ReadTreatmentInfo(&years, &cycles, &message)) << message;
  EXPECT_EQ(golden::ReadInHospTreatment(), Trace());
  // The caller's 2023 stays, the card's two years join it, and sorting leaves both 2023 entries at
  // the end.
  ASSERT_EQ(3u, years.size());
  EXPECT_EQ(2022, years[0].year);
  EXPECT_EQ(7, years[0].cumulativeCount);
  EXPECT_DOUBLE_EQ(10.5, years[0].amounts[0]);
  EXPECT_EQ("T2022", years[0].text);
  EXPECT_EQ(2023, years[1].year);
  EXPECT_EQ(2023, years[2].year);
  EXPECT_EQ(7, years[2].cumulativeCount);
}

TEST_F(InHospTest, WritesMergeTheYearsIntoTheirSlots) {
  struct Row {
    const char* name;
    int cardCount;
    std::vector<InHospYearTreatment> years;
    std::pair<int, int> slots;  // even, odd after the write
    int count;
  };
  // A count of -1 asks for the card's count plus one (7 becomes 8); a count given outright, such
  // as 7 or 9, is stored as it is. Years of the same parity compete for one slot and the newer
  // wins with its count: 2021 does not displace 2023, and its 9 is dropped in favour of 8.
  const std::vector<Row> rows = {
      {"2024 with count -1", 7, {Year(2024, -1)}, {2024, 2023}, 8},
      {"2024 with count 7", 7, {Year(2024, 7)}, {2024, 2023}, 7},
      {"2023 and 2024, count 9", 7, {Year(2023, 9), Year(2024, 9)}, {2024, 2023}, 9},
      {"2021 then 2023", 7, {Year(2021, 8), Year(2023, 9)}, {2022, 2023}, 9},
      {"2023 then 2021", 7, {Year(2023, 8), Year(2021, 9)}, {2022, 2023}, 8},
      {"2024 then 2026", 7, {Year(2024, 8), Year(2026, 9)}, {2026, 2023}, 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Card(row.cardCount);
    cycles.flag = 1;
    cycles.date = kDate20240301;
    cycles.amount6 = 66.6;
    cycles.date3 = kDate20200101;
    // Taken after Card, so that filling the card does not count as a change.
    const Files all = Snapshot();
    ASSERT_EQ(0, WriteTreatmentInfo(&row.years, &cycles, &message)) << message;
    EXPECT_EQ((std::set<std::pair<Df, uint8_t>>{{Df::Df0A, 0x0D}}), Changed(all));
    EXPECT_EQ(row.slots, SlotYears());
    EXPECT_EQ(row.count, CardCount());
    // One trace serves all rows: the commands do not depend on how many years are passed or which
    // slot they fall into.
    EXPECT_EQ(golden::WriteInHospTreatment(), Trace());
    // The packed cycles lie on the card as one block cut over records A1 to A3, so the three are
    // joined in that order before comparing.
    Bytes block;
    for (uint8_t id : {0xA1, 0xA2, 0xA3}) {
      const Bytes& v = Record(Df::Df0A, 0x0D, id);
      block.insert(block.end(), v.begin(), v.end());
    }
    EXPECT_EQ(PackTreatmentCycle(cycles), block);
  }
}

TEST_F(InHospTest, RefusalsLeaveTheCardUntouched) {
  struct Row {
    const char* name;
    int cardCount;
    std::vector<InHospYearTreatment> years;
    std::function<void(PeripheryTest&)> setUp;
    Refusal refusal;
  };
  // 5 is below the card's 7, and one more than 65535 no longer fits the two count bytes. The
  // forced statuses hit READ RECORD (B2) and UPDATE RECORD (DC). The function number in the suffix
  // tells the stage: 36 up to the reading of the years, 23 once a write is refused.
  const std::vector<Row> rows = {
      {"no year", 7, {}, nullptr, {-1, u8"要写入的住院待遇年度信息为空！", 36, -1}},
      {"three years", 7, {Year(2022, 7), Year(2023, 7), Year(2024, 7)}, nullptr,
       {-1, u8"要写入的住院待遇年度信息超过两条！", 36, -1}},
      {"count below the card's", 7, {Year(2023, 5)}, nullptr,
       {-1, u8"传入的累积结算次数不能小于卡内当前的累计结算次数！", 36, -1}},
      {"two counts", 7, {Year(2023, 9), Year(2024, 10)}, nullptr,
       {-1, u8"传入的两年度的累积结算次数不一致！", 36, -1}},
      {"count beyond 65535", 65535, {Year(2024, -1)}, nullptr,
       {-1, u8"卡内维护的累积结算次数超过最大值！", 36, -1}},
      {"years unreadable", 7, {Year(2024, -1)},
       [](PeripheryTest& t) { t.simulator->ForceStatus(1, 0xB2, 0x6581, 1); },
       {0x6581, u8"读住院待遇年度信息错误！", 36, 0x6581}},
      {"years, line lost", 7, {Year(2024, -1)}, [](PeripheryTest& t) { t.reader->failures = 1; },
       {-8, u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。", 36, -8}},
      {"years refused", 7, {Year(2024, -1)},
       [](PeripheryTest& t) { t.simulator->ForceStatus(1, 0xDC, 0x6982, 1); },
       {0x6982, u8"写住院年度待遇累计信息错误！", 23, 0x6982}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Card(row.cardCount);
    // The fault is armed after Card, which makes a new simulator and reader and itself sends
    // user-card commands that would use the fault up.
    if (row.setUp) row.setUp(*this);
    // A copy, not a reference, so a write to the card would show as a difference.
    const auto before = File(Df::Df0A, 0x0D).records;
    // The rows share this string; text left from the row before could satisfy the check.
    message.clear();
    ExpectRefusal(row.refusal, WriteTreatmentInfo(&row.years, &cycles, &message), message);
    EXPECT_EQ(before, File(Df::Df0A, 0x0D).records);
  }
}

// Nothing is taken back when a later step fails: the years and A1 are on the card by the time A2
// is refused. The message therefore tells the caller that the treatment must be written back, or
// the totals will be wrong.
TEST_F(InHospTest, ARefusedCycleLeavesTheYearsWrittenAndSaysSo) {
  Card(7);
  auto& rules = simulator->card().image().writeRules;
  rules.insert(rules.begin(), {Df::Df0A, 0x0D, 0xA2, {0x85}});  // the mode keys are 86
  const std::vector<InHospYearTreatment> years = {Year(2024, -1)};
  cycles.flag = 1;
  ExpectRefusal({0x6982, u8"写精神病住院周期信息错误!当前社保卡住院待遇需要回写,否则会导致累计错误！", 23,
                 0x6982},
                WriteTreatmentInfo(&years, &cycles, &message), message);
  // The card's 7 plus the one that -1 asks for.
  EXPECT_EQ(8, CardCount());
  EXPECT_EQ((Bytes{0x01}), Bytes(Record(Df::Df0A, 0x0D, 0xA1).begin(), Record(Df::Df0A, 0x0D, 0xA1).begin() + 1));
  EXPECT_EQ(Bytes(16, 0), Record(Df::Df0A, 0x0D, 0xA2));
}

TEST_F(InHospTest, ReadStopsAtTheFirstFailingRead) {
  struct Row {
    const char* name;
    std::function<void(PeripheryTest&)> setUp;
    Refusal refusal;
  };
  const std::vector<Row> rows = {
      {"years refused", [](PeripheryTest& t) { t.simulator->ForceStatus(1, 0xB2, 0x6581, 1); },
       {0x6581, u8"读住院待遇年度信息错误！", 22, 0x6581}},
      {"card pulled at the first cycle", [](PeripheryTest& t) { t.simulator->PullUserCardAfter(1); },
       {-30, u8"读住院周期信息错误！", 22, -30}},
      {"line lost at the years", [](PeripheryTest& t) { t.reader->failures = 1; },
       {-8, u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。", 22, -8}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Card(7);
    row.setUp(*this);
    std::vector<InHospYearTreatment> years;
    message.clear();
    ExpectRefusal(row.refusal, ReadTreatmentInfo(&years, &cycles, &message), message);
    // Holds for the pulled card too, although its years had already been read: a failed read hands
    // over no years.
    EXPECT_TRUE(years.empty());
  }
  // A cycle record the card does not hold reads as zeros.
  Card(7);
  // File gives a reference into the simulator's own image, so the record is gone from the live
  // card.
  File(Df::Df0A, 0x0D).records.erase(0xA3);
  std::vector<InHospYearTreatment> years;
  EXPECT_EQ(0, ReadTreatmentInfo(&years, &cycles, &message));
  // Just the card's two years, because this vector started empty.
  EXPECT_EQ(2u, years.size());
}

}  // namespace
}  // namespace chip::testing
