#pragma once
// The upgrader's window "系统升级" (GTK 3): the instructions in red, the
// buttons "强制升级", "升级" and "关闭", and the result field.
#include <functional>

namespace upgrader {

// Shows the window until it is closed ("关闭", Esc, the window manager's
// close, or the end of the display); the program's exit code: what the
// updates it ran made of the installation (exit_codes.h), 0 when it ran
// none. Closed while an update runs, the window goes at once and the
// program ends when the update has ended.
// A window that is not on the screen within the dialogs' bound (the display
// cannot be opened, does not answer, or its window manager does not put the
// window up) counts as none: the program then runs `withoutWindow`, and its
// result is the exit code.
int RunWindow(int& argc, char**& argv, const std::function<int()>& withoutWindow);

}  // namespace upgrader
