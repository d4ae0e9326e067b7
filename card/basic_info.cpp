// Issuing and maintenance functions: each resets the card itself and
// authenticates with the issuing keys, diversified by bytes 10-17 of its own
// answer to reset.
#include "card/basic_info.h"

#include <cstring>
#include <vector>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/library_state.h"
#include "card/person_write_block.h"
#include "card/pin_sign.h"
#include "card/public_info_codec.h"
#include "card/readers/card_reader_base.h"
#include "card/record_exports.h"
#include "card/reinsert_check.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {
// These numbers go into the error suffix. Number 4 is shared by the card number writer and the
// basic writer, so the text, not the number, tells them apart.
constexpr int kReadFunction = 3;
constexpr int kWriteFunction = 4;
constexpr int kPersonFunction = 6;
// Identifier of the directory that has to be selected before the public information, file 0x0C, is
// read or written.
const unsigned char kDf0A[2] = {0xDF, 0x0A};

// Keys of the issuing writes: (PSAM key version, card key id).
constexpr unsigned char kMfKeyVersion = 0x12, kMfKeyId = 0x04;
// The first pair is used before writing file 0x0C, the second before file 0x0E; both steps come
// after the selection of DF 0A.
constexpr unsigned char kPublicKeyVersion = 0x52, kPublicKeyId = 0x85;
constexpr unsigned char kReferralKeyVersion = 0x54, kReferralKeyId = 0x87;

// A step that ended the call: its result (the message is set).
struct Stop {
  int result;
};

// Ends the whole call on a non-zero result by throwing Stop, so the steps can stand one below the
// other. Use it only under Run: in a plain RunExport body the Stop would reach the catch-all and
// be turned into the unknown-exception text and -1.
void Check(int r, std::string* message, const char* utf8, int function) {
  if (r != 0) throw Stop{ReportFailure(message, utf8, function, r)};
}

// Reset, version, legality and PIN of the basic read and writers; the
// answer to reset is kept for the issuing factor.
void CommonStart(CardTerminal& t, UserCardAtr& atr, std::string* message, int function,
                 int minimumAtr = kIssuingAtrLength) {
  Check(ResetUserCard(t, atr, minimumAtr), message, u8"社保卡无应答！", function);
  t.DetectCardVersion();
  // The factor comes from the answer to reset just received and must be in place before the
  // legality check, which takes it as its argument.
  memcpy(t.cardFactor, atr.LastEight(), 8);
  const int legal = t.CheckCardLegality(t.cardFactor);
  // Set again after the legality check and once more after the PIN, so the commands that follow go
  // to the user card whichever slot those steps left current.
  t.currentSlot = kUserCardSlot;
  if (legal != 0) throw Stop{Report(message, u8"非法岚川社保卡！", function, legal, legal)};
  const int pin = VerifyPin(message);  // its own message, as it wrote it
  if (pin != 0) throw Stop{pin};
  t.currentSlot = kUserCardSlot;
}

// Strips the identifier and length byte that precede the value. On failure value is left as it
// was, unlike a read that zeroes it, so callers must look at the result first.
int Record(CardTerminal& t, unsigned char id, unsigned char sfi, int length, unsigned char* value) {
  unsigned char response[256 + 2] = {};
  const int r = t.ReadRecord(true, 0, id, sfi, response, length);
  if (r == 0) memcpy(value, response + 2, static_cast<size_t>(length));
  return r;
}

