// The challenge-and-response procedures between the user card and the PSAM.
// Keys never pass through here: the PSAM derives them, the library names them
// by usage, version and id.
#include "card/security.h"

#include <cctype>
#include <cstring>

#include "card/card_exception.h"
#include "card/card_terminal.h"
#include "card/online_services.h"
#include "card/readers/card_reader_base.h"
#include "card/service_config.h"
#include "support/status_words.h"

namespace chip {

// Derivation data that follows the factor at bytes 8-23: both legality checks and the v3
// authentication send it, the other authentication does not.
const unsigned char kDiversifyConstant1[8] = {'T', 'U', 'V', 'A', 'K', 'C', '0', '1'};
const unsigned char kDiversifyConstant2[8] = {'T', 'U', 'V', 'A', 'K', 'C', '0', '2'};

namespace {
const unsigned char kSx2[15] = {0x73, 0x78, 0x32, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                                0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};
const unsigned char kSx3[15] = {0x73, 0x78, 0x33, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                                0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};
const unsigned char kDf01[2] = {0xDF, 0x01};
// Longer than any card PIN, so the card refuses it and counts down.
const unsigned char kBlockingValue[8] = {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88};

constexpr int kAuthFunction = 44;
constexpr int kLegalityFunction = 49;
constexpr int kUnlockFunction = 48;

const char kAuthStep1[] = u8"社保卡认证失败STEP1（用户卡取随机数错误）！";
const char kAuthStep2[] =
    u8"社保卡认证失败STEP2（ＰＳＡＭ卡为找到制定密钥，检查ＰＳＡＭ卡类型是否正确）！";
const char kAuthStep3[] = u8"社保卡认证失败STEP3（ＰＳＡＭ卡错误）！";
const char kLegalStep1[] = u8"卡片合法性检查失败STEP1（ＰＳＡＭ卡取随机数错误）！";
const char kLegalStep2[] = u8"卡片合法性检查失败STEP2（用户卡未找到指定密钥）！";
const char kLegalStep3[] = u8"卡片合法性检查STEP3（ＰＳＡＭ卡错误）！";
const char kSamStructure[] = u8"SAM卡结构错误！";

// Selects first by the 15-byte name, then the directory DF01 below it. It leaves the PSAM slot
// selected, so a caller that goes on with the user card must set slot 1 itself.
void SelectPsamApplication(CardTerminal& t, const unsigned char* dfName) {
  t.currentSlot = 2;
  unsigned char response[256];
  int n = sizeof response;
  int r = t.SelectFile(3, dfName, 15, response, &n);
  if (r != 0) throw FailWith(kSamStructure, kLegalityFunction, r);
  n = sizeof response;
  r = t.SelectFile(1, kDf01, 2, response, &n);
  if (r != 0) throw FailWith(kSamStructure, kLegalityFunction, r);
}

void Challenge(CardTerminal& t, unsigned char* out, const char* message, int function) {
  unsigned char response[8 + 2] = {};
  int got = 0;
  const int r = t.GetChallenge(response, 8, &got);
  if (r != 0) throw FailWith(message, function, r);
  memcpy(out, response, 8);
}

// Init-for-crypt with `data`, crypt of `block`: the PSAM's answer folded to
// 8 bytes (first half XOR second half).
void PsamFold(CardTerminal& t, unsigned char usage, unsigned char version,
              const unsigned char* data, int length, const unsigned char* block,
              const char* initMessage, const char* cryptMessage, int function,
              unsigned char* folded) {
  unsigned char response[256] = {};
  int n = sizeof response;
  int r = t.PsamInitForCrypt(usage, version, data, length, response, &n);
  if (r != 0) throw FailWith(initMessage, function, r);
  unsigned char crypt[16 + 2] = {};
  n = sizeof crypt;
  r = t.PsamCrypt(block, 16, crypt, &n);
  if (r != 0) throw FailWith(cryptMessage, function, r);
  // For example, crypt[0] = 5A and crypt[8] = 0F give folded[0] = 55.
  for (int i = 0; i < 8; ++i) folded[i] = crypt[i] ^ crypt[8 + i];
}

// Proves the PSAM to the user card. Both challenges come from the card: B goes into the PSAM's key
// setup, A is enciphered by the PSAM. The card gets the folded answer followed by A, 16 bytes. A
// refusal by the card is returned as its code, while failures before that are thrown.
int ExternalAuthentication(CardTerminal& t, unsigned char usage, unsigned char version,
                           unsigned char keyId, const unsigned char* factor, bool v3) {
  unsigned char a[8], b[8];
  t.currentSlot = 1;
  Challenge(t, a, kAuthStep1, kAuthFunction);
  Challenge(t, b, kAuthStep1, kAuthFunction);
  t.currentSlot = 2;
  unsigned char data[40] = {};
  int length = 0;
  memcpy(data, factor, 8);
  length = 8;
  if (v3) {
    memcpy(data + 8, kDiversifyConstant1, 8);
    memcpy(data + 16, kDiversifyConstant2, 8);
    length = 24;
  }
  // Adds up to 24 bytes without v3 and 40 with it, which fills data exactly.
  memcpy(data + length, b, 8);
  length += 16;  // B and eight zero bytes
  unsigned char block[16] = {};
  memcpy(block, a, 8);
  unsigned char cryptogram[16];
  PsamFold(t, usage, version, data, length, block, kAuthStep2, kAuthStep3, kAuthFunction,
           cryptogram);
  memcpy(cryptogram + 8, a, 8);
  t.currentSlot = 1;
  const int r = t.ExternalAuthenticate(keyId, cryptogram, 16);
  t.currentSlot = 1;
  return r;
}

// The reverse direction: the user card answers a challenge and the PSAM works out the same answer
// from the card's factor. Returns 0 on a match and -1 on a difference; a step that fails is
// thrown. On return currentSlot is left on the PSAM.
int Legality(CardTerminal& t, const unsigned char* factor, bool v3) {
  SelectPsamApplication(t, v3 ? kSx3 : kSx2);
  unsigned char a[8], b[8];
  // The challenges come from the user card with v3 and from the PSAM without it, so the slot has
  // to be set before them.
  t.currentSlot = v3 ? 1 : 2;
  Challenge(t, a, kLegalStep1, kLegalityFunction);
  Challenge(t, b, kLegalStep1, kLegalityFunction);
  t.currentSlot = 1;
  unsigned char challenge[17];
  memcpy(challenge, a, 8);
  memcpy(challenge + 8, b, 8);
  challenge[16] = 0x01;
  unsigned char answer[256] = {};
  int r = t.InternalAuthenticate(challenge, 17, answer);
  if (r != 0) throw FailWith(kLegalStep2, kLegalityFunction, r);
  t.currentSlot = 2;
  unsigned char data[40] = {};
  memcpy(data, factor, 8);
  memcpy(data + 8, kDiversifyConstant1, 8);
  memcpy(data + 16, kDiversifyConstant2, 8);
  memcpy(data + 24, a, 8);
  unsigned char block[16] = {};
  memcpy(block, b, 8);
  unsigned char expected[8];
  PsamFold(t, 0x67, 0x08, data, 40, block, kLegalStep3, kLegalStep3, kLegalityFunction, expected);
  return memcmp(expected, answer, 8) == 0 ? 0 : -1;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects a character that passed IsHex. Both cases work: 'b' becomes 'B' - 'A' + 10 = 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::toupper(static_cast<unsigned char>(c)) - 'A') + 10;
}

// Reads 2 * count characters without a bounds check of its own, so the caller must have tested the
// length. The text 3F gives 3 * 16 + 15 = 63.
void DecodeHex(const std::string& text, size_t from, int count, unsigned char* out) {
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<unsigned char>(HexValue(text[from + 2 * i]) * 16 +
                                        HexValue(text[from + 2 * i + 1]));
}

void SetMessage(std::string* message, const char* utf8, int function, int code) {
  if (!message) return;
  *message = platform::Utf8ToAnsi(utf8);
  AppendErrorSuffix(message, function, code);
}
}  // namespace


