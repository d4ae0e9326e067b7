/*
 * Reads and writes the inpatient treatment data of a card: one record with an even and an odd year
 * slot, and three cycle records that together make the cycle block. ReadTreatmentInfo collects all
 * four records before it fills the caller's outputs. WriteTreatmentInfo reads the year record,
 * merges the caller's years into it by parity, settles the shared count and encodes everything,
 * and only then writes the year record followed by the cycles. Both work on the shared Terminal().
 */
#include "card/in_hosp_treatment.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "card/card_exception.h"
#include "card/library_state.h"
#include "card/record_codecs.h"
#include "card/record_exports.h"
#include "support/status_words.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {
constexpr unsigned char kSfi = 0x0D;
constexpr int kReadFunction = 22;
constexpr int kWriteFunction = 23;
constexpr int kCheckFunction = 36;
constexpr int kWriteExceptionFunction = 24;
constexpr int kYearsSize = 2 * kInHospYearSize;  // 126
// One 16-bit count is split over the two slots: 300 is 0x012C, so byte 40 holds 1 and byte 103
// holds 0x2C.
constexpr int kCountHigh = 40;                   // byte 40 of the even slot
constexpr int kCountLow = kInHospYearSize + 40;  // byte 40 of the odd slot
constexpr int kMaxCount = 65535;

struct CycleRecord {
  unsigned char id;
  int offset;  // in the 54-byte cycle block
  int length;
  const char* writeFailure;
};
const CycleRecord kCycles[] = {
    {0xA1, 0, 18,
     u8"写住院/家庭病床周期信息错误!当前社保卡住院待遇需要回写,否则会导致累计错误！"},
    {0xA2, 18, 16, u8"写精神病住院周期信息错误!当前社保卡住院待遇需要回写,否则会导致累计错误！"},
    {0xA3, 34, 20, u8"写特殊病周期信息错误!当前社保卡住院待遇需要回写,否则会导致累计错误！"},
};

// READ RECORD by identifier; the value into `value`. A record the card does
// not hold reads as zeros.
int ReadValue(CardTerminal& t, unsigned char id, int length, unsigned char* value) {
  unsigned char response[256 + 2] = {};
  const int r = t.ReadRecord(true, 0, id, kSfi, response, length);
  if (r == sw::kRecordNotFound) {
    memset(value, 0, static_cast<size_t>(length));
    return 0;
  }
  // The value follows two leading bytes. On other errors it is left unset, so callers must check
  // the result before using it.
  if (r == 0) memcpy(value, response + 2, static_cast<size_t>(length));
  return r;
}

int WriteValue(CardTerminal& t, unsigned char id, const unsigned char* value, int length) {
  std::vector<unsigned char> data(static_cast<size_t>(length) + 2);
  data[0] = id;
  // The length must fit one byte. The year record is the longest and goes out as A0 7E plus 126
  // bytes, 128 in all.
  data[1] = static_cast<unsigned char>(length);
  memcpy(data.data() + 2, value, static_cast<size_t>(length));
  return t.UpdateRecord(true, 0, id, kSfi, data.data(), static_cast<int>(data.size()));
}

struct CardYears {
  InHospYearTreatment even, odd;
  int count;
};

CardYears DecodeYears(const unsigned char* value) {
  CardYears y{UnpackInHospYear(value), UnpackInHospYear(value + kInHospYearSize),
              value[kCountHigh] * 256 + value[kCountLow]};
  y.even.cumulativeCount = y.odd.cumulativeCount = y.count;
  return y;
}

int Refuse(std::string* message, const char* utf8) {
  return Report(message, utf8, kCheckFunction, -1, -1);
}
}  // namespace

int ReadTreatmentInfo(std::vector<InHospYearTreatment>* years, TreatmentCycleInfo* cycles,
                      std::string* message) {
  return RunExport(kReadFunction, message, [&]() -> int {
    if (!years || !cycles) throw CardException(Utf8ToAnsi(u8"参数错误！"), -1);
    CardTerminal& t = Terminal();
    unsigned char value[kYearsSize];
    int r = ReadValue(t, 0xA0, kYearsSize, value);
    if (r != 0) return ReportFailure(message, u8"读住院待遇年度信息错误！", kReadFunction, r);
    unsigned char block[kTreatmentCycleSize];
    for (const CycleRecord& c : kCycles) {
      r = ReadValue(t, c.id, c.length, block + c.offset);
      if (r != 0) return ReportFailure(message, u8"读住院周期信息错误！", kReadFunction, r);
    }
    const CardYears card = DecodeYears(value);
    // Year 0 marks an unused slot. The outputs are filled only from here on, so a failed read
    // leaves them as they were.
    for (const InHospYearTreatment* y : {&card.even, &card.odd})
      if (y->year != 0) years->push_back(*y);
    // Years are appended, so entries the caller already had in the vector are sorted along with
    // them.
    std::stable_sort(years->begin(), years->end(),
                     [](const InHospYearTreatment& a, const InHospYearTreatment& b) {
                       return a.year < b.year;
                     });
    *cycles = UnpackTreatmentCycle(block);
    return 0;
  });
}

