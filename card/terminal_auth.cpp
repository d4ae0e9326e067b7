/*
 * Brings the card reader into use and asks the online service whether the terminal may work.
 * Opening starts the reader, resets the card in slot 2, picks one of two applications there, reads
 * the 12-character terminal number and, for the first application only, sends that number to the
 * service. Opening returns 0 when no online step was needed, 1 when authorised and 2 when refused
 * with the reader left open; other results come after the reader is closed. Slot, card kind, mode
 * and key pair live in the shared Terminal() object, so the steps depend on their order.
 */
#include "card/terminal_auth.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/library_state.h"
#include "card/online_services.h"
#include "card/readers/card_reader_base.h"
#include "card/security.h"
#include "card/services/country_envelopes.h"
#include "support/status_words.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {
constexpr int kOpenFunction = 1;
constexpr int kCloseFunction = 2;

// The two selectors differ only in their third byte. OpenCardDevice tries kSx3 first and turns to
// kSx2 only when that select returns 1.
const unsigned char kSx2[15] = {0x73, 0x78, 0x32, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                                0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};
const unsigned char kSx3[15] = {0x73, 0x78, 0x33, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                                0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};

void Say(std::string* message, const char* utf8, int code) {
  if (!message) return;
  *message = Utf8ToAnsi(utf8);
  AppendErrorSuffix(message, kOpenFunction, code);
}

// SELECT 0016, READ BINARY 6, SELECT DF01 and the length check; 0 or the
// open's failure result with the message set.
int ReadTerminalNumber(CardTerminal& t, std::string* number, std::string* message) {
  unsigned char buf[256];
  int n = sizeof buf;
  const unsigned char ef0016[2] = {0x00, 0x16};
  t.SelectFile(1, ef0016, 2, buf, &n);  // the read that follows tells
  int got = 0;
  int r = t.ReadBinary(false, 0, 0, 0, buf, 6, &got);
  // A short read without an error code is reported as -1 in the message, while the caller gets -5
  // in both cases.
  if (r != 0 || got < 6) {
    Say(message, u8"读终端编号错误！", r != 0 ? r : -1);
    return -5;
  }
  const std::string text = HexOf(buf, 6);
  // The select takes the buffer size through n, so it is set back to 256 before each use.
  n = sizeof buf;
  const unsigned char df01[2] = {0xDF, 0x01};
  r = t.SelectFile(1, df01, 2, buf, &n);
  if (r != 0) {
    Say(message, u8"SAM卡结构错误！", r);
    return -3;
  }
  *number = text;
  if (number->size() != 12) {
    Say(message, u8"PSAM卡号长度错误！", kErrPsamNoLength);
    return -1;
  }
  return 0;
}

// Success is 1 here, not 0, so that OpenCardDevice can tell an authorised terminal from one that
// needed no authorisation. The hospital code and a fresh serial must both be at hand before the
// payload can be built.
int AuthoriseTerminal(const std::string& terminalNo, std::string* message) {
  std::string hospCode, error;
  int r = OnlineAuthRequest("GET_HOSPCODE", "", &hospCode, &error);
  if (r != 0) {
    if (message) {
      *message = Utf8ToAnsi(u8"开机认证(获取医院编码)失败:") + error;
      AppendErrorSuffix(message, kOpenFunction, r);
    }
    return r;
  }
  std::string serial;
  error.clear();
  r = MakeRequestSerial(&serial, &error);
  if (r != 0) {
    if (message) {
      *message = Utf8ToAnsi(u8"开机认证（生成请求流水号）失败:") + error;
      AppendErrorSuffix(message, kOpenFunction, r);
    }
    return r;
  }
  const std::string payload = PowerOnAuthPayload(hospCode, terminalNo, serial);
  OnlineLog().Write(Utf8ToAnsi(u8"POWER_ON_AUTH(DataIn)：") + payload, 0);
  std::string reply;
  error.clear();
  r = OnlineAuthRequest("POWER_ON_AUTH", payload, &reply, &error);
  OnlineLog().Write(Utf8ToAnsi(u8"POWER_ON_AUTH(DataOut)：") + reply, r);
  OnlineLog().Write(Utf8ToAnsi(u8"POWER_ON_AUTH(ErrInfo)：") + error, r);
  if (r == 0) return 1;
  if (r == 2) {
    // The text goes out without an error suffix, because the opening carries on with result 2.
    if (message) *message = error;
    return 2;
  }
  if (message) {
    *message = error;
    AppendErrorSuffix(message, kOpenFunction, r);
  }
  return r;
}
}  // namespace

