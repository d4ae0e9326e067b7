/*
 * Reads, writes and clears the outpatient treatment totals by year, and the first-diagnosis entry,
 * on the user card. Years from 2018 live in file 13, earlier ones in file 0F; either holds two
 * years, with odd years meant for the first place and even ones for the second. An update reads
 * the pair, replaces one place and writes the pair back. The exports work on the shared terminal
 * and need the medical application selected, which WriteCardMzInfo does itself when second is
 * true. Writes to file 13 come after AuthenticateNew.
 */
#include "card/treatment.h"

#include <cstring>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/library_state.h"
#include "card/person_read.h"
#include "card/record_codecs.h"
#include "card/record_exports.h"
#include "support/status_words.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {
constexpr int kOldSize = 2 * kMzYearOldSize;
constexpr int kNewSize = 2 * kMzYearNewSize;
constexpr int kNewOffset = 22;
// Bytes 104 to 115 of file 13: eight for the hospital code, then four for the date.
constexpr int kFirstDiagnosisOffset = 104;
constexpr int kFirstDiagnosisSize = 12;
constexpr int kFirstNewYear = 2018;
constexpr int kFileNotFound = sw::kFileNotFound;

constexpr int kReadMzFunction = 7;
constexpr int kWriteMzFunction = 8;
constexpr int kAuthenticationFunction = 5;
constexpr int kSelectFunction = 42;
constexpr int kCycleFunction = 23;
constexpr int kReadFirstFunction = 53;
constexpr int kWriteFirstFunction = 54;

struct ReadTexts {
  const char* notFound;
  const char* other;
};
const ReadTexts kMzReadTexts = {u8"读门诊待遇前请先调用Tvk_ReadCardPersonInfo！",
                                u8"读取门诊待遇错误，社保卡可能被拔出过，不能正常进行！"};
const ReadTexts kFirstReadTexts = {u8"读首诊信息前请先调用Tvk_ReadCardPersonInfo！",
                                   u8"读取首诊信息错误，社保卡可能被拔出过，不能正常进行！"};

int ReadFailure(std::string* message, const ReadTexts& texts, int function, int code) {
  // A file that is not found is taken to mean that the person read has not been done, hence the
  // text asking for it; other codes get the general text.
  return ReportFailure(message, code == kFileNotFound ? texts.notFound : texts.other, function,
                       code);
}

// Old-layout record of a year with everything else zero.
void PutOldTemplate(unsigned char* record, unsigned char yearLow) {
  memset(record, 0, kMzYearOldSize);
  // The year is BCD in two bytes, so 0x20 0x01 is 2001.
  record[0] = 0x20;
  record[1] = yearLow;
}

std::vector<unsigned char> OldFileOf(unsigned char firstYear, unsigned char secondYear) {
  std::vector<unsigned char> file(kOldSize);
  PutOldTemplate(file.data(), firstYear);
  PutOldTemplate(file.data() + kMzYearOldSize, secondYear);
  return file;
}
// Cleared: 2000 then 2001. Repaired: 2001 (odd place) then 2000 (even place).
std::vector<unsigned char> ClearedOldFile() { return OldFileOf(0x00, 0x01); }
// This order matches the writes, which choose a place by the year's parity: odd first, even
// second.
std::vector<unsigned char> RepairedOldFile() { return OldFileOf(0x01, 0x00); }

CardMzInfo ZeroYear(int year) {
  CardMzInfo r;
  r.year = year;
  return r;
}

// A refusal: its own code in the suffix, result -2.
int Refuse(std::string* message, const char* utf8, int function, int code) {
  return Report(message, utf8, function, code, -2);
}

int AuthenticateNew(CardTerminal& t) { return t.AuthenticateUserCard(0x80, 0x84, t.cardFactor); }
int AuthenticateMode(CardTerminal& t) {
  return t.AuthenticateUserCard(t.modeKeyVersion, t.modeKeyId, t.cardFactor);
}
}  // namespace

int ReadCardFirMzInfo(int handle, std::string* hospitalCode, double* date, std::string* message) {
  return RunExport(kReadFirstFunction, message, [&]() -> int {
    CardTerminal& t = UserCardTerminal(handle);
    unsigned char buf[kFirstDiagnosisSize + 2] = {};
    const int r = t.ReadBinary(true, 0x13, 0, kFirstDiagnosisOffset, buf, kFirstDiagnosisSize);
    if (r != 0) return ReadFailure(message, kFirstReadTexts, kReadFirstFunction, r);
    // The code ends at the first zero byte or after eight, so an unused entry gives an empty
    // string. Either output may be null.
    if (hospitalCode)
      hospitalCode->assign(reinterpret_cast<const char*>(buf),
                           strnlen(reinterpret_cast<const char*>(buf), 8));
    if (date) *date = BcdToDate(buf + 8);
    return 0;
  });
}

