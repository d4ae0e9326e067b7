#pragma once
// The upgrader's window "系统升级" (GTK 3): the instructions in red, the
// buttons "强制升级", "升级" and "关闭", and the result line.
namespace upgrader {

// Whether a window can be shown here (a display is named and opens).
bool WindowAvailable(int& argc, char**& argv);
// Shows the window until it is closed; the program's exit code.
int RunWindow();

}  // namespace upgrader
