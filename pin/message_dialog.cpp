#include "pin/message_dialog.h"

#include "platform/codepage.h"
#include "platform/dialog.h"

namespace pin {

namespace {

// About what one line of the message edit holds (bytes of code page 936).
constexpr size_t kLineBytes = 56;

std::string Utf8(const std::string& ansi) {
  return platform::Utf16ToUtf8(platform::NarrowToUtf16(ansi));
}

}  // namespace

int ShowMessageDialog(const std::string& text, const std::string& title, int type) {
  namespace dlg = platform::dialog;
  std::string shown = text;
  // A single line stands one line lower in the box.
  if (text.find_first_of("\r\n") == std::string::npos && text.size() <= kLineBytes)
    shown = "\r\n" + text;
  auto buttons = (type & 0x0F) == 0 ? dlg::Buttons::Ok : dlg::Buttons::OkCancel;
  auto focus = (type & 0xF00) == 0x100 ? dlg::Focus::Cancel : dlg::Focus::Ok;
  auto answer = dlg::MessageBox(Utf8(shown), Utf8(title), buttons, focus);
  return answer ? *answer : kMessageNotShown;
}

}  // namespace pin
