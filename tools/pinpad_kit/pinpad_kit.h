#pragma once
// The exports of a stand-in PIN-pad kit: the pad operations under the
// maker's prefix KIT_PREFIX (empty for a pad library named by KeyBoardName),
// as a pad maker's kit offers them. PINPAD_NO_GETVER and PINPAD_NO_CANCEL
// leave an operation out.
#include "platform/export.h"

#ifndef KIT_PREFIX
#define KIT_PREFIX
#endif
#define KIT_CAT2(a, b) a##b
#define KIT_CAT(a, b) KIT_CAT2(a, b)
#define KIT(name) KIT_CAT(KIT_PREFIX, KIT_CAT(Keyboard_, name))

TVK_EXPORT int KIT(Open)(int* handle, const char* port);
TVK_EXPORT int KIT(Close)(int handle);
#ifndef PINPAD_NO_GETVER
TVK_EXPORT int KIT(GetVer)(int handle, char* buffer);
#endif
TVK_EXPORT int KIT(DisPlayStr)(int handle, int line, int column, const char* text);
TVK_EXPORT int KIT(ClearLCD)(int handle);
TVK_EXPORT int KIT(GetPassword)(int handle, int mode, int timeoutSeconds, int length, char* buffer);
#ifndef PINPAD_NO_CANCEL
TVK_EXPORT int KIT(CancelInputting)(int handle);
#endif