int WriteCardFirMzInfo(int handle, const std::string& hospitalCode, double date,
                       std::string* message) {
  return RunExport(kWriteFirstFunction, message, [&]() -> int {
    CardTerminal& t = Terminal();
    // The authentication comes before the length check, so a missing right is what gets reported
    // even when the code is also too short.
    const int auth = AuthenticateNew(t);
    if (auth != 0) return Report(message, u8"无权限操作数据！", kAuthenticationFunction, auth, -1);
    if (hospitalCode.size() != 8)
      return Report(message, u8"首诊医院编码长度错误！", kWriteFirstFunction,
                    kErrFirstHospitalLength, -1);
    unsigned char buf[kFirstDiagnosisSize];
    memcpy(buf, hospitalCode.data(), 8);
    DateToBcd(date, buf + 8);
    // Called for its effect, as the result is dropped; keep it between the authentication and the
    // update.
    UserCardTerminal(handle);
    const int r = t.UpdateBinary(true, 0x13, 0, kFirstDiagnosisOffset, buf, kFirstDiagnosisSize);
    if (r != 0) return Report(message, u8"写首诊信息失败！", kWriteFirstFunction, r, r);
    return 0;
  });
}

int ReadCardMzInfo(int handle, CardMzInfo* record, std::string* message) {
  return RunExport(kReadMzFunction, message, [&]() -> int {
    if (!record) throw CardException(Utf8ToAnsi(u8"参数错误！"), -1);
    const int merged = MergeYear2018(Terminal(), CurrentFundType(), message);
    if (merged != 0) return merged;
    CardTerminal& t = UserCardTerminal(handle);
    // The year wanted comes in through record, so it is saved before *record is overwritten.
    const int year = record->year;
    if (year >= kFirstNewYear) {
      unsigned char buf[kNewSize + 2] = {};
      const int r = t.ReadBinary(true, 0x13, 0, kNewOffset, buf, kNewSize);
      if (r != 0) return ReadFailure(message, kMzReadTexts, kReadMzFunction, r);
      const auto slots = UnpackMzInfoNew(buf);
      // With 2021 in the odd place, asking for 2021 returns the place, 2023 returns a zero year,
      // and 2019 is refused because a later year has taken its place. An empty place has year 0,
      // so a year from 2018 on reads as zero there.
      const CardMzInfo& slot = year % 2 != 0 ? slots.first : slots.second;
      if (slot.year == year) {
        *record = slot;
        return 0;
      }
      if (year > slot.year) {
        *record = ZeroYear(year);
        return 0;
      }
      return Refuse(message, u8"不能提供所需年度的待遇信息！", kReadMzFunction,
                    kErrNoTreatmentYear);
    }
    unsigned char buf[kOldSize + 2] = {};
    const int r = t.ReadBinary(true, 0x0F, 0, 0, buf, kOldSize);
    if (r != 0) return ReadFailure(message, kMzReadTexts, kReadMzFunction, r);
    const auto years = UnpackMzInfoOld(buf);
    for (const CardMzInfo* y : {&years.first, &years.second}) {
      if (y->year == year) {
        *record = *y;
        return 0;
      }
    }
    // A card with 2015 and 2016 refuses 2014 but answers 2017 with zeros; only a year older than
    // both is turned down.
    const int older = years.first.year < years.second.year ? years.first.year : years.second.year;
    if (year < older)
      return Refuse(message, u8"不能提供所需年度的待遇信息！", kReadMzFunction,
                    kErrNoTreatmentYear);
    *record = ZeroYear(year);
    return 0;
  });
}

