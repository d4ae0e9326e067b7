/*
 * Reads and writes the card's public-information file (SFI 0x0C), as a whole block or at fixed
 * offsets, and also sets the nation record and a flag in a separate application. Apart from
 * GetYinzi3, which has its own catch, the operations run as bodies handed to RunExport with a
 * function number for the message. They check arguments first, then use the terminal and turn a
 * nonzero status into a text. The terminal's cardFactor links separate calls: UpdateNation fills
 * it from the ATR, UpdateMzAppFlag authenticates with it and GetYinzi3 hands it out.
 */
#include "card/public_info.h"

#include <cstring>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/library_state.h"
#include "card/pin_sign.h"
#include "card/public_info_codec.h"
#include "card/readers/card_reader_base.h"
#include "card/record_exports.h"
#include "card/reinsert_check.h"
#include "support/status_words.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {
constexpr unsigned char kPublicSfi = 0x0C;
constexpr int kReadInfoFunction = 29;
constexpr int kWriteInfoFunction = 30;
constexpr int kReadTypesFunction = 43;
constexpr int kUpdateTypeFunction = 21;
constexpr int kClearTypeFunction = 8;
// Shared by UpdateDanBirthday, UpdateOfficialInfo and both authentications of UpdateMzAppFlag, so
// this number alone does not tell which operation failed.
constexpr int kPersonFunction = 5;
constexpr int kNationFunction = 4;
constexpr int kNationWriteFunction = 6;
constexpr int kAppFlagFunction = 42;
constexpr int kAppFlagWriteFunction = 8;
// The first byte after the 50-byte block that PackSocialSecurityInfo covers, so neither write
// touches the other's bytes.
constexpr unsigned char kBirthDateOffset = 50;
constexpr unsigned char kOfficialOffset = 158;
constexpr int kAppFlagSize = 22;
const unsigned char kDf0A[2] = {0xDF, 0x0A};

CardException BadArgument() { return CardException(Utf8ToAnsi(u8"参数错误！"), -1); }

int ReadPublic(CardTerminal& t, unsigned char offset, int length, unsigned char* out) {
  return t.ReadBinary(true, kPublicSfi, 0, offset, out, length);
}
}  // namespace

// The caller's structure is assigned only after a successful read; a card failure leaves it as it
// was.
int ReadSocialSecurityInfo(int handle, SocialSecurityInfo* info, std::string* message) {
  return RunExport(kReadInfoFunction, message, [&]() -> int {
    if (!info) throw BadArgument();
    CardTerminal& t = UserCardTerminal(handle);
    unsigned char buf[kPublicInfoSize + 2] = {};
    const int r = ReadPublic(t, 0, kPublicInfoSize, buf);
    if (r != 0) return ReportFailure(message, u8"读公共信息错误！", kReadInfoFunction, r);
    *info = UnpackSocialSecurityInfo(buf);
    return 0;
  });
}

// Replaces all 50 bytes, the person types at 30-41 included, so a field the caller left at its
// default overwrites what the card held.
int WriteSocialSecurityInfo(const SocialSecurityInfo* info, std::string* message) {
  return RunExport(kWriteInfoFunction, message, [&]() -> int {
    if (!info) throw BadArgument();
    CardTerminal& t = Terminal();
    const auto bytes = PackSocialSecurityInfo(*info);
    const int r = t.UpdateBinary(true, kPublicSfi, 0, 0, bytes.data(), kPublicInfoSize);
    if (r == 0) return 0;
    // Missing access rights arrive either as the status word or as the -2 some adapters return in
    // its place, so both must be tested.
    if (r == sw::kSecurityStatusNotSatisfied || r == kReaderSecurityStatus)
      return Report(message, u8"写社保信息无权限！", kWriteInfoFunction, r, r);
    if (r == sw::kFileNotFound)
      return Report(message, u8"写社保信息前请先调用Tvk_ReadCardPersonInfo！", kWriteInfoFunction,
                    r, r);
    return ReportFailure(message, u8"写社保信息错误", kWriteInfoFunction, r);
  });
}

