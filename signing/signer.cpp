// TuvakSigner: PIN verification and change and the card signature, each one
// self-contained exchange with the card over the caller's transport. PINs
// exist only in local buffers that are wiped before return; no PIN and no
// PIN-bearing command is logged.
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/hex_text.h"
#include "platform/registry.h"
#include "signing/tuvak_serial_keys.h"
#include "signing/signer_messages.h"
#include "signing/tuvak_signer.h"
#include "support/status_words.h"

using platform::Utf8ToAnsi;

using signer::CardLog;

namespace {
using Bytes = std::vector<unsigned char>;

constexpr int kMsgCapacity = 128;

// A non-null msg must have room for kMsgCapacity bytes. Longer text is cut to 127 bytes so that
// the terminator still fits.
void SetMsg(char* msg, const std::string& text) {
  if (!msg) return;
  size_t n = text.size() < kMsgCapacity - 1 ? text.size() : kMsgCapacity - 1;
  memcpy(msg, text.data(), n);
  msg[n] = '\0';
}

// The format must hold one conversion for an unsigned value: with 0x%04x, the code 7 prints as
// 0x0007.
std::string WithCode(const char* utf8Format, int code) {
  char buf[256];
  snprintf(buf, sizeof buf, Utf8ToAnsi(utf8Format).c_str(), static_cast<unsigned>(code));
  return buf;
}

struct Answer {
  int result;
  Bytes data;
};

// One exchange; the command is built fresh in a writable buffer each time
// (an adapter may reuse it for GET RESPONSE).
Answer Exchange(ApduExchangeCallback exchange, const Bytes& command) {
  Bytes sent(command);
  Bytes response(300, 0);
  // n goes in as the room in response, 300, and is read back as the length of the answer.
  int n = static_cast<int>(response.size());
  Answer a;
  a.result = exchange(sent.data(), static_cast<int>(sent.size()), response.data(), &n);
  // This copy may hold a PIN, so it is wiped as soon as the callback returns. The caller still has
  // to wipe its own command.
  OPENSSL_cleanse(sent.data(), sent.size());
  // The length comes from the callback, so it is pulled into 0 to 300 before it bounds the copy;
  // -1 gives empty data.
  if (n < 0) n = 0;
  if (n > static_cast<int>(response.size())) n = static_cast<int>(response.size());
  a.data.assign(response.begin(), response.begin() + n);
  OPENSSL_cleanse(response.data(), response.size());
  return a;
}

// Success is sw::kSuccess, not 0. A raw 0 from the callback becomes 2, so that the export's caller
// cannot take it for its own success value.
int Failure(int r) { return r == 0 ? 2 : r; }

// The range of status words from which sw::PinTriesLeft takes the remaining tries. The PIN loops
// ask again only for these.
bool IsRetry(int r) { return r >= sw::kPinRetries && r <= sw::kPinRetriesLast; }

// Digits two to a byte; an odd count ends with F.
Bytes PackPin(const std::string& pin) {
  Bytes out;
  // The low half of an ASCII digit is its value, so "12345" packs to 12 34 5F. An empty PIN gives
  // no bytes.
  for (size_t i = 0; i < pin.size(); i += 2) {
    const unsigned char hi = static_cast<unsigned char>(pin[i] & 0x0F);
    const unsigned char lo = i + 1 < pin.size() ? static_cast<unsigned char>(pin[i + 1] & 0x0F) : 0x0F;
    out.push_back(static_cast<unsigned char>(hi << 4 | lo));
  }
  return out;
}

// Negative results belong to the reader and the rest are looked up as status words.
std::string PinErrorText(int r) {
  return r < 0 ? signer::ReaderCodeText(r) : signer::StatusWordText(r);
}

// The VERIFY step: with a PIN, or the status query for an empty one.
int VerifyStep(ApduExchangeCallback exchange, const std::string& pin, char* msg) {
  // The fifth byte is the count of packed PIN bytes, filled in below: "123456" gives 00 20 00 00
  // 03 12 34 56, while an empty PIN leaves 00 20 00 00 00, the status query.
  Bytes command = {0x00, 0x20, 0x00, 0x00, 0x00};
  Bytes packed = PackPin(pin);
  command[4] = static_cast<unsigned char>(packed.size());
  command.insert(command.end(), packed.begin(), packed.end());
  OPENSSL_cleanse(packed.data(), packed.size());
  const int r = Exchange(exchange, command).result;
  OPENSSL_cleanse(command.data(), command.size());
  if (r == sw::kSuccess) {
    SetMsg(msg, Utf8ToAnsi(u8"用户口令验证成功"));
    return 0;
  }
  int result = r;
  if (r == sw::kBlocked) {
    SetMsg(msg, Utf8ToAnsi(u8"用户口令已锁定，需要解锁"));
  } else if (IsRetry(r)) {
    char buf[128];
    snprintf(buf, sizeof buf, Utf8ToAnsi(u8"用户口令验证失败，可重试次数：%d").c_str(), sw::PinTriesLeft(r));
    SetMsg(msg, buf);
    // With 14 or more tries left the function returns before the CardLog call, so such an answer
    // leaves no log line, though msg is set.
    if (sw::PinTriesLeft(r) >= 14) return r;
  } else if (r == 0) {
    result = 2;
  } else {
    SetMsg(msg, PinErrorText(r));
  }
  CardLog("TuvakSignerVerifyPin", 3, msg ? msg : "", result, nullptr, 0);
  return result;
}

// Sends both PINs in one command, so the card checks the old one and sets the new one in a single
// exchange. Returns 0 on success, 5 when both are empty, 2 for an exchange result of 0, and
// otherwise the raw result, by which TuvakSignerChangePin recognizes a wrong old PIN.
int ChangeStep(ApduExchangeCallback exchange, const std::string& oldPin, const std::string& newPin,
               char* msg) {
  // A single empty PIN is let through and adds no bytes on its side of the separator.
  if (oldPin.empty() && newPin.empty()) {
    SetMsg(msg, Utf8ToAnsi(u8"新旧口令不能都为空"));
    return 5;
  }
  Bytes oldPacked = PackPin(oldPin), newPacked = PackPin(newPin);
  // The length counts both PINs and the FF between them. Packed digits cannot look like that
  // separator, as their high half is 0 to 9. Old "1234" and new "56789" give 2 + 1 + 3 = 6 and the
  // data 12 34 FF 56 78 9F.
  Bytes command = {0x80, 0x5E, 0x01, 0x00,
                   static_cast<unsigned char>(oldPacked.size() + 1 + newPacked.size())};
  command.insert(command.end(), oldPacked.begin(), oldPacked.end());
  command.push_back(0xFF);
  command.insert(command.end(), newPacked.begin(), newPacked.end());
  OPENSSL_cleanse(oldPacked.data(), oldPacked.size());
  OPENSSL_cleanse(newPacked.data(), newPacked.size());
  const int r = Exchange(exchange, command).result;
  OPENSSL_cleanse(command.data(), command.size());
  if (r == sw::kSuccess) {
    SetMsg(msg, Utf8ToAnsi(u8"用户口令修改成功"));
    return 0;
  }
  int result = r;
  if (r == sw::kBlocked) {
    SetMsg(msg, Utf8ToAnsi(u8"用户口令已锁定，需要解锁"));
  } else if (IsRetry(r)) {
    char buf[128];
    snprintf(buf, sizeof buf, Utf8ToAnsi(u8"修改用户口令，验证老口令失败，可重试次：%d").c_str(),
             sw::PinTriesLeft(r));
    SetMsg(msg, buf);
  } else if (r == 0) {
    result = 2;
  } else {
    SetMsg(msg, PinErrorText(r));
  }
  CardLog("TuvakSignerChangePin", 3, msg ? msg : "", result, nullptr, 0);
  return result;
}

// The card PIN a deployment may set for cards issued with a known PIN:
// HKLM "SoftWare\Tuvak\Signer" DefaultCardPin (4 to 16 digits; empty by default).
std::string DefaultCardPin() {
  namespace reg = platform::registry;
  // A missing key or value, a text of the wrong form and an exception all give an empty string,
  // which TuvakSignerVerifyPin takes as no preset. A rejected text is wiped too, since it may be
  // close to a real PIN.
  try {
    auto key = reg::Key::Open(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\Signer");
    if (!key) return std::string();
    auto value = key->Query("DefaultCardPin");
    if (!value) return std::string();
    std::string pin = value->Text();
    bool digits = pin.size() >= 4 && pin.size() <= 16;
    for (char c : pin) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
      OPENSSL_cleanse(&pin[0], pin.size());
      return std::string();
    }
    return pin;
  } catch (...) {
    return std::string();
  }
}

// Wipes a PIN text when it goes out of scope.
struct Wiped {
  std::string text;
  ~Wiped() {
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
  }
};

// Turns a failed dialog answer into the code the PIN exports return: -2, a cancelled dialog,
// becomes -21. The caller's msg gets the text for that answer, while the log line gets logText.
int DialogFailure(int answer, const char* logText, const char* operation, char* msg) {
  const signer::DialogOutcome outcome = signer::DialogAnswerOutcome(answer);
  SetMsg(msg, outcome.text);
  CardLog(operation, 3, Utf8ToAnsi(logText), outcome.code, nullptr, 0);
  return outcome.code;
}

// Recovers the signed block as s^65537 mod n with the card's public key and compares its last 20
// bytes with the digest. A PKCS#1 v1.5 block ends with the hash, so the digest starts at 128 - 20
// = 108.
bool SelfCheck(const Bytes& signature, const Bytes& modulus, const unsigned char* digest) {
  // The conversions below read exactly 128 bytes from each vector. A shorter answer counts as a
  // failed check, which makes TuvakSignerSign try again.
  if (signature.size() < 128 || modulus.size() < 128) return false;
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* s = BN_bin2bn(signature.data(), 128, nullptr);
  BIGNUM* n = BN_bin2bn(modulus.data(), 128, nullptr);
  BIGNUM* e = BN_new();
  BIGNUM* m = BN_new();
  bool ok = false;
  // Evaluated left to right, so a failed allocation or a zero modulus stops the chain before
  // BN_mod_exp needs them.
  if (ctx && s && n && e && m && BN_set_word(e, 65537) && !BN_is_zero(n) &&
      BN_mod_exp(m, s, e, n, ctx)) {
    // Big-endian without leading zero 16-bit groups: exactly 128 bytes.
    const int bytes = BN_num_bytes(m);
    if (bytes == 128 || bytes == 127) {
      unsigned char out[128];
      // Padding on the left to 128 bytes keeps the digest at offset 108 even when the number has
      // only 127 bytes, as it does for a block that starts with 00.
      BN_bn2binpad(m, out, 128);
      ok = memcmp(out + 108, digest, 20) == 0;
    }
  }
  // These functions accept null, so a failed allocation above needs no path of its own.
  BN_free(s);
  BN_free(n);
  BN_free(e);
  BN_free(m);
  BN_CTX_free(ctx);
  return ok;
}

// L, then L serial bytes; leading zeros skipped, lower-case hex right-aligned
// in 16 characters. More than 8 significant bytes keep their last 16 digits.
void FormatSerial(const Bytes& response, char* serial) {
  // The count is held to the bytes that really follow it, which keeps the reads below inside
  // response. 03 00 12 AB gives a length of 3, the skip passes the 00, and the text becomes
  // 00000000000012ab. An empty or all-zero answer gives sixteen zeros.
  size_t length = response.empty() ? 0 : response[0];
  if (length > response.size() - (response.empty() ? 0 : 1)) length = response.empty() ? 0 : response.size() - 1;
  size_t first = 1;
  while (first < 1 + length && response[first] == 0) ++first;
  std::string hex = first < 1 + length ? platform::HexLower(&response[first], 1 + length - first) : std::string();
  if (hex.size() > 16) hex = hex.substr(hex.size() - 16);
  const std::string text = std::string(16 - hex.size(), '0') + hex;
  // serial needs 17 bytes when it is not null.
  if (serial) {
    memcpy(serial, text.data(), 16);
    serial[16] = '\0';
  }
}

// The frame of every export: -1 without an exchange callback (no reader
// open), -9 for anything thrown, which never leaves the library.
template <class Body>
int RunExport(ApduExchangeCallback exchange, char* msg, Body&& body) {
  // Tested before the body runs, so the bodies can call exchange without checking it again.
  if (!exchange) {
    SetMsg(msg, Utf8ToAnsi(u8"读卡器未打开"));
    return -1;
  }
  try {
    return body();
  } catch (...) {
    SetMsg(msg, Utf8ToAnsi(u8"未定义错误"));
    return -9;
  }
}
}  // namespace

