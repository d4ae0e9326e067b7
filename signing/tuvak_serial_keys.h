#pragma once
// TuvakSerialKeys: the PIN dialogs, fed by a serial PIN pad on a named port
// or, without a port, by the keyboard. Texts in code page 936; PIN buffers
// hold at least 17 bytes.
#include "platform/export.h"

TVK_EXPORT int InputPin(const char* port, const char* prompt, int option, char* pin);
TVK_EXPORT int ChangePin(const char* port, const char* prompt, char* pin);
TVK_EXPORT int ChangePin2(const char* port, const char* prompt, char* oldPin, char* newPin);
TVK_EXPORT int GetInputPin(const char* prompt, char* pin);
TVK_EXPORT int GetChangePin(const char* prompt, char* oldPin, char* newPin);
