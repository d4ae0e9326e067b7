/*
 * Carries out the PIN, signature and card-power operations on the shared terminal and turns their
 * results into a code and a message. VerifyPin, ChangePin and RsaSign go through the signing
 * library, which reaches the card by the CardApduExchange callback, while ChangePinData builds its
 * own card commands. UnLockPin and GetMedicareAuth use the card factor kept in the terminal, which
 * the person read sets, so that read has to come first.
 */
#include "card/pin_sign.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "card/card_exception.h"
#include "card/library_state.h"
#include "signing/tuvak_signer.h"
#include "support/status_words.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {
const char kCommunication[] = u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。";

// Replaces the caller's text and adds the suffix; a null message is skipped.
void Say(std::string* message, const std::string& text, int function, int code) {
  if (!message) return;
  *message = text;
  AppendErrorSuffix(message, function, code);
}

// The signing library's PIN operations: its text, or the communication text
// for -8.
int SignerPinCall(int (*call)(ApduExchangeCallback, char*), int function, std::string* message) {
  try {
    char buffer[200] = {};
    const int r = call(&CardApduExchange, buffer);
    // Ends the text even if the call filled the whole buffer.
    memset(buffer + sizeof buffer - 1, 0, 1);
    if (r == 0) return 0;
    if (r == -8) Say(message, Utf8ToAnsi(kCommunication), function, -8);
    else Say(message, buffer, function, r);
    return r;
  } catch (const CardException& e) {
    // Exceptions are reported under function 30, whichever PIN operation was running; `function`
    // marks only codes the call returned.
    Say(message, e.what(), 30, e.code());
    return e.code();
  } catch (...) {
    Say(message, Utf8ToAnsi(u8"未知异常！"), 30, kErrUnknown);
    return -1;
  }
}

std::string Base64(const unsigned char* bytes, int length) {
  // Four characters for each started group of three bytes, plus the zero EVP_EncodeBlock appends:
  // 128 bytes need 4 * 43 + 1 = 173. The returned count, 172, leaves that zero out.
  std::vector<unsigned char> out(static_cast<size_t>(4 * ((length + 2) / 3) + 1));
  const int n = EVP_EncodeBlock(out.data(), bytes, length);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

// "用户口令验证失败，" / "修改用户口令失败，" with the retry count or the
// blocked text.
std::string PinRefusal(const char* base, int r) {
  if (r == sw::kBlocked) return Utf8ToAnsi(u8"用户口令已锁定，需要解锁。");
  std::string text = Utf8ToAnsi(base);
  // The sign test comes first because a negative code such as -1 has all bits set and would match
  // the mask.
  if (r > 0 && (r & sw::kPinRetries) == sw::kPinRetries) {
    char tries[64];
    snprintf(tries, sizeof tries, "%s%d%s", Utf8ToAnsi(u8"还可以重试").c_str(), sw::PinTriesLeft(r),
             Utf8ToAnsi(u8"次。").c_str());
    text += tries;
  }
  return text;
}

// Sends a PIN-bearing command on slot 1; the buffer is wiped afterwards.
int SendPinCommand(CardTerminal& t, std::vector<unsigned char>& command) {
  unsigned char response[256];
  int n = sizeof response;
  // Returns the reader's result as it is, so callers must take both 0 and sw::kSuccess as success.
  // The command is zeroed and cannot be sent again.
  const int r = t.reader()->ApduCommand(t.readerHandle, 1, command.data(),
                                        static_cast<int>(command.size()), response, &n);
  std::fill(command.begin(), command.end(), 0);
  return r;
}
}  // namespace

// Packs two characters into one byte: "1234" becomes 12 34 in hex. A last unpaired character would
// be dropped, which is why ChangePinData refuses odd lengths before it gets here.
std::string PackPinPairs(const std::string& pin) {
  auto nibble = [](char c) -> unsigned char {
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    return static_cast<unsigned char>(c & 0x0F);
  };
  std::string out;
  for (size_t i = 0; i + 1 < pin.size(); i += 2)
    out += static_cast<char>((nibble(pin[i]) << 4) | nibble(pin[i + 1]));
  return out;
}

