/*
 * Answers the card, signing and PIN-pad calls from a script instead of a device. Each export goes
 * through the one FakeDevices object behind Fake(): a test sets results there, the export records
 * or counts what it was given where a test may ask for it, then returns the scripted result. The
 * object lives as long as the process, so settings and records stay until Reset().
 */
#include "support/text_convert.h"
#include "engine/tests/fake_devices.h"

#include <stdexcept>

#include "card/tuvak_chip.h"
#include "pin/pin_digest.h"
#include "pin/tuvak_keypad.h"
#include "pin/tuvak_touch_keys.h"

// The function static is built on the first call and handed out by reference, so tests and exports
// work on the same object.
FakeDevices& Fake() {
  static FakeDevices devices;
  return devices;
}

namespace {

// Picks the script entry for call number `index`, the last entry repeating: with {-1, 0}, call 0
// gives -1 and calls 1, 2 and later give 0.
template <class T>
T Take(const std::vector<T>& list, std::size_t index, T fallback) {
  // Must come first: on an empty list size() - 1 would wrap to a huge value and the access would
  // run out of range.
  if (list.empty()) return fallback;
  return list[std::min(index, list.size() - 1)];
}

}  // namespace

TVK_EXPORT int Tvk_Open_CardDevice(std::string*, std::string*, std::string* mode, int* handle,
                                   std::string* terminalNo, std::string* message) {
  FakeDevices& f = Fake();
  // Recorded before the throw, so an Open that throws still shows its mode.
  f.modesSeen.push_back(*mode);
  if (f.throwOnOpen) throw std::runtime_error("kit exploded");
  *handle = f.handle;
  *terminalNo = f.terminalNo;
  *message = f.openMessage;
  // The outputs above are filled for a refusal too, so a result of 2 still hands back the handle
  // and the message.
  return f.openResult;
}

TVK_EXPORT int Tvk_Close_CardDevice(int, std::string* message) {
  ++Fake().closeCalls;
  if (Fake().closeResult != 0) *message = WStringToString(L"关闭失败");
  return Fake().closeResult;
}

TVK_EXPORT int Tvk_ReadCardPersonInfo(int, chip::CardPersonInfo* person, std::string* message) {
  FakeDevices& f = Fake();
  f.referenceDateSeen = person->referencedate;
  // Failed reads count as well.
  ++f.personReads;
  if (f.readPersonResult != 0) {
    *message = WStringToString(L"读卡失败");
    return f.readPersonResult;
  }
  // The caller's reference date is an input inside the record; it is kept aside because the
  // scripted person overwrites the whole record.
  double reference = person->referencedate;
  *person = f.person;
  person->referencedate = reference;
  return 0;
}

TVK_EXPORT int Tvk_ReadCardFirMZInfo(int, std::string* hospitalCode, double* date, std::string* message) {
  if (Fake().readFirstResult != 0) {
    *message = WStringToString(L"首诊读取失败");
    return Fake().readFirstResult;
  }
  *hospitalCode = "H001";
  *date = 43831;
  return 0;
}

TVK_EXPORT int Tvk_ReadCardMzInfo(int, chip::CardMzInfo* record, std::string* message) {
  // The year is the caller's input and is noted even when the read then fails.
  Fake().mzInfoYears.push_back(record->year);
  if (Fake().mzInfoResult != 0) {
    *message = WStringToString(L"门诊信息读取失败");
    return Fake().mzInfoResult;
  }
  // Saved for the same reason as the reference date: the scripted record would replace the year
  // asked for.
  int year = record->year;
  *record = Fake().mzInfo;
  record->year = year;
  return 0;
}

TVK_EXPORT int Tvk_WriteCardMzInfo(int, std::string icNo, chip::CardMzInfo record, std::string* message) {
  FakeDevices& f = Fake();
  // A failed write returns before it is recorded, so mzInfoWrites holds successful writes only.
  if (f.writeMzInfoResult != 0) {
    *message = WStringToString(L"写卡失败");
    return f.writeMzInfoResult;
  }
  f.mzInfoWrites.emplace_back(icNo, record);
  return 0;
}

TVK_EXPORT int Tvk_WriteCardMzInfo2(int, std::string icNo, chip::CardMzInfo record, std::string* message) {
  FakeDevices& f = Fake();
  // Unlike the write above, this one is recorded before the result is looked at.
  f.mzInfo2Writes.emplace_back(icNo, record);
  if (f.writeMzInfo2Result != 0) *message = WStringToString(L"写卡失败");
  return f.writeMzInfo2Result;
}

