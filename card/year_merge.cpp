// The 2018 merge. The new file is written and checked before the old record
// is cleared, so an interruption never loses a year; a failed clearing puts
// the new file's bytes back so that the next read does not merge twice, and a
// card pulled between the two writes is finished (not merged again) by the
// next merge of this process, which remembers what it wrote.
#include <cstring>
#include <vector>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/record_codecs.h"
#include "card/record_exports.h"
#include "card/treatment.h"

namespace chip {
namespace {
constexpr int kOldSize = 2 * kMzYearOldSize;
constexpr int kNewSize = 2 * kMzYearNewSize;
constexpr int kReadFunction = 7;
constexpr int kAuthenticationFunction = 5;

bool Is2018(const unsigned char* year) { return year[0] == 0x20 && year[1] == 0x18; }
bool IsEmptyYear(const unsigned char* year) { return year[0] == 0x00 && year[1] == 0x00; }

void PutYear2000(unsigned char* record) {
  memset(record, 0, kMzYearOldSize);
  record[0] = 0x20;
  record[1] = 0x00;
}

// A merge whose new file was written but whose old record could not be
// cleared nor the new file put back (the card was gone).
struct Unfinished {
  bool pending = false;
  unsigned char factor[8] = {};
  unsigned char newFile[kNewSize] = {};
  unsigned char oldFile[kOldSize] = {};
};
Unfinished unfinished;

int WriteNew(CardTerminal& t, const unsigned char* bytes, std::string* message) {
  const int auth = t.AuthenticateUserCard(0x80, 0x84, t.cardFactor);
  if (auth != 0) return Report(message, u8"无权限操作数据！", kAuthenticationFunction, auth, -1);
  const int r = t.UpdateBinary(true, 0x13, 0, 22, bytes, kNewSize);
  if (r != 0) return ReportFailure(message, u8"写门诊待遇信息失败！", kReadFunction, r);
  return 0;
}

int WriteOld(CardTerminal& t, const unsigned char* bytes, std::string* message) {
  const int auth = t.AuthenticateUserCard(t.modeKeyVersion, t.modeKeyId, t.cardFactor);
  if (auth != 0) return Report(message, u8"无权限操作数据！", kAuthenticationFunction, auth, -1);
  const int r = t.UpdateBinary(true, 0x0F, 0, 0, bytes, kOldSize);
  if (r != 0) return ReportFailure(message, u8"写门诊待遇信息失败！", kReadFunction, r);
  return 0;
}

// Runs `f`, which may throw on a card that has gone; false then.
template <typename F>
int Guarded(F f, std::string* message) {
  try {
    return f();
  } catch (const CardException& e) {
    if (message) {
      *message = e.what();
      AppendErrorSuffix(message, kReadFunction, e.code());
    }
    return e.code() != 0 ? e.code() : -1;
  }
}
}  // namespace

int MergeYear2018(CardTerminal& t, int fundType, std::string* message) {
  // Room for the two bytes more that the adapter is told of.
  unsigned char oldFile[kOldSize + 2] = {};
  unsigned char newFile[kNewSize + 2] = {};
  // Only what was read whole is merged: a zeroed buffer would write a year
  // of the holder's accumulation away. A card without the files has no 2018
  // record to move; the export's own read reports what went wrong.
  int got = 0;
  if (t.ReadBinary(true, 0x0F, 0, 0, oldFile, kOldSize, &got) != 0 || got != kOldSize) return 0;
  if (t.ReadBinary(true, 0x13, 0, 22, newFile, kNewSize, &got) != 0 || got != kNewSize) return 0;

  // The new file holds what this process wrote and the old record is still
  // there: only the clearing is left to do.
  if (unfinished.pending && memcmp(unfinished.factor, t.cardFactor, 8) == 0 &&
      memcmp(unfinished.newFile, newFile, kNewSize) == 0 &&
      memcmp(unfinished.oldFile, oldFile, kOldSize) == 0) {
    for (int i = 0; i < 2; ++i)
      if (Is2018(oldFile + i * kMzYearOldSize)) PutYear2000(oldFile + i * kMzYearOldSize);
    const int r = Guarded([&] { return WriteOld(t, oldFile, message); }, message);
    if (r == 0) unfinished.pending = false;
    return r;
  }
  unfinished.pending = false;

  for (int i = 0; i < 2; ++i) {
    unsigned char* old = oldFile + i * kMzYearOldSize;
    if (!Is2018(old)) continue;
    unsigned char merged[kNewSize];
    memcpy(merged, newFile, kNewSize);
    unsigned char* e = merged + kMzYearNewSize;
    bool move = false;
    if (Is2018(e)) {
      static const unsigned char kZeroAmount[6] = {};
      if (memcmp(e + 4, kZeroAmount, 6) == 0) {
        memcpy(e + 2, old + 2, kMzYearOldSize - 2);
        move = true;
      } else {
        const double x = BcdToAmount(old + 4, 6);
        const double y = BcdToAmount(e + 4, 6);
        const double z = BcdToAmount(e + 23, 6);
        const bool general = (fundType == 3 || fundType == 33) && x + y <= 1300;
        const bool special = (fundType == 91 || fundType == 92 || fundType == 93) &&
                             x + y - z <= 550;
        if (general || special) {
          AmountToBcd(x + y, e + 4, 6);
          move = true;
        }
      }
    }
    if (!move && IsEmptyYear(e)) {
      memcpy(e + 2, old + 2, kMzYearOldSize - 2);
      e[0] = 0x20;
      e[1] = 0x18;
      move = true;
    }
    if (!move) continue;

    // The year's amounts are in the new file before they leave the old one.
    int r = Guarded([&] { return WriteNew(t, merged, message); }, message);
    if (r != 0) return r;
    unsigned char cleared[kOldSize];
    memcpy(cleared, oldFile, kOldSize);
    PutYear2000(cleared + i * kMzYearOldSize);
    r = Guarded([&] { return WriteOld(t, cleared, message); }, message);
    if (r != 0) {
      std::string ignored;
      const int back = Guarded([&] { return WriteNew(t, newFile, &ignored); }, &ignored);
      if (back != 0) {
        unfinished.pending = true;
        memcpy(unfinished.factor, t.cardFactor, 8);
        memcpy(unfinished.newFile, merged, kNewSize);
        memcpy(unfinished.oldFile, oldFile, kOldSize);
      } else {
        // The old file's writes rely on the mode-key authentication again.
        Guarded([&] { return t.AuthenticateUserCard(t.modeKeyVersion, t.modeKeyId,
                                                    t.cardFactor); }, &ignored);
      }
      return r;
    }
    memcpy(newFile, merged, kNewSize);
    memcpy(oldFile, cleared, kOldSize);
  }
  return 0;
}

}  // namespace chip