int OnlineAuthRequest(const std::string& business, const std::string& payload, std::string* reply,
                      std::string* errorText) {
  // GET_HOSPCODE is sent without its payload; the other businesses wrap theirs in the envelope.
  const LCYBCountryEC::StringMap request =
      business == "GET_HOSPCODE" ? CountryEnvelope() : CountryEnvelope(payload);
  LCYBCountryEC::StringMap answer;
  LCYBCountryEC::StatInfoSeq messages;
  // Starts from the caller's text, which is why AuthoriseTerminal clears its error string before
  // each reuse.
  std::string error = errorText ? *errorText : std::string();
  int r = -1;
  try {
    r = Online().deal(business, request, answer, messages, error);
  } catch (...) {
    r = business == "POWER_ON_AUTH" ? 2 : -1;
  }
  if (r != 0) {
    if (business == "POWER_ON_AUTH") {
      bool refusal = false, fault = false;
      for (const auto& m : messages) {
        if (m.code < 1000 || m.code > 1998) refusal = true;
        else fault = true;
      }
      if (refusal) r = 2;
      // Tested last, so one fault outweighs any number of refusals: codes 999 and 1005 together
      // give -1, while 999 alone gives 2. The bounds 1000 and 1998 count as faults.
      if (fault) r = -1;
    } else {
      r = -1;
    }
    for (const auto& m : messages) error += WStringToString(m.text);
    if (errorText) *errorText = error;
    return r;
  }
  const auto it = answer.find(business == "GET_HOSPCODE" ? L"HospCode" : L"encryptData");
  // An answer without the expected field still returns 0, with an empty reply.
  if (reply) *reply = it == answer.end() ? std::string() : WStringToString(it->second);
  if (errorText) *errorText = error;
  return 0;
}