// Stops at the first zero byte or at length, whichever comes first, since a value that fills its
// field has no terminator. Trailing spaces are kept.
std::string Text(const unsigned char* bytes, int length) {
  return std::string(reinterpret_cast<const char*>(bytes),
                     strnlen(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
}

// UPDATE RECORD by identifier with its tag, length and the value cut or
// zero-padded to `length`.
int WriteRecord(CardTerminal& t, unsigned char sfi, unsigned char id, const unsigned char* value,
                size_t available, int length) {
  // Starts zeroed, which supplies the padding. An 11-character card number written with length 12
  // gives 14 bytes: 07, 0C, the 11 characters and one zero.
  std::vector<unsigned char> data(static_cast<size_t>(length) + 2, 0);
  data[0] = id;
  data[1] = static_cast<unsigned char>(length);
  memcpy(data.data() + 2, value, available < static_cast<size_t>(length) ? available : length);
  return t.UpdateRecord(true, 0, id, sfi, data.data(), static_cast<int>(data.size()));
}
int WriteRecord(CardTerminal& t, unsigned char sfi, unsigned char id, const std::string& value,
                int length) {
  return WriteRecord(t, sfi, id, reinterpret_cast<const unsigned char*>(value.data()),
                     value.size(), length);
}

// Catches Stop inside the export frame, so a step's result is returned with the message it already
// set and gets no second suffix. cardSuffix matters only for a CardException.
template <typename Body>
int Run(bool cardSuffix, int function, std::string* message, Body body) {
  return RunExportWith(cardSuffix, function, message, [&]() -> int {
    try {
      return body();
    } catch (const Stop& s) {
      return s.result;
    }
  });
}
}  // namespace

// Collects everything in a local BasicInfo and assigns it at the end, so a failed step leaves
// *info unchanged. The records of files 5 and 6 are read before DF 0A is selected, because short
// file identifiers refer to the current directory.
int ReadCardBasicInfo(BasicInfo* info, double referenceDate, std::string* message) {
  return Run(false, kReadFunction, message, [&]() -> int {
    if (!info) return Report(message, u8"参数错误！", kReadFunction, -1, -1);
    CardTerminal& t = Terminal();
    UserCardAtr atr;
    CommonStart(t, atr, message, kReadFunction, kTradeAtrLength);  // no issuing factor
    // Shared by the record reads below. Each one overwrites only its own length, so a value must
    // be taken out before the next read and with the same length.
    unsigned char v[256] = {};
    BasicInfo out;
    Check(Record(t, 0x01, 5, 16, v), message, u8"读卡号错误!", kReadFunction);
    out.identification = BytesToHex(v, 16);
    Check(Record(t, 0x07, 5, 12, v), message, u8"读卡序列号错误!", kReadFunction);
    out.cardNumber = Text(v, 12);
    Check(Record(t, 0x08, 6, 18, v), message, u8"读社会保障号错误！", kReadFunction);
    out.socialSecurityNumber = Text(v, 18);
    Check(Record(t, 0x09, 6, 30, v), message, u8"读姓名错误！", kReadFunction);
    out.name = Text(v, 30);
    Check(Record(t, 0x0A, 6, 1, v), message, u8"读性别错误！", kReadFunction);
    out.sex = SexCodeOf(v[0], 0);
    Check(Record(t, 0x0D, 6, 4, v), message, u8"读出生日期错误！", kReadFunction);
    out.birthDate = BcdToDate(v);
    unsigned char response[256];
    // Goes in as the room in the buffer and comes back as the length received.
    int n = sizeof response;
    Check(t.SelectFile(1, kDf0A, 2, response, &n), message, u8"df0a文件结构错误!", kReadFunction);
    unsigned char block[kPublicInfoSize + 2] = {};
    Check(t.ReadBinary(true, 0x0C, 0, 0, block, kPublicInfoSize), message,
          u8"读公共信息错误！", kReadFunction);
    const SocialSecurityInfo info0C = UnpackSocialSecurityInfo(block);
    out.manualNumber = Text(block, 12);
    // The second person type applies from its date on, that day included. With personType2Date
    // 45000, a reference date of 45000 gives personType2 and 44999 gives personType1.
    out.personType =
        info0C.personType2Date <= referenceDate ? info0C.personType2 : info0C.personType1;
    out.jcFlag = info0C.jcFlag;
    *info = out;
    return 0;
  });
}

int UpdateCardSerial(const std::string& cardNumber, std::string* message) {
  return Run(false, kWriteFunction, message, [&]() -> int {
    CardTerminal& t = Terminal();
    UserCardAtr atr;
    CommonStart(t, atr, message, kWriteFunction);
    // The issuing factor lies in the answer to reset, which is why CommonStart is called with its
    // default, the longer minimum length. The record is written only after this authentication has
    // succeeded.
    Check(t.AuthenticateUserCard(kMfKeyVersion, kMfKeyId, atr.IssuingFactor()), message,
          u8"MF外部认证错误！", kWriteFunction);
    Check(WriteRecord(t, 5, 0x07, cardNumber, 12), message, u8"写卡序列号错误！", kWriteFunction);
    return 0;
  });
}

// Writes four records one after another; if one is refused, those before it keep their new values.
int WriteCardBasicInfo(const std::string& socialSecurityNumber, const std::string& name, int sex,
                       double birthDate, std::string* message) {
  return Run(false, kWriteFunction, message, [&]() -> int {
    CardTerminal& t = Terminal();
    // Checked before anything is sent: one decimal digit.
    unsigned char sexByte = 0;
    if (!SexByteOf(sex, &sexByte)) return Report(message, u8"参数错误！", kWriteFunction, -1, -1);
    UserCardAtr atr;
    CommonStart(t, atr, message, kWriteFunction);
    // Selects the user card's application by name again after the legality and PIN steps, before
    // the authentication.
    t.DetectCardVersion();
    t.currentSlot = kUserCardSlot;
    Check(t.AuthenticateUserCard(kMfKeyVersion, kMfKeyId, atr.IssuingFactor()), message,
          u8"MF外部认证错误！", kWriteFunction);
    Check(WriteRecord(t, 6, 0x08, socialSecurityNumber, 18), message, u8"写身份证号码错误！",
          kWriteFunction);
    Check(WriteRecord(t, 6, 0x09, name, 30), message, u8"写姓名错误!", kWriteFunction);
    Check(WriteRecord(t, 6, 0x0A, &sexByte, 1, 1), message, u8"写性别错误!", kWriteFunction);
    unsigned char date[4];
    // Packed into 4 BCD bytes, the form ReadCardBasicInfo turns back with BcdToDate.
    DateToBcd(birthDate, date);
    Check(WriteRecord(t, 6, 0x0D, date, 4, 4), message, u8"写出生日期错误!", kWriteFunction);
    return 0;
  });
}

// Has its own start instead of CommonStart: reset, version and authentication, without the
// legality check and the PIN. The records of file 6 come first, under the MF key; then DF 0A is
// selected and its two files are written, each after an authentication with its own key. A failure
// stops the sequence and leaves earlier writes on the card.
int WriteCardPersonInfo(int handle, const CardPersonInfo& person, const CardInHospRecord& inHosp,
                        std::string* message) {
  return Run(true, kPersonFunction, message, [&]() -> int {
    // Checked before anything is sent, as the basic writer does.
    if (!SexByteOf(person.sex, nullptr))
      return Report(message, u8"参数错误！", kPersonFunction, -1, -1);
    CardTerminal& t = UserCardTerminal(handle);
    // Holds all values of this call in one block; slice returns pointers into it, so it must live
    // and stay unresized until the last write.
    const std::vector<unsigned char> block = PackPersonWriteBlock(person, inHosp);
    const auto slice = [&](const PersonWriteSlice& s) { return block.data() + s.offset; };
    UserCardAtr atr;
    Check(ResetUserCard(t, atr), message, u8"社保卡无应答！", kPersonFunction);
    t.DetectCardVersion();
    t.currentSlot = kUserCardSlot;
    Check(t.AuthenticateUserCard(kMfKeyVersion, kMfKeyId, atr.IssuingFactor()), message,
          u8"MF外部认证错误！", kPersonFunction);
    Check(WriteRecord(t, 6, 0x09, slice(kBlockName), 30, 30), message, u8"写姓名错误！",
          kPersonFunction);
    Check(WriteRecord(t, 6, 0x0A, slice(kBlockSex), 1, 1), message, u8"写性别错误！",
          kPersonFunction);
    Check(WriteRecord(t, 6, 0x0D, slice(kBlockBirthDate), 4, 4), message, u8"写出生日期错误!",
          kPersonFunction);
    Check(WriteRecord(t, 6, 0x0B, slice(kBlockNation), 1, 1), message, u8"写民族错误!",
          kPersonFunction);
    Check(WriteRecord(t, 6, 0x08, slice(kBlockSocialSecurityNo), 18, 18), message,
          u8"写EF06社会保障号错误!", kPersonFunction);
    unsigned char response[256];
    int n = sizeof response;
    // Must come before the two binary updates, as their short identifiers 0x0C and 0x0E are looked
    // up in the selected directory.
    t.SelectFile(1, kDf0A, 2, response, &n);
    t.AuthenticateUserCard(kPublicKeyVersion, kPublicKeyId, atr.IssuingFactor());
    Check(t.UpdateBinary(true, 0x0C, 0, 0, slice(kBlockPublicInfo), kBlockPublicInfo.length),
          message, u8"写公共信息错误！", kPersonFunction);
    // The key for file 0x0C is not the one used for file 0x0E, so a second authentication is
    // needed between the two updates.
    Check(t.AuthenticateUserCard(kReferralKeyVersion, kReferralKeyId, atr.IssuingFactor()),
          message, u8"非本系统用户卡！", kPersonFunction);
    Check(t.UpdateBinary(true, 0x0E, 0, 0, slice(kBlockReferral), kBlockReferral.length), message,
          u8"写在院转诊信息错误！", kPersonFunction);
    return 0;
  });
}

}  // namespace chip