int VerifyPin(std::string* message) { return SignerPinCall(&TuvakSignerVerifyPin, 31, message); }

int ChangePin(std::string* message) { return SignerPinCall(&TuvakSignerChangePin, 32, message); }

int ChangePinData(const std::string& oldPin, const std::string& newPin, std::string* message) {
  constexpr int kFunction = 51;
  return RunExport(kFunction, message, [&]() -> int {
    CardTerminal& t = Terminal();
    t.RequireReader();
    t.currentSlot = 1;
    // The new PIN has a fixed range, while the old one is limited by the command size: with 8 new
    // digits it may have at most 108, since 5 + 54 + 1 + 4 = 64.
    const size_t n = oldPin.size(), m = newPin.size();
    if (m < 4 || m > 8) {
      Say(message, Utf8ToAnsi(u8"新密码位数必须在4-8范围内！"), kFunction, -1);
      return -1;
    }
    if (n % 2 != 0 || m % 2 != 0) {
      Say(message, Utf8ToAnsi(u8"新密码位数必须为偶数位！"), kFunction, -1);
      return -1;
    }
    // CHANGE PIN must fit the 64-byte command buffer: header, old, FF, new.
    if (5 + n / 2 + 1 + m / 2 > 64) {
      Say(message, Utf8ToAnsi(u8"原密码位数错误！"), kFunction, -1);
      return -1;
    }
    std::string oldPacked = PackPinPairs(oldPin), newPacked = PackPinPairs(newPin);
    std::vector<unsigned char> verify = {0x00, 0x20, 0x00, 0x00,
                                         static_cast<unsigned char>(oldPacked.size())};
    verify.insert(verify.end(), oldPacked.begin(), oldPacked.end());
    int r = SendPinCommand(t, verify);
    if (r != 0 && r != sw::kSuccess) {
      // SendPinCommand clears only its own buffer, so the packed copies are cleared here before
      // this early return.
      std::fill(oldPacked.begin(), oldPacked.end(), 0);
      std::fill(newPacked.begin(), newPacked.end(), 0);
      Say(message, PinRefusal(u8"用户口令验证失败，", r), kFunction, r);
      // A refused verification returns -1 and shows the card's status only in the message; a
      // refused change below returns the status itself.
      return -1;
    }
    // The length byte counts both PINs and the FF between them: 6 old and 8 new digits give 3 + 1
    // + 4 = 8.
    std::vector<unsigned char> change = {
        0x80, 0x5E, 0x01, 0x00,
        static_cast<unsigned char>(oldPacked.size() + 1 + newPacked.size())};
    change.insert(change.end(), oldPacked.begin(), oldPacked.end());
    change.push_back(0xFF);
    change.insert(change.end(), newPacked.begin(), newPacked.end());
    std::fill(oldPacked.begin(), oldPacked.end(), 0);
    std::fill(newPacked.begin(), newPacked.end(), 0);
    r = SendPinCommand(t, change);
    if (r == 0 || r == sw::kSuccess) return 0;
    Say(message, PinRefusal(u8"修改用户口令失败，", r), kFunction, r);
    return r;
  });
}

int RsaSign(const std::string& data, std::string* signature, std::string* certSerial,
            std::string* message) {
  constexpr int kFunction = 8;
  return RunExport(kFunction, message, [&]() -> int {
    Terminal().RequireReader();
    unsigned char sig[700] = {};
    int sigLength = 200;
    char serial[128] = {};
    char buffer[200] = {};
    const int r = TuvakSignerSign(&CardApduExchange,
                                  reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<int>(data.size()), sig, &sigLength, serial, buffer);
    buffer[sizeof buffer - 1] = '\0';
    serial[sizeof serial - 1] = '\0';
    if (r != 0) {
      // On failure neither the signature nor the serial is touched; after success either pointer
      // may be null and is then skipped.
      Say(message, buffer, kFunction, r);
      return r;
    }
    // A length outside the buffer counts as 0, so Base64 never reads past sig.
    if (sigLength < 0 || sigLength > static_cast<int>(sizeof sig)) sigLength = 0;
    if (signature) *signature = Base64(sig, sigLength);
    if (certSerial) *certSerial = serial;
    return 0;
  });
}

