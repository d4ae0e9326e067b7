/*
 * Reads and writes the referral and in-hospital blocks of one binary file and writes the status
 * record of the user card, each as a body run through RunExport. The two block writers set the
 * shared terminal to the caller's handle and the user card, check the hospital code, pack, write,
 * and turn a refusal into a message. ReadZZ works with the handle and slot the terminal already
 * holds. WriteCardStatus goes further when its write fails: it asks for the card again,
 * authenticates it and compares its manual number before a second write.
 */
#include "card/referral_status.h"

#include <algorithm>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/library_state.h"
#include "card/record_exports.h"
#include "card/referral_codec.h"
#include "card/reinsert_check.h"
#include "support/status_words.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {
constexpr int kReadZZFunction = 11;
constexpr int kWriteZZFunction = 12;
constexpr int kZZCheckFunction = 10;
constexpr int kInHospFunction = 14;
constexpr int kStatusFunction = 19;
constexpr int kCreateFileFunction = 25;
constexpr unsigned char kReferralSfi = 0x0E;
constexpr unsigned char kStatusSfi = 0x0D;
constexpr unsigned char kStatusRecord = 0xA4;
const unsigned char kDf0A[2] = {0xDF, 0x0A};

// The texts of a refused write: no right, no medical application, other.
struct WriteTexts {
  const char* noRight;
  const char* readFirst;
  const char* other;
};

// Gives the code back unchanged and only chooses the text. Two codes stand for a missing right,
// the card's status word and the reader's own; a file not found is answered with the advice to
// read the person first.
int WriteRefused(std::string* message, const WriteTexts& texts, int function, int code) {
  if (code == sw::kSecurityStatusNotSatisfied || code == kReaderSecurityStatus)
    return Report(message, texts.noRight, function, code, code);
  if (code == sw::kFileNotFound) return Report(message, texts.readFirst, function, code, code);
  return ReportFailure(message, texts.other, function, code);
}

int SelectDf0A(CardTerminal& t) {
  unsigned char response[256];
  int n = sizeof response;
  return t.SelectFile(1, kDf0A, 2, response, &n);
}

// The record is its number, a length of 1 and one BCD byte: status 12 goes out as A4 01 12, so the
// range is 0 to 99.
int WriteStatusRecord(CardTerminal& t, int status) {
  unsigned char data[3] = {kStatusRecord, 0x01, 0};
  IntToBcd(status, data + 2, 1);
  return t.UpdateRecord(true, 0, kStatusRecord, kStatusSfi, data, 3);
}
}  // namespace

int ReadZZ(std::string* hospitalCode, double* date, std::string* message) {
  return RunExport(kReadZZFunction, message, [&]() -> int {
    CardTerminal& t = Terminal();
    unsigned char buf[kReferralFileSize + 2] = {};
    const int r = t.ReadBinary(true, kReferralSfi, 0, 0, buf, kReferralFileSize);
    if (r != 0) return ReportFailure(message, u8"读在院转诊信息错误！", kReadZZFunction, r);
    UnpackReferral(buf, hospitalCode, date);
    return 0;
  });
}

int WriteZZ(int handle, const std::string& hospitalCode, double date, std::string* message) {
  return RunExport(kWriteZZFunction, message, [&]() -> int {
    CardTerminal& t = UserCardTerminal(handle);
    // PackReferral would cut or pad a code of another length without complaint, so the length is
    // refused here, before the card is touched.
    if (hospitalCode.size() != 8)
      return Report(message, u8"转入医院编码长度错误！", kZZCheckFunction,
                    kErrReferralHospitalLength, -1);
    const auto block = PackReferral(hospitalCode, date);
    const int r = t.UpdateBinary(true, kReferralSfi, 0, 0, block.data(), kReferralBlockSize);
    if (r == 0) return 0;
    static const WriteTexts texts = {u8"写转诊信息无权限！",
                                     u8"写转诊信息前请先调用Tvk_ReadCardPersonInfo！",
                                     u8"写转诊信息错误"};
    return WriteRefused(message, texts, kWriteZZFunction, r);
  });
}

int WriteInHospInfo(int handle, const CardInHospRecord& record, std::string* message) {
  return RunExport(kInHospFunction, message, [&]() -> int {
    CardTerminal& t = UserCardTerminal(handle);
    if (record.hospitalCode.size() != 8)
      return Report(message, u8"医院编码长度错误！", kInHospFunction, kErrHospitalLength, -1);
    const auto block = PackInHospBlock(record);
    // Starts at byte 12, so the referral block in bytes 0-11 stays as it is.
    const int r =
        t.UpdateBinary(true, kReferralSfi, 0, kInHospBlockOffset, block.data(), kInHospBlockSize);
    if (r == 0) return 0;
    static const WriteTexts texts = {u8"写在院信息无权限！",
                                     u8"写在院信息前请先调用Tvk_ReadCardPersonInfo！",
                                     u8"写在院信息错误"};
    return WriteRefused(message, texts, kInHospFunction, r);
  });
}

int WriteCardStatus(int handle, const std::string* manualNo, int status, std::string* message) {
  return RunExport(kStatusFunction, message, [&]() -> int {
    if (!manualNo) throw CardException(Utf8ToAnsi(u8"参数错误！"), -1);
    CardTerminal& t = UserCardTerminal(handle);
    if (WriteStatusRecord(t, status) == 0) return 0;
    // Without a 12-character number the card could not be compared later, so no prompt is shown.
    if (manualNo->size() != 12) return RefuseOtherCard(t, kStatusFunction, message);
    if (!ShowReinsertPrompt(u8"请插入刚才的社保卡!")) return PromptNotShown(message, kStatusFunction);

    UserCardAtr atr;
    // 13 bytes are enough here: the last 8 are then bytes 5-12 of the answer.
    int r = ResetUserCard(t, atr, kTradeAtrLength);
    if (r != 0) return ReportFailure(message, u8"社保卡无应答！", kStatusFunction, r);
    t.DetectCardVersion();
    // A copy: the terminal's factor stays the person read's.
    unsigned char factor[8];
    std::copy(atr.LastEight(), atr.LastEight() + 8, factor);
    r = t.CheckCardLegality(factor);
    // The legality check ends with the PSAM slot selected; the file select below must reach the
    // user card.
    t.currentSlot = kUserCardSlot;
    if (r != 0) return Report(message, u8"非法岚川社保卡！", kStatusFunction, r, r);
    r = SelectDf0A(t);
    if (r != 0) return Report(message, u8"df0a文件结构错误!", kStatusFunction, r, r);
    r = t.AuthenticateUserCard(t.modeKeyVersion, t.modeKeyId, factor);
    if (r != 0) return Report(message, u8"无权限操作数据！", kStatusFunction, r, -1);
    // The steps above accept another person's card too, so this comparison must come before the
    // write.
    r = CheckSameCard(t, *manualNo, kStatusFunction, message, false);
    if (r != 0) return r;
    return WriteStatusRecord(t, status);
  });
}

int CreateFile(int handle) {
  return RunExport(kCreateFileFunction, nullptr, [&]() -> int {
    CardTerminal& t = UserCardTerminal(handle);
    UserCardAtr atr;
    int r = ResetUserCard(t, atr);
    if (r != 0) return r;
    r = SelectDf0A(t);
    // 0x610A is also a success: the card has 10 response bytes waiting.
    if (r != 0 && r != 0x610A) return r;
    return t.AuthenticateUserCard(0x05, 0x85, atr.IssuingFactor());
  });
}

}  // namespace chip