// Hashes the data with SHA-1, has the card sign the digest, then reads the public key and checks
// the signature before the serial number is fetched. Returns 0, 5 for bad data, 6 for a bad
// signature buffer, 7 after three failed checks, or the code of the card command that failed. The
// signature counts only when the result is 0.
TVK_EXPORT int TuvakSignerSign(ApduExchangeCallback exchange, const unsigned char* data,
                               int dataLength, unsigned char* signature, int* signatureLength,
                               char* serial, char* msg) {
  static const char kOp[] = "TuvakSignerSign";
  return RunExport(exchange, msg, [&] {
    if (serial) serial[0] = '\0';
    SetMsg(msg, "");
    if (dataLength <= 0 || !data) {
      SetMsg(msg, Utf8ToAnsi(u8"被签名的数据长度错误"));
      CardLog(kOp, 1, msg ? msg : "", 5, data, dataLength > 0 ? dataLength : 0);
      return 5;
    }
    // *signatureLength is the size of the buffer on entry and the number of bytes copied
    // afterwards.
    if (!signatureLength || !signature || *signatureLength < 128) {
      SetMsg(msg, Utf8ToAnsi(u8"签名结果缓冲区长度错误"));
      CardLog(kOp, 1, msg ? msg : "", 6, data, dataLength);
      return 6;
    }
    unsigned char digest[20];
    SHA1(data, static_cast<size_t>(dataLength), digest);
    // Kept apart because each attempt overwrites *signatureLength, and the next one still needs
    // the real size of the buffer.
    const int capacity = *signatureLength;
    // A card command that fails ends the call at once; only a failed self-check leads to another
    // attempt.
    auto fail = [&](const char* format, int r) {
      const int code = Failure(r);
      SetMsg(msg, WithCode(format, code));
      CardLog(kOp, 1, msg ? msg : "", code, data, dataLength);
      return code;
    };
    for (int attempt = 1; attempt <= 3; ++attempt) {
      // The 0x14 announces the 20 digest bytes, and the closing 0x80 asks for 128 bytes back.
      Bytes sign = {0x80, 0x36, 0x94, 0x01, 0x14};
      sign.insert(sign.end(), digest, digest + 20);
      sign.push_back(0x80);
      const Answer signed_ = Exchange(exchange, sign);
      if (signed_.result != sw::kSuccess) return fail(u8"签名私钥签名卡片命令错误:0x%04x", signed_.result);
      // The caller gets no more than fits its buffer, while SelfCheck below works on the card's
      // full answer.
      const int copied = std::min(capacity, static_cast<int>(signed_.data.size()));
      memcpy(signature, signed_.data.data(), static_cast<size_t>(copied));
      *signatureLength = copied;
      const Answer key = Exchange(exchange, {0x80, 0x48, 0x93, 0x02, 0x80});
      if (key.result != sw::kSuccess) return fail(u8"读取签名公钥长度错误:0x%04x", key.result);
      if (SelfCheck(signed_.data, key.data, digest)) {
        // The 0x11 asks for 17 bytes: the length byte FormatSerial expects first and up to 16
        // serial bytes.
        const Answer number = Exchange(exchange, {0x00, 0xB0, 0x8E, 0x0E, 0x11});
        if (number.result != sw::kSuccess) return fail(u8"读取证书序列号错误:0x%04x", number.result);
        FormatSerial(number.data, serial);
        SetMsg(msg, Utf8ToAnsi(u8"签名成功"));
        // Two entries for one signature: kind 5 records the operation with the signed data, and
        // kind 4 adds a line with the signature alone.
        CardLog(kOp, 5, msg ? msg : "", 0, data, dataLength);
        CardLog(kOp, 4, msg ? msg : "", 0, signature, copied);
        return 0;
      }
      SetMsg(msg, WithCode(u8"签名私钥签名结果异常,需要重新换卡:0x%04x", 7));
      CardLog(kOp, 5, msg ? msg : "", 7, data, dataLength);
      CardLog(kOp, 4, msg ? msg : "", 7, signature, copied);
    }
    return 7;
  });
}

