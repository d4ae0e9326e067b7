// The one export of TuvakTouchKeys. It keeps its C++ (mangled) name, as the
// settlement engine binds it.
#include "pin/touch_keypad.h"
#include "pin/tuvak_touch_keys.h"

TVK_EXPORT_CXX int fnTuvakTouchKeys(wchar_t* digits) {
  try {
    return pin::RunTouchKeypad(digits);
  } catch (...) {
    return kTouchKeysNotShown;
  }
}
