#pragma once
// The exports of the card library TuvakChip: device opening, the person
// read, the outpatient and trade records, PIN, signature and device state.
// Every export returns a CardResultCode (0 success, a negative library code
// or a card status word) and writes its message text in code page 936.
// Caller and library share one standard-library build (texts, records and
// sequences cross the boundary as std:: objects).
#include <string>
#include <vector>

#include "card/records.h"
#include "platform/export.h"

// Device opening and closing.
TVK_EXPORT int Tvk_Open_CardDevice(std::string* unused1, std::string* unused2, std::string* mode,
                                   int* handle, std::string* terminalNo, std::string* message);
TVK_EXPORT int Tvk_Close_CardDevice(int handle, std::string* message);

// The person read.
TVK_EXPORT int Tvk_ReadCardPersonInfo(int handle, chip::CardPersonInfo* person,
                                      std::string* message);

// Outpatient treatment.
TVK_EXPORT int Tvk_ReadCardFirMZInfo(int handle, std::string* hospitalCode, double* date,
                                     std::string* message);
TVK_EXPORT int Tvk_WriteCardFirMZInfo(int handle, std::string hospitalCode, double date,
                                      std::string* message);
TVK_EXPORT int Tvk_ReadCardMzInfo(int handle, chip::CardMzInfo* record, std::string* message);
TVK_EXPORT int Tvk_ReadCardAllMzInfo(int handle, std::vector<chip::CardMzInfo>* records,
                                     std::string* message);
TVK_EXPORT int Tvk_WriteCardMzInfo(int handle, std::string text, chip::CardMzInfo record,
                                   std::string* message);
TVK_EXPORT int Tvk_WriteCardMzInfo2(int handle, std::string text, chip::CardMzInfo record,
                                    std::string* message);
TVK_EXPORT int Tvk_ClearCardMzInfo(int handle, std::string* message);
TVK_EXPORT int Tvk_ClearCardTreatmentInfo(int handle, std::string* message);
TVK_EXPORT int Tvk_GetVer(std::string* version);

// Trade records.
TVK_EXPORT int Tvk_ReadMZTradeInfo(int handle, std::vector<chip::MzTradeRecord>* records,
                                   std::string* message);
TVK_EXPORT int Tvk_WriteMZTradeInfo(int handle, std::string* text, chip::MzTradeRecord* record,
                                    std::string* message);
TVK_EXPORT int Tvk_ReadHospTradeInfo(int handle, std::vector<chip::HospTradeRecord>* records,
                                     std::string* message);
TVK_EXPORT int Tvk_WriteHospTradeInfo(int handle, std::string* text,
                                      chip::HospTradeRecord* record, std::string* message);

// PIN, signature and device state.
TVK_EXPORT int Tvk_VerifyPin(std::string* message);
TVK_EXPORT int Tvk_ChangePin(std::string* message);
TVK_EXPORT int Tvk_ChangePinData(int handle, std::string oldPin, std::string newPin,
                                 std::string* message);
TVK_EXPORT int Tvk_RsaSign(std::string data, std::string* signature, std::string* certSerial,
                           std::string* message);
TVK_EXPORT int Tvk_UnLockPin(std::string* message);
TVK_EXPORT int Tvk_CardInser(int handle, std::string* message);
TVK_EXPORT int Tvk_UserCardPowerOff(int handle, std::string* message);
TVK_EXPORT int Tvk_PrepareForSign(int handle, std::string* message);
TVK_EXPORT int Tvk_GetApduErrDesc(int handle, std::string* message);
TVK_EXPORT int Tvk_GetMedicareAuth(int handle, std::string* message);