// The card processes the signature, but the verdict is made here by comparing the first 20 bytes
// of its answer with a fresh SHA-1 digest. Returns 0 for a match, 2 for a mismatch, 5 for bad
// input, or the code of the failed command.
TVK_EXPORT int TuvakSignerVerifySign(ApduExchangeCallback exchange, const unsigned char* data,
                                     int dataLength, const unsigned char* signature, char* msg) {
  static const char kOp[] = "TuvakSignerVerifySign";
  return RunExport(exchange, msg, [&] {
    int result = 0;
    if (dataLength <= 0 || !data || !signature) {
      SetMsg(msg, Utf8ToAnsi(u8"输入待签名数据长度错误"));
      result = 5;
    } else {
      unsigned char digest[20];
      SHA1(data, static_cast<size_t>(dataLength), digest);
      Bytes command = {0x80, 0x38, 0x93, 0x01, 0x80};
      // No length is passed for the signature, so the caller must supply at least 128 readable
      // bytes.
      command.insert(command.end(), signature, signature + 128);
      command.push_back(0x14);
      const Answer a = Exchange(exchange, command);
      if (a.result != sw::kSuccess) {
        result = Failure(a.result);
        SetMsg(msg, WithCode(u8"验证签名卡片命令错误:0x%04x", result));
      } else if (a.data.size() >= 20 && memcmp(a.data.data(), digest, 20) == 0) {
        SetMsg(msg, Utf8ToAnsi(u8"验证签名成功"));
      } else {
        result = 2;
        SetMsg(msg, Utf8ToAnsi(u8"验证签名比较不正确"));
      }
    }
    CardLog(kOp, 1, msg ? msg : "", result, data, dataLength > 0 ? dataLength : 0);
    return result;
  });
}