int UnLockPin(std::string* message) {
  constexpr int kFunction = 50;
  return RunExport(kFunction, message, [&]() -> int {
    CardTerminal& t = Terminal();
    bool set = false;
    // A factor of eight zero bytes means that none has been read. Otherwise the string is built
    // with an explicit length, as a zero byte may occur inside the factor.
    for (unsigned char b : t.cardFactor) set = set || b != 0;
    const std::string factor =
        set ? std::string(reinterpret_cast<const char*>(t.cardFactor), 8) : std::string();
    const int r = t.UnlockPin(factor, message);
    // Only the communication failure gets its text here; for other codes the message stays as the
    // terminal left it.
    if (r == -8) Say(message, Utf8ToAnsi(kCommunication), kFunction, -8);
    return r;
  });
}

int CardInser(int handle, std::string* message) {
  try {
    // Works on slot 1 of the handle the caller gives and does not ask for an open reader first.
    return Terminal().CardInsert(handle, 1);
  } catch (const CardException& e) {
    if (message) *message = e.what();
    return e.code();
  } catch (...) {
    Say(message, Utf8ToAnsi(u8"未知异常！"), 3, kErrUnknown);
    return -1;
  }
}

int UserCardPowerOff(std::string* message) {
  try {
    CardTerminal& t = Terminal();
    t.RequireReader();
    t.currentSlot = 1;
    const int r = t.PowerOffCard();
    if (r == 0) return 0;
    // The reader's code appears only in the message suffix; the caller gets -1 for every failure
    // code.
    if (r == -8) Say(message, Utf8ToAnsi(kCommunication), 41, -8);
    else Say(message, Utf8ToAnsi(u8"用户卡下电错误！"), 41, r);
    return -1;
  } catch (const CardException& e) {
    if (message) *message = e.what();
    return e.code();
  } catch (...) {
    Say(message, Utf8ToAnsi(u8"未知异常！"), 3, kErrUnknown);
    return -1;
  }
}

int PrepareForSign(std::string* message) {
  return RunExport(8, message, [&]() -> int {
    CardTerminal& t = Terminal();
    t.currentSlot = 1;
    // The same step the person read takes after the reset, again on slot 1. Its failures carry
    // function 42 in the suffix.
    const int r = t.DetectCardVersion();
    if (r == 0) return 0;
    if (r == -8) Say(message, Utf8ToAnsi(kCommunication), 42, -8);
    else Say(message, Utf8ToAnsi(u8"准备签名错误！"), 42, r);
    return -1;
  });
}

int GetApduErrDesc(std::string* message) {
  // Always appends to the caller's text.
  try {
    CardTerminal& t = Terminal();
    t.RequireReader();
    // Adds the reader's last log line. The function returns 0 even when no reader is open, so the
    // appended text is the only sign of a failure.
    if (message) *message += t.reader()->lastLogLine();
  } catch (const CardException& e) {
    if (message) {
      *message += e.what();
      AppendErrorSuffix(message, 8, e.code());
    }
  } catch (...) {
    if (message) {
      *message += Utf8ToAnsi(u8"未知异常！");
      AppendErrorSuffix(message, 8, kErrUnknown);
    }
  }
  return 0;
}

int GetMedicareAuth(std::string* message) {
  return RunExport(5, message, [&]() -> int {
    CardTerminal& t = Terminal();
    // Uses the factor as the last reset in a person read left it; the call itself does not reset
    // the card.
    const int r = t.AuthenticateUserCard(0x82, 0x86, t.cardFactor);
    if (r == 0) return 0;
    Say(message, Utf8ToAnsi(u8"无权限操作数据！"), 5, r);
    return -1;
  });
}

}  // namespace chip
