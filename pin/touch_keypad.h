#pragma once
// The on-screen numeric keypad on which the card holder types the PIN at
// counters without a PIN pad; the digits go back to the caller as they are
// (the settlement engine digests them).
#include <string>

#include "platform/dialog.h"

namespace pin {

// The digits entered so far: at most six; a seventh is ignored.
class TouchKeypad {
 public:
  static constexpr size_t kMaxDigits = 6;
  enum class State { Entering, Confirmed, Declined, Gone };

  State Press(const platform::dialog::KeyPress& key);
  const std::wstring& digits() const { return digits_; }
  ~TouchKeypad();

 private:
  std::wstring digits_;
};

// Runs the keypad modally. 0 with the digits and a NUL in `digits` (room for
// at least 7 wide characters) when confirmed; -1, `digits` untouched, when
// declined; kTouchKeysNotShown, `digits` untouched, when the keypad could
// not be shown or went away unanswered.
int RunTouchKeypad(wchar_t* digits);

}  // namespace pin
