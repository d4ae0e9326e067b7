// The C exports of TuvakKeypad. Texts are code page 936 in the caller's
// std::string objects (caller and library share one C++ run time).
#include <exception>
#include <string>
#include <vector>

#include "pin/keyboard_name.h"
#include "pin/keypad_errors.h"
#include "pin/keypad_log.h"
#include "pin/managed_keyboard.h"
#include "pin/message_dialog.h"
#include "pin/pin_digest.h"
#include "pin/pin_wait.h"
#include "pin/tuvak_keypad.h"

namespace {

using namespace pin;

// One owner from load to unload.
managed_keyboard& Owner() {
  // Built on the first call and kept until the library unloads. The reference below makes that
  // first call during loading, so no export has to construct the owner.
  static managed_keyboard owner(KeypadModuleDir());
  return owner;
}
[[maybe_unused]] managed_keyboard& kLoadedOwner = Owner();

// The common tail: the message for the result.
int Tail(int code, std::string* err) {
  *err = code == 0 ? std::string() : KeypadErrorText(code);
  return code;
}

// Runs an export's body and reports its code twice, as the return value and as text in `err`. An
// exception must not leave a C export, so whatever is thrown becomes kUnknownException, even when
// it comes from writing the text of a finished body. Building the error text can throw as well;
// the inner try then gives up the text but still returns the code.
template <typename F>
int Guarded(std::string* err, F&& body) {
  try {
    return Tail(body(), err);
  } catch (...) {
    try {
      *err = KeypadErrorText(kUnknownException);
    } catch (...) {
    }
    return kUnknownException;
  }
}

int ReadPin(int mode, int length, int timeoutSeconds, std::string& pin) {
  // WaitForPin sizes its buffer from the length, converted to an unsigned type, so zero and
  // negative values have to stop here, before a dialog appears.
  if (length <= 0) return kBadPinLength;
  return WaitForPin(Owner(), mode, length, timeoutSeconds, pin);
}

int Digest(std::string* out, const std::string& in) {
  // Empty input returns before `out` is touched; a digest that fails later leaves `out` empty. The
  // 64 checked below is the 32 bytes of SM3 at two hexadecimal digits each.
  if (in.empty()) return kDigestInputEmpty;
  auto hex = Sm3Hex(in);
  *out = hex ? *hex : std::string();
  return out->size() == 64 ? 0 : kDigestFailed;
}

// Clears a PIN-bearing local on every way out.
struct WipeOnExit {
  // A reference, so the guard must be declared after the string it clears: locals are destroyed in
  // reverse order, and the string has to be alive when Wipe runs.
  std::string& s;
  ~WipeOnExit() { Wipe(s); }
};

}  // namespace

TVK_EXPORT int Tvk_OpenKeyboard(std::string* err) {
  return Guarded(err, [] {
    int r = Owner().OpenAuto();
    KeypadLog("Tvk_OpenKeyboard", r);
    return r;
  });
}

TVK_EXPORT int Tvk_CloseKeyboard(std::string* err) {
  return Guarded(err, [] {
    int r = Owner().Close();
    KeypadLog("Tvk_CloseKeyboard", r);
    return r;
  });
}

TVK_EXPORT int Tvk_GetPwd_Plaintext(int mode, int length, int timeoutSeconds, std::string* pin,
                                    std::string* err) {
  return Guarded(err, [&] {
    std::string digits;
    WipeOnExit wipe{digits};
    int r = ReadPin(mode, length, timeoutSeconds, digits);
    KeypadLog("Tvk_GetPwd_Plaintext", r);
    if (r == 0) *pin = digits;
    return r;
  });
}

TVK_EXPORT int Tvk_GetPwd_Ciphertext(int mode, int length, int timeoutSeconds, std::string* cipher,
                                     std::string* err) {
  return Guarded(err, [&] {
    std::string digits;
    WipeOnExit wipeDigits{digits};
    int r = ReadPin(mode, length, timeoutSeconds, digits);
    // A failed read leaves before the log call, so the line logged below carries the digest's
    // result alone.
    if (r != 0) return r;
    std::string salted = digits + kPinSuffix;
    WipeOnExit wipeSalted{salted};
    std::string digest;
    WipeOnExit wipeDigest{digest};
    r = Digest(&digest, salted);
    KeypadLog("Tvk_GetPwd_Ciphertext(encrypttext):--", r);
    if (r == 0) *cipher = digest;
    return r;
  });
}

TVK_EXPORT int Tvk_DisplayStr(std::string* line1, std::string* line2, std::string* err) {
  return Guarded(err, [&] {
    managed_keyboard& owner = Owner();
    if (!owner.HasDriver()) return static_cast<int>(kNoDriver);
    int r = owner.ClearLCD();
    if (r != 0) return r;
    int line = 0;
    for (const std::string* text : {line1, line2}) {
      if (!text->empty()) {
        std::vector<char> copy(text->begin(), text->end());
        copy.push_back('\0');
        r = owner.DisplayStr(line, static_cast<int>(text->size()), copy.data());
        if (r != 0) return r;
      }
      ++line;
    }
    return 0;
  });
}

TVK_EXPORT int Tvk_EncryptPwd(std::string* out, std::string* in, std::string* err) {
  // `out` and `in` may be the same string, since the digest is complete before `out` is assigned.
  return Guarded(err, [&] { return Digest(out, *in); });
}

TVK_EXPORT int Tvk_ShowMsgbox(std::string* text, std::string* title, int type, int* button,
                              std::string* err) {
  return Guarded(err, [&] {
    // Just 0, 1 and 257 (0x101, OK and Cancel with the focus on Cancel) pass. 256 fits the mask
    // but is refused by the list.
    if ((type & ~0x0F0F) != 0 || type < 0 || !(type == 0 || type == 1 || type == 257))
      return static_cast<int>(kBadButtonType);
    if (text->empty() || title->empty()) return static_cast<int>(kEmptyMessage);
    int end = ShowMessageDialog(*text, *title, type);
    if (end == kMessageNotShown) return static_cast<int>(kDialogNotShown);
    // `button` is written for the answers 1 and 2 alone; on an error the caller's value stays.
    if (end != 1 && end != 2) return static_cast<int>(kUnknownException);
    *button = end;
    return 0;
  });
}
