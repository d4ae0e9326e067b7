#pragma once
// The forms behind platform/dialog.h: scripted, window and terminal.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace platform::dialog::detail {

// What happened to a shown wait dialog since the last look.
enum class WaitInput {
  None,
  Cancel,  // once for each press of Cancel (or close from the frame)
  Gone,    // the window went away without an answer
};

// A shown wait dialog.
class WaitForm {
 public:
  virtual ~WaitForm() = default;
  virtual void Progress(int position) = 0;
  virtual WaitInput Input() = 0;
  virtual void Close(int position) = 0;
};

// A message box a form put up but that went away without an answer (its
// window program ended): no later form is asked.
constexpr int kUnanswered = 0;

class Form {
 public:
  virtual ~Form() = default;
  // kOk, kCancel, kUnanswered, or nothing when this form could not show it.
  virtual std::optional<int> MessageBox(const std::string& text, const std::string& caption,
                                        Buttons buttons, Focus focus) = 0;
  // `whileComing` runs while a window of this form is on its way (a form
  // that shows its dialog at once never calls it).
  virtual std::unique_ptr<WaitForm> OpenWait(const WaitOptions& options, const WhileComing& whileComing) = 0;
  virtual std::unique_ptr<KeyEntry> OpenKeys(const KeyEntryLayout& layout) = 0;
};

// The scripted form when TUVAK_DIALOG_SCRIPT is set, else nothing.
std::unique_ptr<Form> OpenScriptForm();
// The window form when a display is set and the window program is found.
std::unique_ptr<Form> OpenWindowForm();
// The terminal form when /dev/tty can be opened, else nothing.
std::unique_ptr<Form> OpenTerminalForm();

// Splits a line into blank-separated tokens.
std::vector<std::string> Tokens(const std::string& line);

}  // namespace platform::dialog::detail