// All four pointers are required, and none is written through until the card has answered with
// success.
int ReadPersonTypeAndDate(unsigned* type1, double* date1, unsigned* type2, double* date2,
                          std::string* message) {
  return RunExport(kReadTypesFunction, message, [&]() -> int {
    if (!type1 || !date1 || !type2 || !date2) throw BadArgument();
    CardTerminal& t = Terminal();
    unsigned char buf[kPublicInfoSize + 2] = {};
    const int r = ReadPublic(t, 0, kPublicInfoSize, buf);
    if (r != 0) return ReportFailure(message, u8"读公共信息错误！", kReadTypesFunction, r);
    const PersonTypes types = UnpackPersonTypes(buf + kPersonTypesOffset);
    *type1 = static_cast<unsigned>(types.type1);
    *date1 = types.date1;
    *type2 = static_cast<unsigned>(types.type2);
    *date2 = types.date2;
    return 0;
  });
}

// Shifts the card's two type-and-date pairs by one: with types 11 and 21 on the card and 31 given,
// it ends up holding 21 and 31, and 11 is gone. The read must come first, because it supplies both
// the date check and the pair that is kept.
int UpdatePersonType(int handle, int personType, double date, std::string* message) {
  return RunExport(kUpdateTypeFunction, message, [&]() -> int {
    CardTerminal& t = UserCardTerminal(handle);
    unsigned char buf[kPersonTypesSize + 2] = {};
    const int r = ReadPublic(t, kPersonTypesOffset, kPersonTypesSize, buf);
    if (r != 0) return ReportFailure(message, u8"读人员类型信息错误！", kUpdateTypeFunction, r);
    const PersonTypes card = UnpackPersonTypes(buf);
    // An equal date passes, so the type can be changed again on the same day. The message carries
    // kErrPersonTypeDate while the result is -1.
    if (date < card.date2)
      return Report(message, u8"卡内人员类型修改日期大于要修改的人员类型日期，不允许修改！",
                    kUpdateTypeFunction, kErrPersonTypeDate, -1);
    // The card's current type moves to the first place as it stands on the card.
    unsigned char bytes[kPersonTypesSize];
    // Bytes 6-11 are the second pair, a 2-byte type and a 4-byte date. Copying them raw avoids a
    // decode and re-encode that might alter them.
    memcpy(bytes, buf + 6, 6);
    IntToBcd(personType, bytes + 6, 2);
    DateToBcd(date, bytes + 8);
    return UpdateWithRetry(kPersonTypesOffset, bytes, kPersonTypesSize,
                           {kUpdateTypeFunction, u8"更新人员类型失败！",
                            sw::kSecurityStatusNotSatisfied, false},
                           message);
  });
}

// Zeroes both pairs, bytes 30-41. The card's status is returned directly, with no text of its own
// added on failure.
int ClearCardPersonType(std::string* message) {
  return RunExport(kClearTypeFunction, message, [&]() -> int {
    const unsigned char zeros[kPersonTypesSize] = {};
    return Terminal().UpdateBinary(true, kPublicSfi, 0, kPersonTypesOffset, zeros,
                                   kPersonTypesSize);
  });
}

int UpdateDanBirthday(double date, std::string* message) {
  return RunExport(kPersonFunction, message, [&]() -> int {
    unsigned char bytes[4];
    DateToBcd(date, bytes);
    const int r = Terminal().UpdateBinary(true, kPublicSfi, 0, kBirthDateOffset, bytes, 4);
    if (r != 0) return Report(message, u8"更改档案出生日期错误！", kPersonFunction, r, r);
    return 0;
  });
}

int UpdateOfficialInfo(int flag, const std::string& ratioCode, std::string* message) {
  return RunExport(kPersonFunction, message, [&]() -> int {
    // Guards the copy below: one byte goes to the flag, leaving three for the code.
    if (ratioCode.size() > 3)
      return Report(message, u8"公务员优惠比例代码长度错误！", kPersonFunction, -1, -1);
    unsigned char bytes[4] = {};
    IntToBcd(flag, bytes, 1);
    // A shorter code keeps the zeros behind it: flag 1 with "12" gives 01 31 32 00.
    memcpy(bytes + 1, ratioCode.data(), ratioCode.size());
    const int r = Terminal().UpdateBinary(true, kPublicSfi, 0, kOfficialOffset, bytes, 4);
    if (r != 0) return Report(message, u8"更改公务员信息错误！", kPersonFunction, r, r);
    return 0;
  });
}