// The registry value counts only if it is exactly six decimal digits, because UnlockPin packs it
// digit by digit into three bytes; an empty or malformed value falls back to the built-in one.
std::string DefaultUnblockPin() {
  std::string pin = ReadRegistryValue("Chip", "DefaultUnblockPin");
  bool digits = pin.size() == 6;
  for (char c : pin) digits = digits && c >= '0' && c <= '9';
  return digits ? pin : std::string("135792");
}

// Does not select a PSAM application: it runs in the one already selected, for instance by
// CheckCardLegality. AuthenticateCardV3 selects its own.
int CardTerminal::AuthenticateUserCard(unsigned char keyVersion, unsigned char keyId,
                                       const unsigned char* factor) {
  return ExternalAuthentication(*this, 0x28, keyVersion, keyId, factor, false);
}

int CardTerminal::AuthenticateCardV3(unsigned char keyVersion, unsigned char keyId,
                                     const unsigned char* factor) {
  SelectPsamApplication(*this, kSx3);
  return ExternalAuthentication(*this, 0x67, keyVersion, keyId, factor, true);
}

int CardTerminal::CheckCardLegality(const unsigned char* factor) {
  return Legality(*this, factor, false);
}

int CardTerminal::CheckCardLegalityV3(const unsigned char* factor) {
  return Legality(*this, factor, true);
}

