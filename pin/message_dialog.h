#pragma once
// The operator message box of the PIN-pad library.
#include <string>

namespace pin {

// Shows `text` under `title` (code page 936) with the buttons of `type`
// (0: OK alone; 1: OK and Cancel; 0x100 added: Cancel has the focus).
// Returns 1 (OK), 2 (Cancel) or kMessageNotShown when no form could show it.
constexpr int kMessageNotShown = 3;
int ShowMessageDialog(const std::string& text, const std::string& title, int type);

}  // namespace pin
