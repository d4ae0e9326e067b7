#pragma once
// The engine's only way into the card and PIN-pad libraries: one call per
// export, with the export's own parameters. A standard exception escaping
// an export becomes -100 with its text as the message; any other exception
// passes on to the engine's caller.
#include <string>

#include "card/records.h"

inline constexpr int kGuardedCallException = -100;

int CallOpen_CardDevice(std::string* providerName, std::string* readerPort, std::string* mode, int* handle,
                        std::string* terminalNo, std::string* message);
int CallClose_CardDevice(int handle, std::string* message);
int CallReadCardPersonInfo(int handle, chip::CardPersonInfo* person, std::string* message);
int CallReadCardFirMZInfo(int handle, std::string* hospitalCode, double* date, std::string* message);
int CallReadCardMzInfo(int handle, chip::CardMzInfo* record, std::string* message);
int CallWriteCardMzInfo(int handle, std::string text, chip::CardMzInfo record, std::string* message);
int CallWriteCardMzInfo2(int handle, std::string text, chip::CardMzInfo record, std::string* message);
int CallPrepareForSign(int handle, std::string* message);
int CallRsaSign(std::string data, std::string* signature, std::string* certSerial, std::string* message);
int CallUserCardPowerOff(int handle, std::string* message);
int CallWriteMZTradeInfo(int handle, std::string* unused, chip::MzTradeRecord* record, std::string* message);
int CallCardInser(int handle, std::string* message);
int CallGetApduErrDesc(int handle, std::string* message);

int CallOpenKeyboard(std::string* message);
int CallDisplayStr(std::string* line1, std::string* line2, std::string* message);
int CallGetPwd_Ciphertext(int mode, int pinLength, int timeoutSeconds, std::string* ciphertext,
                          std::string* message);
int CallShowMsgbox(std::string* text, std::string* title, int type, int* button, std::string* message);

// The touch keyboard's PIN in the PIN-pad's digest form: `pin` gets the
// fixed suffix appended (the caller passes a temporary copy) and the digest
// goes to `ciphertext`.
int CallEncryptPwd(std::string* ciphertext, std::string* pin, std::string* message);

// The engine's blank card person record (the card read fills it).
chip::CardPersonInfo MakeCardPersonInfo();
