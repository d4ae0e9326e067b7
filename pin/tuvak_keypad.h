#pragma once
// The exports of the PIN-pad library TuvakKeypad. Texts are code page 936 in
// the caller's std::string objects (caller and library share one C++ run
// time); each returns 0 or a result code whose text lands in `err`.
#include <string>

#include "platform/export.h"

TVK_EXPORT int Tvk_OpenKeyboard(std::string* err);
TVK_EXPORT int Tvk_CloseKeyboard(std::string* err);
// The PIN as typed / as its digest (64 upper-case hexadecimal characters).
TVK_EXPORT int Tvk_GetPwd_Plaintext(int mode, int length, int timeoutSeconds, std::string* pin,
                                    std::string* err);
TVK_EXPORT int Tvk_GetPwd_Ciphertext(int mode, int length, int timeoutSeconds, std::string* cipher,
                                     std::string* err);
TVK_EXPORT int Tvk_DisplayStr(std::string* line1, std::string* line2, std::string* err);
TVK_EXPORT int Tvk_EncryptPwd(std::string* out, std::string* in, std::string* err);
TVK_EXPORT int Tvk_ShowMsgbox(std::string* text, std::string* title, int type, int* button,
                              std::string* err);