int WriteTreatmentInfo(const std::vector<InHospYearTreatment>* years,
                       const TreatmentCycleInfo* cycles, std::string* message) {
  return RunExport(kWriteExceptionFunction, message, [&]() -> int {
    if (!years || !cycles) throw CardException(Utf8ToAnsi(u8"参数错误！"), -1);
    if (years->empty()) return Refuse(message, u8"要写入的住院待遇年度信息为空！");
    if (years->size() > 2) return Refuse(message, u8"要写入的住院待遇年度信息超过两条！");
    CardTerminal& t = Terminal();
    unsigned char response[kYearsSize + 2] = {};
    // A record not found is an error here, unlike in ReadValue: the new count depends on the one
    // the card holds.
    const int read = t.ReadRecord(true, 0, 0xA0, kSfi, response, kYearsSize);
    if (read != 0)
      return ReportFailure(message, u8"读住院待遇年度信息错误！", kCheckFunction, read);
    CardYears card = DecodeYears(response + 2);

    // The first year of each parity; a later one of a taken parity replaces
    // it only when greater, and the taking stops there.
    const InHospYearTreatment* even = nullptr;
    const InHospYearTreatment* odd = nullptr;
    // Given 2023 and 2024, each takes its own slot. Given 2022 and 2024, both even, 2024 is kept
    // in either order and odd stays null.
    for (const InHospYearTreatment& y : *years) {
      const InHospYearTreatment*& slot = y.year % 2 == 0 ? even : odd;
      if (slot) {
        if (y.year > slot->year) slot = &y;
        break;
      }
      slot = &y;
    }
    if (even && odd && even->cumulativeCount != odd->cumulativeCount)
      return Refuse(message, u8"传入的两年度的累积结算次数不一致！");
    // The list is not empty, so at least one of the two is set. A negative count asks for the
    // card's count plus one: with 7 on the card, -1 gives 8, while 7 or 9 is taken as given and 6
    // is refused.
    const int n = (even ? even : odd)->cumulativeCount;
    int count = card.count;
    if (n < 0) {
      count = card.count + 1;
    } else {
      if (n < card.count)
        return Refuse(message, u8"传入的累积结算次数不能小于卡内当前的累计结算次数！");
      count = n;
    }
    if (count > kMaxCount) return Refuse(message, u8"卡内维护的累积结算次数超过最大值！");

    unsigned char value[kYearsSize] = {};
    // A parity the caller left out is packed again from the card's own data, because the record is
    // written whole.
    const auto evenImage = PackInHospYear(even ? *even : card.even);
    const auto oddImage = PackInHospYear(odd ? *odd : card.odd);
    std::copy(evenImage.begin(), evenImage.end(), value);
    std::copy(oddImage.begin(), oddImage.end(), value + kInHospYearSize);
    // Must follow the copies, which would otherwise overwrite both count bytes.
    value[kCountHigh] = static_cast<unsigned char>(count >> 8);
    value[kCountLow] = static_cast<unsigned char>(count & 0xFF);
    const auto block = PackTreatmentCycle(*cycles);  // encoded before anything is written

    // The year record with the new count goes first, so when a cycle write fails, that record and
    // the cycles before it are already on the card.
    int r = WriteValue(t, 0xA0, value, kYearsSize);
    if (r != 0)
      return ReportFailure(message, u8"写住院年度待遇累计信息错误！", kWriteFunction, r);
    for (const CycleRecord& c : kCycles) {
      r = WriteValue(t, c.id, block.data() + c.offset, c.length);
      if (r != 0) return Report(message, c.writeFailure, kWriteFunction, r, r);
    }
    return 0;
  });
}

}  // namespace chip
