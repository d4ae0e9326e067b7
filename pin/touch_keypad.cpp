/*
 * Runs a modal PIN entry: each key from the dialog window passes through Press, and the state it
 * returns decides whether to redraw, hand over or give up. The digits gather in a local
 * TouchKeypad. The caller's buffer is written only on confirmation.
 */
#include "pin/touch_keypad.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstring>

#include "pin/tuvak_touch_keys.h"

namespace pin {

namespace dlg = platform::dialog;

TouchKeypad::~TouchKeypad() {
  // A plain memset on a dying object may be optimised away; OPENSSL_cleanse is not.
  if (!digits_.empty()) OPENSSL_cleanse(&digits_[0], digits_.size() * sizeof(wchar_t));
}

TouchKeypad::State TouchKeypad::Press(const dlg::KeyPress& key) {
  switch (key.kind) {
    case dlg::KeyKind::Digit:
      digits_ += static_cast<wchar_t>(key.digit);
      if (digits_.size() > kMaxDigits) digits_.resize(kMaxDigits);
      return State::Entering;
    case dlg::KeyKind::Delete:
      if (!digits_.empty()) digits_.pop_back();
      return State::Entering;
    case dlg::KeyKind::Confirm:
      return State::Confirmed;
    case dlg::KeyKind::Decline:
      return State::Declined;
    case dlg::KeyKind::Closed:
      return State::Gone;
  }
  return State::Entering;
}

int RunTouchKeypad(wchar_t* digits) {
  dlg::KeyEntryLayout layout;
  layout.caption = "密码";
  layout.style = dlg::KeyEntryLayout::Style::Keypad;
  auto window = dlg::KeyEntry::Open(layout);
  if (!window) return kTouchKeysNotShown;
  TouchKeypad keypad;
  // The keypad's buttons, for a form without them on screen.
  const std::string prompt = "[删除: Backspace] [确定: Enter] [不使用个人账户: Esc]";
  window->Show(prompt, 0);
  for (;;) {
    auto key = window->Next(std::chrono::milliseconds(1000));
    // No key yet just means another wait, so the loop itself sets no time limit.
    if (!key) continue;
    switch (keypad.Press(*key)) {
      case TouchKeypad::State::Entering:
        // Only the count goes to the window, not the digits.
        window->Show(prompt, keypad.digits().size());
        break;
      case TouchKeypad::State::Confirmed:
        // The extra one copies the NUL; confirming with nothing typed gives an empty string and
        // still 0.
        std::wmemcpy(digits, keypad.digits().c_str(), keypad.digits().size() + 1);
        return 0;
      case TouchKeypad::State::Declined:
        return -1;
      case TouchKeypad::State::Gone:
        return kTouchKeysNotShown;
    }
  }
}

}  // namespace pin
