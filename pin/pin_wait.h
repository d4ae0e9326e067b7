#pragma once
// The PIN wait: the pad is read on a worker thread while a modal wait dialog
// ("输入密码中") runs on the caller's thread; its Cancel asks the pad to stop.
#include <string>

#include "pin/keyboard.h"

namespace pin {

// Reads `length` (above 0) digits through `pad`. Returns the pad's result
// with the digits in `pin` on 0 (`pin` emptied otherwise), or -73 when the
// dialog could not be shown (the pad is then not asked at all) or its window
// went away unanswered (the pad read is cancelled then). The worker has
// ended when this returns.
int WaitForPin(keyboard& pad, int mode, int length, int timeoutSeconds, std::string& pin);

}  // namespace pin
