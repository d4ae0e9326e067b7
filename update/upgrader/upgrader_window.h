#pragma once
// The upgrader's window "系统升级" (GTK 3): the instructions in red, the
// buttons "强制升级", "升级" and "关闭", and the result field.
namespace upgrader {

// Whether a window can be shown here (a display is named and opens).
bool WindowAvailable(int& argc, char**& argv);
// Shows the window until it is closed ("关闭", Esc or the window manager's
// close); the program's exit code: that of the last update it ran
// (exit_codes.h), 0 when it ran none. Closed while an update runs, the window
// goes at once and this returns when the update has ended.
int RunWindow();

}  // namespace upgrader
