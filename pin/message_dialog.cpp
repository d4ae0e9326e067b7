#include "pin/message_dialog.h"

#include "platform/dialog.h"

namespace pin {

namespace {

// About what one line of the message edit holds (bytes of code page 936).
constexpr size_t kLineBytes = 56;

}  // namespace

int ShowMessageDialog(const std::string& text, const std::string& title, int type) {
  namespace dlg = platform::dialog;
  // Texts of any length are converted only as far as a window shows them.
  std::string shown = dlg::FromAnsi(text, dlg::kMostTextBytes);
  // A single line stands one line lower in the box.
  if (text.size() <= kLineBytes && text.find_first_of("\r\n") == std::string::npos) shown = "\r\n" + shown;
  auto buttons = (type & 0x0F) == 0 ? dlg::Buttons::Ok : dlg::Buttons::OkCancel;
  auto focus = (type & 0xF00) == 0x100 ? dlg::Focus::Cancel : dlg::Focus::Ok;
  auto answer = dlg::MessageBox(shown, dlg::FromAnsi(title, dlg::kMostCaptionBytes), buttons, focus);
  return answer ? *answer : kMessageNotShown;
}

}  // namespace pin