int MakeRequestSerial(std::string* serial, std::string* errorText) {
  unsigned char g[16];
  if (RAND_bytes(g, sizeof g) != 1) {
    if (errorText) *errorText = Utf8ToAnsi(u8"生成UUID失败！");
    return -1;
  }
  g[6] = static_cast<unsigned char>((g[6] & 0x0F) | 0x40);  // a version-4 GUID
  // Sets the top two bits to 10, as the GUID variant requires: 0xFF becomes 0xBF.
  g[8] = static_cast<unsigned char>((g[8] & 0x3F) | 0x80);
  const unsigned long data1 =
      (static_cast<unsigned long>(g[0]) << 24) | (g[1] << 16) | (g[2] << 8) | g[3];
  const unsigned data2 = (g[4] << 8) | g[5];
  const unsigned data3 = (g[6] << 8) | g[7];
  char text[40];
  // 8 + 4 + 4 + 16 digits make 32 characters, which fit the 40 with their terminator.
  snprintf(text, sizeof text, "%08lX%04X%04x%02X%02X%02X%02X%02X%02X%02X%02X", data1, data2, data3,
           g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  if (serial) *serial = text;
  return 0;
}

// Leading digits count, so "3x" gives 3. A result of 0 takes the default pair in ModeKeysFor.
int ModeNumber(const std::string& text) { return atoi(text.c_str()); }

ModeKeys ModeKeysFor(int mode) {
  switch (mode) {
    case 2: return {0x82, 0x86};
    case 3: return {0x81, 0x85};
    case 4: return {0x82, 0x86};
    case 5:
    case 6: return {0x00, 0x00};
    default: return {0x83, 0x87};
  }
}

int OpenCardDevice(const std::string& mode, int* handle, std::string* terminalNo,
                   std::string* message) {
  CardTerminal& t = Terminal();
  int r = 0;
  try {
    r = t.ReaderInit("", "");
  } catch (...) {
    // Nothing half-opened stays behind.
    try {
      t.CloseReader(t.readerHandle);
    } catch (...) {
    }
    Say(message, u8"ReaderInit 异常", -1);
    return -6;
  }
  // These three codes reach the caller unchanged and without a suffix; other start failures become
  // -2.
  if (r == -600 || r == -601 || r == -602) {
    if (message) *message = Utf8ToAnsi(u8"请检查读卡器服务程序是否正常！");
    t.CloseReader(t.readerHandle);
    return r;
  }
  if (r != 0) {
    Say(message, u8"请检查是否安装岚川社保卡专用读写器！", r);
    t.CloseReader(t.readerHandle);
    return -2;
  }
  if (handle) *handle = t.readerHandle;

  // A failure from here on closes the reader again.
  auto failed = [&](int result) {
    t.CloseReader(t.readerHandle);
    return result;
  };
  // ResetCard takes no slot argument, so the slot must be chosen before it.
  t.currentSlot = 2;
  unsigned char atr[64] = {};
  int atrLength = sizeof atr;
  r = t.ResetCard(atr, &atrLength);
  if (r != 0 && r != sw::kSuccess) {
    Say(message, u8"请检查SAM卡是否安装正确！", r);
    return failed(-2);
  }
  if (t.readerServicePresent && Online().askAppOpId) Online().askAppOpId();

  unsigned char buf[256];
  int n = sizeof buf;
  std::string number;
  r = t.SelectWithStatus(3, kSx3, 15, buf, &n);
  bool online = false;
  if (r == 0) {
    t.psamKind = 1;
    online = true;
  } else if (r == 1) {
    t.psamKind = 0;
    n = sizeof buf;
    r = t.SelectFile(3, kSx2, 15, buf, &n);
    if (r != 0) {
      Say(message, u8"SAM卡结构错误！", r);
      return failed(-3);
    }
  } else {
    Say(message, u8"SAM卡结构错误！", r);
    return failed(-3);
  }
  r = ReadTerminalNumber(t, &number, message);
  if (r != 0) return failed(r);
  if (terminalNo) *terminalNo = number;

  int result = 0;
  if (online) {
    result = AuthoriseTerminal(number, message);
    // A refusal (2) keeps the reader open just as 1 does, and the mode keys are still set.
    if (result != 1 && result != 2) return failed(result);
  }
  const int modeNumber = ModeNumber(mode);
  t.deviceMode = modeNumber;
  const ModeKeys keys = ModeKeysFor(modeNumber);
  t.modeKeyVersion = keys.version;
  t.modeKeyId = keys.id;
  // Mode 1 hands out the terminal number with the reader version appended. This comes after the
  // authorisation, which therefore sees the bare number.
  if (modeNumber == 1) {
    char version[20 + 1] = {};
    t.GetReaderVerInfo(t.readerHandle, version);
    // Ends the text even if the version fills all 20 characters.
    version[20] = '\0';
    number += version;
    if (terminalNo) *terminalNo = number;
  }
  OnlineLog().Write(Utf8ToAnsi(u8"Tvk_Open_CardDevice函数返回值为："), result);
  return result;
}

int CloseCardDevice(int handle, std::string* message) {
  CardTerminal& t = Terminal();
  if (!t.reader()) {
    if (message) {
      *message = Utf8ToAnsi(u8"请成功打开设备后再关闭设备！");
      AppendErrorSuffix(message, kCloseFunction, kErrCloseBeforeOpen);
    }
    return -1;
  }
  const int r = t.reader()->Close(handle);
  // The reader is let go and the handle cleared whatever Close returned; its result still reaches
  // the caller.
  t.AdoptReader(nullptr);
  t.readerHandle = 0;
  return r;
}

}  // namespace chip
