// Tells the card kind, proves the card genuine, verifies the holder's PIN
// where the mode asks for it, and assembles the person block.
#include "card/person_read.h"

#include <cstring>

#include "card/card_exception.h"
#include "card/library_state.h"
#include "card/online_services.h"
#include "card/pin_sign.h"
#include "card/readers/card_reader_base.h"
#include "card/record_codecs.h"
#include "card/security.h"
#include "card/service_config.h"
#include "card/services/country_envelopes.h"
#include "card/terminal_auth.h"
#include "support/status_words.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {
constexpr int kFunction = 5;
// Set at the very end of Standard(). A failed read and the two other card branches leave the value
// of an earlier card in place.
int currentFundType = 0;

// A step's failure: its message with the suffix and its code.
struct StepFailure {
  // Thrown by the steps and caught in ReadCardPersonInfo, which hands the text and the code to the
  // caller.
  std::string message;
  int code;
};

StepFailure Fail(const char* utf8, int code) {
  std::string m = Utf8ToAnsi(utf8);
  AppendErrorSuffix(&m, kFunction, code);
  return {m, code};
}

// For text already in the ANSI code page; Fail() takes UTF-8 and converts it, so converted text
// must come through here.
StepFailure FailText(std::string text, int code) {
  AppendErrorSuffix(&text, kFunction, code);
  return {text, code};
}

