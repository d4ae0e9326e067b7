#pragma once
// The export of the touch keypad TuvakTouchKeys, under its C++ name.
#include "platform/export.h"

// The on-screen PIN keypad: 0 and the digits (at most 6) in `digits`, -1
// when the holder chose not to use the personal account, or
// kTouchKeysNotShown when no keypad could be put before the holder (no
// display, terminal nor script) or it went away unanswered: that is no
// decline, and the caller must not act on it as one.
TVK_EXPORT_CXX int fnTuvakTouchKeys(wchar_t* digits);

constexpr int kTouchKeysNotShown = -2;