int ReadCardAllMzInfo(int handle, std::vector<CardMzInfo>* records, std::string* message) {
  return RunExport(kReadMzFunction, message, [&]() -> int {
    if (!records) throw CardException(Utf8ToAnsi(u8"参数错误！"), -1);
    CardTerminal& t = UserCardTerminal(handle);
    unsigned char buf[kNewSize + 2] = {};
    int r = t.ReadBinary(true, 0x13, 0, kNewOffset, buf, kNewSize);
    if (r != 0) return ReadFailure(message, kMzReadTexts, kReadMzFunction, r);
    const auto slots = UnpackMzInfoNew(buf);
    const CardMzInfo& odd = slots.first;
    const CardMzInfo& even = slots.second;
    if (odd.year != 0 && even.year != 0) {
      records->push_back(odd);
      records->push_back(even);
      return 0;
    }
    unsigned char old[kOldSize + 2] = {};
    r = t.ReadBinary(true, 0x0F, 0, 0, old, kOldSize);
    if (r != 0) return ReadFailure(message, kMzReadTexts, kReadMzFunction, r);
    auto years = UnpackMzInfoOld(old);
    // 2000 in the first place or 2001 in the second marks a cleared record that stands in the
    // wrong place for its parity. It is replaced by the template year of the other parity; if only
    // one is marked, the record beside it is left alone.
    const bool first2000 = years.first.year == 2000;
    const bool second2001 = years.second.year == 2001;
    // A cleared old file is put in the order odd year, even year.
    if (first2000 && second2001) {
      const auto repaired = RepairedOldFile();
      t.UpdateBinary(true, 0x0F, 0, 0, repaired.data(), kOldSize);
    } else if (first2000) {
      const auto repaired = RepairedOldFile();
      t.UpdateBinary(true, 0x0F, 0, 0, repaired.data(), kMzYearOldSize);
    } else if (second2001) {
      const auto repaired = RepairedOldFile();
      t.UpdateBinary(true, 0x0F, 0, kMzYearOldSize, repaired.data() + kMzYearOldSize,
                     kMzYearOldSize);
    }
    if (first2000 || second2001) {
      t.ReadBinary(true, 0x0F, 0, 0, old, kOldSize);
      years = UnpackMzInfoOld(old);
    }
    // The missing parity is filled from the old file: with 2018 in the even place and no odd year,
    // the old first place supplies, for example, 2017.
    if (even.year != 0 && odd.year == 0) {
      records->push_back(even);
      records->push_back(years.first);
    } else if (odd.year != 0 && even.year == 0) {
      records->push_back(odd);
      records->push_back(years.second);
    } else {
      records->push_back(years.first);
      records->push_back(years.second);
    }
    return 0;
  });
}

// second selects the application and, for years before 2018, authenticates with the mode key.
// Without it the caller must have seen to both, and an old file still in its cleared state is
// first put into the order odd, even.
int WriteCardMzInfo(int handle, const CardMzInfo& record, bool second, std::string* message) {
  return RunExport(kWriteMzFunction, message, [&]() -> int {
    CardTerminal& t = Terminal();
    const char* writeFailed = u8"写门诊待遇信息失败！";
    if (second) {
      const unsigned char df0a[2] = {0xDF, 0x0A};
      unsigned char fci[256];
      int n = sizeof fci;
      const int r = t.SelectFile(1, df0a, 2, fci, &n);
      if (r != 0) {
        ReportFailure(message, u8"选择医保应用错误！", kSelectFunction, r);
        return -1;
      }
    }
    const int year = record.year;
    if (year >= kFirstNewYear) {
      const int auth = AuthenticateNew(t);
      if (auth != 0)
        return Report(message, u8"无权限操作数据！", kAuthenticationFunction, auth, -1);
      UserCardTerminal(handle);
      unsigned char buf[kNewSize + 2] = {};
      int r = t.ReadBinary(true, 0x13, 0, kNewOffset, buf, kNewSize);
      if (r != 0) return ReportFailure(message, writeFailed, kWriteMzFunction, r);
      auto slots = UnpackMzInfoNew(buf);
      // target refers into slots, so assigning to it changes the pair packed below. With 2021 in
      // the odd place, 2019 is refused, while 2021 and 2023 overwrite it.
      CardMzInfo& target = year % 2 != 0 ? slots.first : slots.second;
      if (year < target.year)
        return Refuse(message, u8"指定的待遇不允许写入(写入待遇小于卡内待遇中的小者）！",
                      kWriteMzFunction, kErrTreatmentNotAllowed);
      target = record;
      const auto bytes = PackMzInfoNew(slots.first, slots.second);
      r = t.UpdateBinary(true, 0x13, 0, kNewOffset, bytes.data(), kNewSize);
      if (r != 0) return Report(message, writeFailed, kWriteMzFunction, r, r);
      return 0;
    }
    if (second) {
      const int auth = AuthenticateMode(t);
      if (auth != 0)
        return Report(message, u8"无权限操作数据！", kAuthenticationFunction, auth, -1);
    }
    UserCardTerminal(handle);
    unsigned char buf[kOldSize + 2] = {};
    int r = t.ReadBinary(true, 0x0F, 0, 0, buf, kOldSize);
    if (r != 0) return ReportFailure(message, writeFailed, kWriteMzFunction, r);
    auto years = UnpackMzInfoOld(buf);
    // Without the exchange, writing 2017 to a cleared file would fill the first place and leave
    // 2001, an odd year, in the second.
    if (!second && years.first.year == 2000 && years.second.year == 2001) {
      const auto repaired = RepairedOldFile();
      t.UpdateBinary(true, 0x0F, 0, 0, repaired.data(), kOldSize);
      t.ReadBinary(true, 0x0F, 0, 0, buf, kOldSize);
      years = UnpackMzInfoOld(buf);
    }
    // A year already on the card is overwritten where it stands. Otherwise parity picks the place,
    // and the new year must be greater than the one there: with 2015 and 2016, 2014 is refused and
    // 2017 replaces 2015.
    if (years.first.year == year) {
      years.first = record;
    } else if (years.second.year == year) {
      years.second = record;
    } else if (year % 2 == 0) {
      if (year <= years.second.year)
        return Refuse(message, u8"指定的待遇不允许写入(待遇年度小于卡内待遇中的小者）！",
                      kWriteMzFunction, kErrTreatmentNotAllowed);
      years.second = record;
    } else {
      if (year <= years.first.year)
        return Refuse(message, u8"指定的待遇不允许写入(写入待遇小于卡内待遇中的小者）！",
                      kWriteMzFunction, kErrTreatmentNotAllowed);
      years.first = record;
    }
    const auto bytes = PackMzInfoOld(years.first, years.second);
    r = t.UpdateBinary(true, 0x0F, 0, 0, bytes.data(), kOldSize);
    if (r != 0) return Report(message, writeFailed, kWriteMzFunction, r, r);
    return 0;
  });
}