TVK_EXPORT int Tvk_PrepareForSign(int, std::string* message) {
  if (Fake().prepareSignResult != 0) *message = WStringToString(L"准备签名失败");
  return Fake().prepareSignResult;
}

TVK_EXPORT int Tvk_RsaSign(std::string data, std::string* signature, std::string* serial, std::string* message) {
  FakeDevices& f = Fake();
  // Both outputs are half filled before the throw, so a test can see whether the caller clears
  // them. The text is not recorded in this case.
  if (f.signThrows) {
    *signature = "partial";
    *serial = "partial";
    throw std::runtime_error("sign exploded");
  }
  // A refused signature still leaves its text here.
  f.signedTexts.push_back(data);
  if (f.signResult != 0) {
    *message = WStringToString(L"签名失败");
    return f.signResult;
  }
  *signature = f.signer ? f.signer(data) : std::string("c2lnbmF0dXJl");
  *serial = f.signSerial;
  return 0;
}

TVK_EXPORT int Tvk_UserCardPowerOff(int, std::string* message) {
  ++Fake().powerOffCalls;
  if (Fake().powerOffResult != 0) *message = WStringToString(L"下电失败");
  return Fake().powerOffResult;
}

TVK_EXPORT int Tvk_WriteMZTradeInfo(int, std::string*, chip::MzTradeRecord* record, std::string* message) {
  FakeDevices& f = Fake();
  f.writtenTrades.push_back(*record);
  if (f.writeTradeResult != 0) *message = WStringToString(L"写交易记录失败");
  return f.writeTradeResult;
}

TVK_EXPORT int Tvk_CardInser(int, std::string* message) {
  *message = "library text";
  return Fake().insertResult;
}
// Appends to the caller's text rather than replacing it: "x" becomes "x80360000" with the default
// line.
TVK_EXPORT int Tvk_GetApduErrDesc(int, std::string* message) {
  *message += Fake().apduLogLine;
  return 0;
}

TVK_EXPORT int Tvk_OpenKeyboard(std::string* err) {
  ++Fake().openKeyboardCalls;
  if (Fake().openKeyboardResult != 0) *err = WStringToString(L"键盘不存在");
  return Fake().openKeyboardResult;
}

TVK_EXPORT int Tvk_DisplayStr(std::string* line1, std::string*, std::string*) {
  Fake().displayed.push_back(*line1);
  return 0;
}

TVK_EXPORT int Tvk_GetPwd_Ciphertext(int mode, int, int, std::string* cipher, std::string* err) {
  FakeDevices& f = Fake();
  // Taken before the push, so the first read has index 0. Results and pins share this index and
  // failed reads use it up: with results {-1, 0} and pins {"111111", "222222"}, the second read
  // answers for "222222".
  std::size_t n = f.pinModes.size();
  f.pinModes.push_back(mode);
  int r = Take(f.pinResults, n, 0);
  if (r != 0) {
    *err = WStringToString(L"超时");
    return r;
  }
  *cipher = *pin::Sm3Hex(Take(f.pins, n, std::string("123456")) + pin::kPinSuffix);
  return 0;
}

// Digests the input as it stands; the suffix must already be in it, whereas the PIN read above
// adds it itself.
TVK_EXPORT int Tvk_EncryptPwd(std::string* out, std::string* in, std::string* err) {
  FakeDevices& f = Fake();
  f.encryptInputs.push_back(*in);
  if (f.encryptResult != 0) {
    *err = WStringToString(L"摘要失败");
    return f.encryptResult;
  }
  *out = *pin::Sm3Hex(*in);
  return 0;
}

TVK_EXPORT int Tvk_ShowMsgbox(std::string* text, std::string*, int, int* button, std::string*) {
  FakeDevices& f = Fake();
  std::size_t n = f.boxes.size();
  f.boxes.push_back(*text);
  *button = Take(f.buttons, n, 1);
  return 0;
}

int fnTuvakTouchKeys(wchar_t* digits) {
  FakeDevices& f = Fake();
  // The post-increment makes the index the number of earlier calls, declined ones included.
  int r = Take(f.touchResults, static_cast<std::size_t>(f.touchCalls++), 0);
  if (r == 0) {
    std::wstring w(f.touchDigits.begin(), f.touchDigits.end());
    // Runs one step past the digits to write the terminator, so "123456" needs room for seven wide
    // characters. A non-zero result leaves the buffer untouched.
    for (std::size_t i = 0; i <= w.size(); ++i) digits[i] = i < w.size() ? w[i] : L'\0';
  }
  return r;
}