// Has a service work out the cryptogram that the legality check gets from the PSAM. Two PSAM
// challenges go to the card, two card challenges go with them into the request, and the reply is
// compared with the card's answer. Card failures up to the request throw; configuration, service,
// format and comparison failures return -1.
int CardTerminal::OnlineCardAuth(const unsigned char* idRecord, int idRecordLength,
                                 const unsigned char* tail, const std::string& versionText,
                                 int* externalResult, std::string* message) {
  auto fail = [&](const char* utf8, int code) {
    SetMessage(message, utf8, kLegalityFunction, code);
    return FailWith(utf8, kLegalityFunction, code);
  };
  unsigned char p1[8], p2[8], c1[8], c2[8];
  currentSlot = 2;
  unsigned char buf[10];
  int r = GetChallenge(buf, 8);
  if (r != 0) throw fail(kLegalStep1, r);
  memcpy(p1, buf, 8);
  r = GetChallenge(buf, 8);
  if (r != 0) throw fail(kLegalStep1, r);
  memcpy(p2, buf, 8);

  currentSlot = 1;
  unsigned char challenge[16];
  memcpy(challenge, p1, 8);
  memcpy(challenge + 8, p2, 8);
  unsigned char answer[256] = {};
  r = InternalAuthenticate(challenge, 16, answer);
  if (r != 0) throw fail(kLegalStep2, r);
  r = GetChallenge(buf, 8);
  if (r != 0) throw fail(kLegalStep1, r);
  memcpy(c1, buf, 8);
  r = GetChallenge(buf, 8);
  if (r != 0) throw fail(kLegalStep1, r);
  memcpy(c2, buf, 8);

  // The first two bytes of the record are skipped and a short one is padded with zeros: a length
  // of 10 gives 8 bytes of data and 8 zeros.
  unsigned char id[16] = {};
  if (idRecord && idRecordLength > 2)
    memcpy(id, idRecord + 2, static_cast<size_t>(std::min(16, idRecordLength - 2)));
  const unsigned char version = cardVersion.empty() ? 0 : static_cast<unsigned char>(cardVersion[0]);
  // The card's challenges go in as c2 before c1, the reverse of the order they were drawn in.
  const std::string request = "<MAC>\n" + HexOf(id, 3) + "|" + HexOf(tail, 13) + "|" +
                              HexOf(&version, 1) + "|" + HexOf(id, 16) + "|" + HexOf(p1, 8) + "|" +
                              HexOf(p2, 8) + "|" + HexOf(c2, 8) + "|" + HexOf(c1, 8);

  const ServiceConfig config;
  if (config.iceFlag.empty()) {
    SetMessage(message, u8"读取注册表（Config）失败。", kLegalityFunction, -1);
    return -1;
  }
  std::string reply;
  // With another flag value no request is made; the reply stays empty and fails the length test
  // below.
  if (config.iceFlag == "1" || config.iceFlag == "0") {
    std::string error;
    int code = 0;
    if (Online().requestCardCryptogram(config.iceFlag == "1", request, reply, error, code) != 0) {
      if (message) {
        *message = error;
        AppendErrorSuffix(message, kLegalityFunction, code);
      }
      return -1;
    }
  }
  // The cryptogram stands at fixed places of a 97-character reply.
  bool wellFormed = reply.size() >= 97;
  // 32 hex digits, one separator that is not checked, 64 hex digits: 32 + 1 + 64 = 97. DecodeHex
  // relies on this test.
  for (size_t i = 0; wellFormed && i < 97; ++i) wellFormed = i == 32 || IsHex(reply[i]);
  if (!wellFormed) {
    SetMessage(message, u8"联网认证返回数据格式错误！", kLegalityFunction, -1);
    return -1;
  }
  unsigned char first[16], second[32];
  DecodeHex(reply, 0, 16, first);
  DecodeHex(reply, 33, 32, second);
  if (memcmp(first, answer, 8) != 0) return -1;
  if (versionText == "3.0") {
    currentSlot = 1;
    // The card's verdict reaches the caller through externalResult alone; the return value stays
    // 0.
    const int e = ExternalAuthenticate(0x0A, second, 16);
    if (externalResult) *externalResult = e;
  }
  return 0;
}