// Runs a whole card session for one byte: reset, legality check, PIN, external authentication,
// then the record write. Each step must succeed before the next, and the first failure ends the
// call.
int UpdateNation(int nation, std::string* message) {
  return RunExport(kNationFunction, message, [&]() -> int {
    // Two fixed bytes, then the nation as two BCD digits: 11 gives 0B 01 11.
    unsigned char record[3] = {0x0B, 0x01, 0};
    IntToBcd(nation, record + 2, 1);  // refused before the card is touched
    CardTerminal& t = Terminal();
    UserCardAtr atr;
    int r = ResetUserCard(t, atr);
    if (r != 0) return ReportFailure(message, u8"社保卡无应答！", kNationFunction, r);
    t.DetectCardVersion();
    // Stored on the terminal, not in a local, so later calls such as UpdateMzAppFlag can
    // authenticate with the factor of this card.
    memcpy(t.cardFactor, atr.LastEight(), 8);
    r = t.CheckCardLegality(t.cardFactor);
    t.currentSlot = kUserCardSlot;
    if (r != 0) return Report(message, u8"非法岚川社保卡！", kNationFunction, r, r);
    // VerifyPin has the message pointer and reports for itself, so its result is passed on without
    // another text.
    r = VerifyPin(message);
    if (r != 0) return r;
    t.currentSlot = kUserCardSlot;
    t.DetectCardVersion();
    r = t.AuthenticateUserCard(0x12, 0x04, atr.IssuingFactor());
    if (r != 0) return Report(message, u8"MF外部认证错误！", kNationFunction, r, r);
    r = t.UpdateRecord(true, 0, 0x0B, 6, record, 3);
    if (r != 0) return Report(message, u8"写民族错误!", kNationWriteFunction, r, r);
    return 0;
  });
}

// Takes either exactly 22 bytes or an empty string, which writes 22 zero bytes. It does no reset
// of its own, so cardFactor must already belong to the card in the reader.
int UpdateMzAppFlag(const std::string& flagAndSerial, std::string* message) {
  return RunExport(kAppFlagFunction, message, [&]() -> int {
    if (!flagAndSerial.empty() && flagAndSerial.size() != kAppFlagSize)
      return Report(message, u8"交易流水号长度错误！", kAppFlagFunction, -1, -1);
    CardTerminal& t = Terminal();
    t.currentSlot = kUserCardSlot;
    unsigned char response[256];
    int n = sizeof response;
    int r = t.SelectFile(1, kDf0A, 2, response, &n);
    if (r != 0) {
      // The value of ReportFailure is dropped here: the caller gets -1 and the card's code goes to
      // the message.
      ReportFailure(message, u8"选择医保应用错误！", kAppFlagFunction, r);
      return -1;
    }
    r = t.AuthenticateUserCard(0x80, 0x84, t.cardFactor);
    if (r != 0) return Report(message, u8"无权限操作数据！", kPersonFunction, r, -1);
    unsigned char bytes[kAppFlagSize] = {};
    memcpy(bytes, flagAndSerial.data(), flagAndSerial.size());
    r = t.UpdateBinary(true, 0x13, 0, 0, bytes, kAppFlagSize);
    if (r != 0) return Report(message, u8"应用状态标志失败！", kAppFlagWriteFunction, r, r);
    // Authenticates again with the terminal's mode keys after the write. If this fails the result
    // is -1 although the flag is already on the card.
    r = t.AuthenticateUserCard(t.modeKeyVersion, t.modeKeyId, t.cardFactor);
    if (r != 0) return Report(message, u8"无权限操作数据！", kPersonFunction, r, -1);
    return 0;
  });
}

// Returns 0 only for a full eight bytes. The copy stops at the first zero byte, so a factor with a
// zero among its eight yields a shorter text and -1.
int GetYinzi3(std::string* factor) {
  try {
    if (!factor) return -1;
    const unsigned char* f = Terminal().cardFactor;
    *factor = std::string(reinterpret_cast<const char*>(f),
                          strnlen(reinterpret_cast<const char*>(f), 8));
    return factor->size() == 8 ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

}  // namespace chip