int ClearCardMzInfo(std::string* message) {
  return RunExport(kWriteMzFunction, message, [&]() -> int {
    CardTerminal& t = Terminal();
    const auto cleared = ClearedOldFile();
    t.UpdateBinary(true, 0x0F, 0, 0, cleared.data(), kOldSize);
    const int auth = AuthenticateNew(t);
    if (auth != 0) return Report(message, u8"无权限操作数据！", kAuthenticationFunction, auth, -1);
    // Zeros give both places year 0, which the reads treat as empty.
    const unsigned char zeros[kNewSize] = {};
    return t.UpdateBinary(true, 0x13, 0, kNewOffset, zeros, kNewSize);
  });
}

int ClearCardTreatmentInfo(std::string* message) {
  return RunExport(kWriteMzFunction, message, [&]() -> int {
    CardTerminal& t = Terminal();
    // The old file is cleared with the right already held, the new one after AuthenticateNew and
    // the records of file 0D after AuthenticateMode, so the steps cannot be regrouped freely. A
    // failure returns at once, and what was cleared before it stays cleared.
    const auto cleared = ClearedOldFile();
    int r = t.UpdateBinary(true, 0x0F, 0, 0, cleared.data(), kOldSize);
    if (r != 0) return Report(message, u8"清空门诊待遇（累计）信息错误！", kWriteMzFunction, r, r);
    if (AuthenticateNew(t) != 0)
      return Report(message, u8"无权限操作数据！", kWriteMzFunction, -1, -1);
    const unsigned char zeros[kNewSize] = {};
    r = t.UpdateBinary(true, 0x13, 0, kNewOffset, zeros, kNewSize);
    if (r != 0)
      return Report(message, u8"清空新门诊待遇（累计）信息错误！", kWriteMzFunction, r, r);
    if (AuthenticateMode(t) != 0)
      return Report(message, u8"无权限操作数据！", kWriteMzFunction, -1, -1);

    struct Cycle {
      unsigned char tag;
      int length;
      const char* failure;
      int function;
    };
    static const Cycle kRecords[] = {
        {0xA0, 0x7E, u8"清空住院年度待遇累计信息错误！", kWriteMzFunction},
        {0xA1, 0x12, u8"清空住院/家庭病床周期信息错误！", kCycleFunction},
        {0xA2, 0x10, u8"清空精神病住院周期信息错误！", kCycleFunction},
        {0xA3, 0x14, u8"清空特殊病周期信息错误！", kCycleFunction},
    };
    for (const Cycle& c : kRecords) {
      // Tag and length lead the data, so A0 with 0x7E = 126 bytes makes 128 in all.
      std::vector<unsigned char> data(static_cast<size_t>(c.length) + 2, 0);
      data[0] = c.tag;
      data[1] = static_cast<unsigned char>(c.length);
      if (c.tag == 0xA0) {  // years 2000 and 2001, all else zero
        // The 126 bytes are two years of 63. Bytes 2 and 3 read 20 00, and bytes 65 and 66 read 20
        // 01.
        data[2] = 0x20;
        data[2 + 63] = 0x20;
        data[2 + 64] = 0x01;
      }
      r = t.UpdateRecord(true, 0, c.tag, 0x0D, data.data(), static_cast<int>(data.size()));
      if (r != 0) return Report(message, c.failure, c.function, r, r);
    }
    return 0;
  });
}

}  // namespace chip