// Three stages share VerifyStep: a status query with an empty PIN, the preset PIN if one is
// configured, then the dialog, repeated until the PIN is accepted, the dialog fails or no tries
// remain. The first answer that is not a retry status ends the call, so a card that answers the
// query with success needs no dialog.
TVK_EXPORT int TuvakSignerVerifyPin(ApduExchangeCallback exchange, char* msg) {
  return RunExport(exchange, msg, [&] {
    SetMsg(msg, "");
    int r = VerifyStep(exchange, std::string(), msg);
    if (!IsRetry(r)) return r;
    {
      // Tried automatically only while a failure cannot lock the card.
      Wiped preset{DefaultCardPin()};
      // With 2 tries left a wrong preset still leaves 1 for the dialog; with 1 left it is skipped.
      if (!preset.text.empty() && sw::PinTriesLeft(r) >= 2) {
        r = VerifyStep(exchange, preset.text, msg);
        if (!IsRetry(r)) return r;
      }
    }
    std::string prompt = Utf8ToAnsi(u8"请输入长度为4-16的卡口令");
    // prompt lives outside the loop, so each new round shows the reason for the last refusal.
    for (;;) {
      char buffer[100] = {};
      const int answer = GetInputPin(prompt.c_str(), buffer);
      // The digits move into a Wiped object before the raw buffer is cleared, so each continue and
      // return below wipes the remaining copy. The limit of 16 also bounds the text if no
      // terminator is found.
      Wiped pin{std::string(buffer, strnlen(buffer, 16))};
      OPENSSL_cleanse(buffer, sizeof buffer);
      if (answer != 0)
        return DialogFailure(answer, u8"输入验证口令错误", "TuvakSignerVerifyPin", msg);
      const size_t n = pin.text.size();
      // An empty entry passes this test: Enter without digits reaches VerifyStep as another status
      // query, whose answer supplies the tries left for the next prompt.
      if ((n >= 1 && n <= 3) || n > 16) {
        prompt = Utf8ToAnsi(u8"口令长度错误，请重新输入（长度为4-16）");
        continue;
      }
      r = VerifyStep(exchange, pin.text, msg);
      // With no tries left the retry status goes back to the caller, as another dialog could not
      // succeed.
      if (IsRetry(r) && sw::PinTriesLeft(r) > 0) {
        char buf[160];
        snprintf(buf, sizeof buf,
                 Utf8ToAnsi(u8"口令验证错误，还有%d次验证机会。请重新输入（长度为4-16）").c_str(),
                 sw::PinTriesLeft(r));
        prompt = buf;
        continue;
      }
      return r;
    }
  });
}

