#pragma once
// The exports of the PIN-pad libraries the engine binds (TuvakKeypad's C
// names, TuvakTouchKeys' C++ name). The card library's are in
// card/tuvak_chip.h.
#include <string>

#include "platform/export.h"

TVK_EXPORT int Tvk_OpenKeyboard(std::string* err);
TVK_EXPORT int Tvk_DisplayStr(std::string* line1, std::string* line2, std::string* err);
TVK_EXPORT int Tvk_GetPwd_Ciphertext(int mode, int length, int timeoutSeconds, std::string* cipher,
                                     std::string* err);
TVK_EXPORT int Tvk_EncryptPwd(std::string* out, std::string* in, std::string* err);
TVK_EXPORT int Tvk_ShowMsgbox(std::string* text, std::string* title, int type, int* button, std::string* err);

// The on-screen PIN keypad: 0 and the digits (at most 6) in `digits`, or -1
// when the holder chose not to use the personal account.
int fnTuvakTouchKeys(wchar_t* digits);