// Text of a card field: its bytes up to the first zero.
std::string FieldText(const unsigned char* bytes, int length) {
  // Bounded by the length as well, since a value that fills its field has no zero after it.
  int n = 0;
  while (n < length && bytes[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

// One object serves one read. The branches collect the card's values in block_ at fixed offsets,
// and Decode() turns the finished block into the caller's person record, which stays untouched
// until then.
class PersonRead {
 public:
  PersonRead(CardTerminal& t, CardPersonInfo* person) : t_(t), person_(person) {
    memset(block_, 0, sizeof block_);
  }

  int Run() {
    t_.currentSlot = 1;
    // Drops the previous card's factor, so that after a failed reset UnLockPin finds none and
    // passes an empty one.
    memset(t_.cardFactor, 0, sizeof t_.cardFactor);
    unsigned char atr[64] = {};  // any ATR (at most 33 bytes) fits
    int atrLength = sizeof atr;
    int r = t_.ResetCard(atr, &atrLength);
    if (r == sw::kSuccess) r = 0;
    // The copies below count back 13 bytes from the end; a shorter answer would make them start
    // before the buffer.
    if (r == 0 && atrLength < 13) r = kReaderNoAnswer;  // too short to hold tail and factor
    if (r != 0) throw ResetFailure(r);
    // The factor is the last 8 bytes of the tail: with a 20-byte ATR the tail is bytes 7 to 19 and
    // the factor bytes 12 to 19.
    memcpy(t_.atrTail, atr + atrLength - 13, 13);
    memcpy(t_.cardFactor, atr + atrLength - 8, 8);
    // The entry is empty unless somebody has set it, hence the second test.
    if (t_.readerServicePresent && Online().askAppOpId) Online().askAppOpId();

    r = t_.DetectCardVersion();
    if (r != 0) throw Fail(u8"选择社保环境错误！", r);
    t_.currentSlot = 1;
    r = Record(0x01, 5, 16, idRecord_);
    if (r != 0) throw Fail(u8"读卡的识别码错误!", r);
    // Skips tag and length. The first byte of the identification chooses the branch, and its first
    // three bytes serve as the region text.
    const unsigned char* id = idRecord_ + 2;
    identText_ = HexOf(id, 16);
    regionText_ = HexOf(id, 3);
    if (id[0] == t_.homeRegionCode) return HomeRegion();
    return OtherRegion(id[0]);
  }

 private:
  static StepFailure ResetFailure(int r) {
    // These three codes are reported without the error suffix; the code itself still goes back to
    // the caller.
    if (r >= -602 && r <= -600) return {Utf8ToAnsi(u8"请检查读卡器服务程序是否正常！"), r};
    if (r == 1) return Fail(u8"读卡器失去连接请重试！", r);
    if (r == -2) return Fail(u8"未插社保卡", r);
    if (r == -8) return Fail(u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。", r);
    return Fail(u8"社保卡无应答！", r);
  }

  // READ RECORD by identifier; `out` gets tag, length and the value.
  int Record(unsigned char id, unsigned char sfi, int length, unsigned char* out) {
    // Room for 256 value bytes plus tag and length. `out` must hold length + 2 bytes; bytes the
    // card did not deliver stay zero.
    unsigned char response[256 + 2] = {};
    int got = 0;
    const int r = t_.ReadRecord(true, 0, id, sfi, response, length, &got);
    if (r == 0) memcpy(out, response, static_cast<size_t>(length + 2));
    return r;
  }

  // A record's value into the block; the step's failure unless `optional`.
  int ToBlock(unsigned char id, unsigned char sfi, int length, int offset, const char* failure) {
    unsigned char record[256 + 2] = {};
    const int r = Record(id, sfi, length, record);
    if (r != 0) {
      // A null `failure` marks an optional record: its field in the block stays zero and the read
      // goes on.
      if (failure) throw Fail(failure, r);
      return r;
    }
    memcpy(block_ + offset, record + 2, static_cast<size_t>(length));
    return 0;
  }

  int Binary(unsigned char sfi, unsigned char offset, int length, unsigned char* out,
             const char* failure) {
    unsigned char response[256 + 2] = {};
    const int r = t_.ReadBinary(true, sfi, 0, offset, response, length);
    if (r != 0) throw Fail(failure, r);
    memcpy(out, response, static_cast<size_t>(length));
    return 0;
  }

  // Writes no terminator and applies no limit, so the text must fit the field at that offset.
  void Put(int offset, const std::string& text) {
    memcpy(block_ + offset, text.data(), text.size());
  }

  // Must follow the last ToBlock and Put of a branch; what is put in the block later does not
  // reach the person.
  void Decode() {
    const int archive = (t_.deviceMode == 4 || t_.deviceMode == 5 || t_.deviceMode == 6) ? 0 : 1;
    DecodePersonBlock(block_, *person_, person_->referencedate, archive);
  }

  std::string VersionText(std::string* longText) {
    unsigned char record[4 + 2] = {};
    const int r = Record(0x03, 5, 4, record);
    if (r != 0) throw Fail(u8"读规范版本号错误！", r);
    // The long text keeps all four characters, the returned one three: "3.00" gives "3.00" and
    // "3.0".
    if (longText) *longText = FieldText(record + 2, 4);
    return FieldText(record + 2, 3);
  }

  int HomeRegion() {
    std::string longVersion;
    const std::string version = VersionText(&longVersion);
    if (version == "3.0") return Qinghe(longVersion);
    return Standard();
  }

  void PersonRecords(bool extensionRequired) {
    // The fields lie back to back without separators: number 12 to 29, name 30 to 59, extension 60
    // to 79, sex 80, nation 81, birth date 82 to 85. They can only be told apart by their lengths.
    ToBlock(0x08, 6, 18, 12, u8"读社会保障号错误！");
    ToBlock(0x09, 6, 30, 30, u8"读姓名错误！");
    ToBlock(0x4E, 6, 20, 60, extensionRequired ? u8"读姓名扩展错误！" : nullptr);
    ToBlock(0x0A, 6, 1, 80, u8"读性别错误！");
    ToBlock(0x0B, 6, 1, 81, u8"读民族错误!");
    ToBlock(0x0D, 6, 4, 82, u8"读出生日期错误！");
  }

  int Standard() {
    if (t_.CheckCardLegality(t_.cardFactor) != 0) throw Fail(u8"非法岚川社保卡！", -1);
    t_.currentSlot = 1;
    // With this key version the holder's PIN has to pass before any personal record is read.
    // VerifyPin's text already has its own suffix, and FailText adds the one of this function.
    if (t_.modeKeyVersion == 0x83) {
      std::string pinMessage;
      const int r = VerifyPin(&pinMessage);
      if (r != 0) throw FailText(pinMessage, r);
    }
    t_.currentSlot = 1;
    ToBlock(0x07, 5, 12, 0, u8"读EF05中的社会保障卡序列号错误！");
    PersonRecords(false);
    unsigned char buf[256];
    int n = sizeof buf;
    // A short file identifier is resolved within the selected directory, so DF0A must be selected
    // before the reads below.
    const unsigned char df0a[2] = {0xDF, 0x0A};
    int r = t_.SelectFile(1, df0a, 2, buf, &n);
    if (r != 0) throw Fail(u8"df0a文件结构错误!", r);
    unsigned char publicInfo[54];
    Binary(0x0C, 0, 54, publicInfo, u8"读公共信息错误！");
    // The 54 bytes are split: the first 50 go to 86 to 135, the last 4 to 209 to 212, behind the
    // 26 hex digits of the ATR tail at 183.
    memcpy(block_ + 86, publicInfo, 50);
    memcpy(block_ + 209, publicInfo + 50, 4);
    Binary(0x0C, 158, 4, block_ + 213, u8"读公共信息(公务员信息)错误！");
    Binary(0x0E, 0, 34, block_ + 136, u8"读在院转诊信息错误！");
    ToBlock(0xA8, 0x12, 4, 170, u8"定额管理生效日期错误！");
    ToBlock(0xA9, 0x12, 8, 174, u8"特殊病定点医院代码错误！");
    ToBlock(0xA4, 0x0D, 1, 182, u8"待遇激活标志信息错误！");
    Put(183, HexOf(t_.atrTail, 13));
    Put(226, "2");
    Put(227, "2.0");
    Decode();
    // Comes after Decode(), so the person record is already filled when this refuses; callers must
    // go by the return value.
    if (t_.psamKind == 0 && t_.deviceMode != 5 && t_.deviceMode != 6) {
      if (t_.AuthenticateUserCard(t_.modeKeyVersion, t_.modeKeyId, t_.cardFactor) != 0)
        throw Fail(u8"无权限操作数据！", -1);
    }
    currentFundType = person_->fundtype;
    return 0;
  }

  int Qinghe(const std::string& longVersion) {
    if (t_.CheckCardLegalityV3(t_.cardFactor) != 0) throw Fail(u8"青禾卡内部认证失败！", -1);
    t_.currentSlot = 1;
    ToBlock(0x07, 5, 9, 0, u8"读EF05中的社会保障卡序列号错误！");
    const std::string cardNo = FieldText(block_, 9);
    // Has to succeed before the personal records are read; the online check further down needs
    // their values.
    int r = t_.AuthenticateCardV3(0x0A, 0x0A, t_.cardFactor);
    if (r != 0) throw Fail(u8"无权限操作数据！", r);
    t_.currentSlot = 1;
    PersonRecords(true);
    const std::string ssn = FieldText(block_ + 12, 18);
    const std::string name = FieldText(block_ + 30, 30) + FieldText(block_ + 60, 20);

    std::string hospCode, error;
    r = OnlineAuthRequest("GET_HOSPCODE", "", &hospCode, &error);
    if (r != 0) throw FailText(Utf8ToAnsi(u8"青禾卡鉴权(获取医院编码)失败:") + error, r);
    // Fields in fixed order: version, region, social security number, card number, identification,
    // name with its extension.
    const std::string cardMessage = longVersion + "|" + regionText_ + "|" + ssn + "|" + cardNo +
                                    "|" + identText_ + "|" + name;
    std::string serial;
    error.clear();
    r = MakeRequestSerial(&serial, &error);
    if (r != 0) throw FailText(Utf8ToAnsi(u8"青禾卡鉴权（生成请求流水号）失败:") + error, r);
    const std::string request = CardAuthPayload(cardMessage, hospCode, serial);
    OnlineLog().Write(Utf8ToAnsi(u8"CARD_AUTH(DataIn)：") + request, 0);
    std::string reply;
    error.clear();
    // The reply is only logged; the return code decides whether the read goes on.
    r = OnlineAuthRequest("CARD_AUTH", request, &reply, &error);
    OnlineLog().Write(Utf8ToAnsi(u8"CARD_AUTH(DataOut)：") + reply, r);
    OnlineLog().Write(Utf8ToAnsi(u8"CARD_AUTH(ErrInfo)：") + error, r);
    if (r != 0) throw FailText(error, r);

    // Thirty '0' characters, not zero bytes, fill 86 to 115, as this branch reads no public
    // information.
    Put(86, std::string(30, '0'));
    Put(226, "1");
    Put(227, "3.0");
    Put(230, identText_);
    Put(262, regionText_);
    Decode();
    return 0;
  }

  int OtherRegion(unsigned char region) {
    const std::string v = VersionText(nullptr);
    // The version sent for authentication can differ from the card's: "2.0" becomes "1.0" for
    // regions 0x14, 0x15 and 0x35 but stays "2.0" elsewhere, and for 0x33 a version starting with
    // 1 becomes "1.0".
    std::string authVersion;
    if (region == 0x14 || region == 0x15 || region == 0x35)
      authVersion = (!v.empty() && v[0] == '2') ? "1.0" : v;
    else if (region == 0x33 && !v.empty() && v[0] == '1')
      authVersion = "1.0";
    else
      authVersion = v.empty() ? "1.0" : v;

    // Starts as a failure, so a "3.0" card is refused below unless the authentication reports 0
    // here.
    int external = -1;
    std::string error;
    int r = t_.OnlineCardAuth(idRecord_, 18, t_.atrTail, authVersion, &external, &error);
    if (r != 0) throw FailText(Utf8ToAnsi(u8"内部认证失败！") + error, r);
    t_.currentSlot = 1;
    unsigned char record[9 + 2] = {};
    r = Record(0x07, 5, 9, record);
    if (r != 0) throw Fail(u8"读社会保障卡卡号错误!", r);
    const std::string cardNo = FieldText(record + 2, 9);

    unsigned char name[30 + 2] = {}, extension[20 + 2] = {}, ssn[18 + 2] = {};
    if (authVersion == "3.0" && external != 0) throw Fail(u8"三代卡外部认证失败！", external);
    r = Record(0x09, 6, 30, name);
    if (r != 0) throw Fail(u8"读姓名错误！", r);
    std::string fullName = FieldText(name + 2, 30);
    // The extension is optional: when it cannot be read, the name goes on without it.
    if (authVersion != "1.0" && Record(0x4E, 6, 20, extension) == 0)
      fullName += FieldText(extension + 2, 20);
    r = Record(0x08, 6, 18, ssn);
    if (r != 0) throw Fail(u8"读社会保障号错误！", r);

    const std::string cardMessage = "<CARD>\n" + regionText_ + "|" + FieldText(ssn + 2, 18) + "|" +
                                    cardNo + "|" + identText_ + "|" + fullName;
    const ServiceConfig config;
    if (config.iceFlag.empty()) throw Fail(u8"读取注册表（Config）失败。", -1);
    // "1" goes to the nation client and "0" to the other one. A refusal returns -1, while the
    // service's own code appears in the message suffix.
    if (config.iceFlag == "1" || config.iceFlag == "0") {
      std::string checkError;
      int code = 0;
      if (Online().verifyCardOnline(config.iceFlag == "1", cardMessage, checkError, code) != 0)
        throw StepFailure{FailText(checkError, code).message, -1};
    }
    // The block is filled only now, after the checks. Sex and birth date may be missing here, and
    // the nation is not read, so its byte stays zero.
    ToBlock(0x07, 5, 9, 0, u8"读EF05中的社会保障卡序列号错误！");
    ToBlock(0x08, 6, 18, 12, u8"读社会保障号错误！");
    ToBlock(0x09, 6, 30, 30, u8"读姓名错误！");
    if (authVersion != "1.0") ToBlock(0x4E, 6, 20, 60, nullptr);
    ToBlock(0x0A, 6, 1, 80, nullptr);
    ToBlock(0x0D, 6, 4, 82, nullptr);
    Put(86, std::string(30, '0'));
    // Takes 133 to 135, the last three bytes before the referral field at 136.
    Put(133, "-99");
    Put(183, identText_);
    Put(220, regionText_);
    Put(226, "2");
    Put(227, "2.0");
    Decode();
    return 0;
  }

  CardTerminal& t_;
  CardPersonInfo* person_;
  unsigned char block_[kPersonBlockSize];
  unsigned char idRecord_[16 + 2] = {};
  std::string identText_, regionText_;
};
}  // namespace

int CurrentFundType() { return currentFundType; }

int ReadCardPersonInfo(CardPersonInfo* person, std::string* message) {
  return RunExport(kFunction, message, [&]() -> int {
    // StepFailure is turned into text and code here; a CardException, such as the one for a null
    // person, passes on to RunExport.
    try {
      if (!person) throw CardException(Utf8ToAnsi(u8"未知异常！"), -1);
      CardTerminal& t = Terminal();
      t.RequireReader();
      PersonRead read(t, person);
      return read.Run();
    } catch (const StepFailure& f) {
      if (message) *message = f.message;
      return f.code;
    }
  });
}

}  // namespace chip
