#pragma once
// The export of the touch keypad TuvakTouchKeys, under its C++ name.
#include "platform/export.h"

// The on-screen PIN keypad: 0 and the digits (at most 6) in `digits`, or -1
// when the holder chose not to use the personal account.
TVK_EXPORT_CXX int fnTuvakTouchKeys(wchar_t* digits);