// Blocks the PIN on purpose, authenticates under the PUK, then sends the card an enciphered PIN
// block with a MAC. Besides returning -1 it can throw, from the challenges inside
// AuthenticateUserCard.
int CardTerminal::UnlockPin(const std::string& factorText, std::string* message) {
  if (factorText.size() != 8) {
    SetMessage(message, u8"在解锁之前请先调用Tvk_ReadCardPersonInfo！", kUnlockFunction,
               kErrReadPersonFirst);
    return -1;
  }
  const unsigned char* f = reinterpret_cast<const unsigned char*>(factorText.data());
  currentSlot = 1;
  // A refused try costs one from the card's counter, and those stay spent if a later step fails.
  // The bound of 15 ends the loop when neither status word comes.
  for (int i = 0; i < 15; ++i) {
    const int r = VerifyPin(kBlockingValue, 8, false);
    if (r == sw::kPinRetries || r == sw::kBlocked) break;
  }
  int r = AuthenticateUserCard(0x10, 0x06, f);
  if (r != 0) {
    SetMessage(message, u8"认证MF下的PUK（解锁时ＰＳＡＭ卡取随机数错误）！", kUnlockFunction, r);
    return -1;
  }
  unsigned char challenge[10] = {};
  r = GetChallenge(challenge, 8);
  if (r != 0) {
    SetMessage(message, u8"获取随机数（解锁时ＰＳＡＭ卡取随机数错误）！", kUnlockFunction, r);
    return -1;
  }
  // Factor, card challenge and eight zero bytes, used unchanged for both the encipherment and the
  // MAC.
  unsigned char session[24] = {};
  memcpy(session, f, 8);
  memcpy(session + 8, challenge, 8);

  // From here the exchanges carry the PIN block, plain or enciphered.
  ScopedUntraced untraced;
  currentSlot = 2;
  unsigned char response[256];
  int n = sizeof response;
  r = PsamInitForCrypt(0x28, 0x09, session, 24, response, &n);
  if (r != 0) {
    SetMessage(message, u8"分散产生过程密钥（解锁时ＰＳＡＭ卡错误）！", kUnlockFunction, r);
    return -1;
  }
  const std::string pin = DefaultUnblockPin();
  // Length 3, three BCD bytes, 0x80 and zeros up to 16: a PIN of 123456 gives 03 12 34 56 80 00
  // and so on.
  unsigned char block[16] = {0x03};
  for (int i = 0; i < 3; ++i)
    block[1 + i] = static_cast<unsigned char>(((pin[2 * i] - '0') << 4) | (pin[2 * i + 1] - '0'));
  block[4] = 0x80;
  unsigned char enciphered[256] = {};
  int eLength = sizeof enciphered;
  r = PsamCrypt(block, 16, enciphered, &eLength);
  // Cleared before the result is tested, so the error return passes through the clearing too.
  memset(block, 0, sizeof block);
  memset(command, 0, sizeof command);
  if (r != 0) {
    SetMessage(message, u8"加密失败（解锁时ＰＳＡＭ卡错误）！", kUnlockFunction, r);
    return -1;
  }
  if (eLength != 16) eLength = 16;  // the unblock command carries 16 bytes
  n = sizeof response;
  r = PsamInitForCrypt(0x28, 0x09, session, 24, response, &n);
  if (r != 0) {
    SetMessage(message, u8"分散产生过程密钥（解锁时ＰＳＡＭ卡错误）！", kUnlockFunction, r);
    return -1;
  }
  RequireReader();
  // 48 data bytes after the header: 16 zeros, the 5-byte unblock header at 16, the 16 enciphered
  // bytes at 21, then 0x80 at 37 and zeros to the end.
  unsigned char mac[5 + 48] = {0x80, 0xFA, 0x05, 0x00, static_cast<unsigned char>(eLength + 32)};
  // The MAC covers this header, so the command sent to the card must start with the same bytes.
  // Its last byte, 0x14, is 20: 16 enciphered bytes and 4 of MAC.
  const unsigned char unblockHeader[5] = {0x84, 0x24, 0x00, 0x01, 0x14};
  memcpy(mac + 5 + 16, unblockHeader, 5);
  memcpy(mac + 5 + 21, enciphered, 16);
  mac[5 + 37] = 0x80;
  unsigned char macAnswer[256] = {};
  n = sizeof macAnswer;
  r = reader()->ApduCommand(readerHandle, 2, mac, sizeof mac, macAnswer, &n);
  memset(mac, 0, sizeof mac);
  if (r != sw::kSuccess || n < 4) {
    SetMessage(message, u8"MAC计算失败（解锁时ＰＳＡＭ卡错误）！", kUnlockFunction, r);
    return -1;
  }
  currentSlot = 1;
  unsigned char unblock[5 + 20];
  memcpy(unblock, unblockHeader, 5);
  memcpy(unblock + 5, enciphered, 16);
  memcpy(unblock + 21, macAnswer, 4);
  unsigned char answer[256];
  n = sizeof answer;
  r = reader()->ApduCommand(readerHandle, 1, unblock, sizeof unblock, answer, &n);
  memset(unblock, 0, sizeof unblock);
  memset(enciphered, 0, sizeof enciphered);
  if (r != sw::kSuccess) {
    SetMessage(message, u8"解锁DDF1(MF)的主控PIN（解锁时ＰＳＡＭ卡错误）！", kUnlockFunction, r);
    return -1;
  }
  return 0;
}

}  // namespace chip
