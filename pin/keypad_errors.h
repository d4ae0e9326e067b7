#pragma once
// The result codes of the PIN-pad library and of the pad kits, with the
// message texts the exports hand back (code page 936).
#include <string>

namespace pin {

enum KeypadCode : int {
  kOk = 0,
  kPadNotOpen = -1,        // also a pad that fails the identity check
  kNoDriver = -70,
  kDigestInputEmpty = -71,
  kBadPinLength = -72,
  kUnknownException = -73,
  kBadButtonType = -78,
  kEmptyMessage = -79,
  kDialogNotShown = -80,  // no window, terminal nor script could show the box
  kDigestFailed = -991,
  kNoKeyBoardName = -992,
  kNoOpenEntry = -993,
  kNoCloseEntry = -994,
  kNoGetVerEntry = -995,
  kNoDisplayEntry = -996,
  kNoClearEntry = -997,
  kNoGetPasswordEntry = -998,
  kNoCancelEntry = -999,
  kDriverNotLoaded = -1000,
};

// The text for `code`, or "未知错误" for a code not in the table.
const std::string& KeypadErrorText(int code);

}  // namespace pin