// Repeats the dialog and ChangeStep until the change is accepted or fails for good. Unlike
// TuvakSignerVerifyPin it sends no status query first, so the number of tries left appears in the
// prompt only after a wrong old PIN.
TVK_EXPORT int TuvakSignerChangePin(ApduExchangeCallback exchange, char* msg) {
  return RunExport(exchange, msg, [&] {
    SetMsg(msg, "");
    std::string prompt = Utf8ToAnsi(u8"请输入长度为4-16的卡原口令和新口令");
    for (;;) {
      char oldBuffer[100] = {}, newBuffer[100] = {};
      const int answer = GetChangePin(prompt.c_str(), oldBuffer, newBuffer);
      Wiped oldPin{std::string(oldBuffer, strnlen(oldBuffer, 16))};
      Wiped newPin{std::string(newBuffer, strnlen(newBuffer, 16))};
      OPENSSL_cleanse(oldBuffer, sizeof oldBuffer);
      OPENSSL_cleanse(newBuffer, sizeof newBuffer);
      // Must come before the general failure test, which would end the call with -22 where the
      // user can simply type the new PIN again.
      if (answer == -3) {
        prompt = Utf8ToAnsi(u8"两次新口令输入不一致，请重新输入（长度4-16）");
        continue;
      }
      if (answer != 0)
        return DialogFailure(answer, u8"输入修改口令错误", "TuvakSignerChangePin", msg);
      const size_t o = oldPin.text.size(), n = newPin.text.size();
      // Zero passes both length tests, so an empty PIN reaches ChangeStep. If both are empty it
      // returns 5, which is no retry status and so ends the loop.
      if (o != 0 && (o < 4 || o > 16)) {
        prompt = Utf8ToAnsi(u8"原口令输入长度错误，请重新输入（长度4-16）");
        continue;
      }
      if (n != 0 && (n < 4 || n > 16)) {
        prompt = Utf8ToAnsi(u8"新口令输入长度错误，请重新输入（长度4-16）");
        continue;
      }
      const int r = ChangeStep(exchange, oldPin.text, newPin.text, msg);
      if (IsRetry(r) && sw::PinTriesLeft(r) > 0) {
        char buf[160];
        snprintf(buf, sizeof buf,
                 Utf8ToAnsi(u8"口令修改错误，还有%d次验证机会。请重新输入口令（长度4-16）").c_str(),
                 sw::PinTriesLeft(r));
        prompt = buf;
        continue;
      }
      return r;
    }
  });
}
