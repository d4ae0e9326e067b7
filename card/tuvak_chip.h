/*
 * Forms the flat call surface between a host program and the card library. Tvk_Open_CardDevice
 * passes out the handle that most of the other exports take first; the PIN check, signing and
 * version query are among those that take none. Results come back through pointer parameters,
 * while strings and records taken by value are the callee's own copies, so changes to them never
 * reach the caller. The outpatient exports have counterparts in card/treatment.h that do the card
 * work. The record types come from card/records.h, so a changed field there means rebuilding
 * library and callers together.
 */
#pragma once
// The exports of the card library TuvakChip: device opening, the person
// read, the outpatient and trade records, PIN, signature and device state,
// the basic records, referral, in-hospital and card status, the
// public-information block, the in-hospital treatment and approval records,
// and the initialisation-file reader.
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
// The handle comes in by value, so the caller's variable still holds the old number afterwards and
// must not be used again until a new opening has filled it.
TVK_EXPORT int Tvk_Close_CardDevice(int handle, std::string* message);

// The person read.
TVK_EXPORT int Tvk_ReadCardPersonInfo(int handle, chip::CardPersonInfo* person,
                                      std::string* message);

// Outpatient treatment.
TVK_EXPORT int Tvk_ReadCardFirMZInfo(int handle, std::string* hospitalCode, double* date,
                                     std::string* message);
// The first-diagnosis entry shares file 0x13 with the yearly records: it sits at offset 104, they
// start at offset 22. A change to the size or position of either has to keep the two apart.
TVK_EXPORT int Tvk_WriteCardFirMZInfo(int handle, std::string hospitalCode, double date,
                                      std::string* message);
TVK_EXPORT int Tvk_ReadCardMzInfo(int handle, chip::CardMzInfo* record, std::string* message);
// The years come from two files, and 2018 may sit in either until MergeYear2018 has moved it into
// 0x13. With an amount already there, fund types 3 and 33 are merged only up to a sum of 1300: 800
// and 400 become 1200, whereas 800 and 600 stay as two separate records.
TVK_EXPORT int Tvk_ReadCardAllMzInfo(int handle, std::vector<chip::CardMzInfo>* records,
                                     std::string* message);
// The worker chip::WriteCardMzInfo takes the record and a `second` switch but has no parameter for
// `text`.
TVK_EXPORT int Tvk_WriteCardMzInfo(int handle, std::string text, chip::CardMzInfo record,
                                   std::string* message);
// The parameter list equals that of Tvk_WriteCardMzInfo, so the compiler cannot tell a caller who
// picked the wrong one of the two.
TVK_EXPORT int Tvk_WriteCardMzInfo2(int handle, std::string text, chip::CardMzInfo record,
                                    std::string* message);
// The worker chip::ClearCardMzInfo takes only the message, so the handle given here is not passed
// on to it; the same holds for Tvk_ClearCardTreatmentInfo.
TVK_EXPORT int Tvk_ClearCardMzInfo(int handle, std::string* message);
TVK_EXPORT int Tvk_ClearCardTreatmentInfo(int handle, std::string* message);
TVK_EXPORT int Tvk_GetVer(std::string* version);

// Trade records.
TVK_EXPORT int Tvk_ReadMZTradeInfo(int handle, std::vector<chip::MzTradeRecord>* records,
                                   std::string* message);
// One record is written per call, although the matching read fills a whole vector. Text and record
// are passed by pointer here, unlike in the outpatient writes, so they must outlive the call.
TVK_EXPORT int Tvk_WriteMZTradeInfo(int handle, std::string* text, chip::MzTradeRecord* record,
                                    std::string* message);
TVK_EXPORT int Tvk_ReadHospTradeInfo(int handle, std::vector<chip::HospTradeRecord>* records,
                                     std::string* message);
TVK_EXPORT int Tvk_WriteHospTradeInfo(int handle, std::string* text,
                                      chip::HospTradeRecord* record, std::string* message);

// PIN, signature and device state.
TVK_EXPORT int Tvk_VerifyPin(std::string* message);
TVK_EXPORT int Tvk_ChangePin(std::string* message);
// Both PINs are supplied by the caller, whereas Tvk_ChangePin has no parameter for them and has to
// obtain them in another way.
TVK_EXPORT int Tvk_ChangePinData(int handle, std::string oldPin, std::string newPin,
                                 std::string* message);
// The data's length travels inside the std::string, so zero bytes within it do not cut it short.
// Signature and certificate serial come back separately.
TVK_EXPORT int Tvk_RsaSign(std::string data, std::string* signature, std::string* certSerial,
                           std::string* message);
TVK_EXPORT int Tvk_UnLockPin(std::string* message);
TVK_EXPORT int Tvk_CardInser(int handle, std::string* message);
TVK_EXPORT int Tvk_UserCardPowerOff(int handle, std::string* message);
TVK_EXPORT int Tvk_PrepareForSign(int handle, std::string* message);
// No status word is passed in, so the text can only concern an error that the library or the
// device still remembers.
TVK_EXPORT int Tvk_GetApduErrDesc(int handle, std::string* message);
TVK_EXPORT int Tvk_GetMedicareAuth(int handle, std::string* message);

// Basic information (issuing and maintenance).
TVK_EXPORT int Tvk_ReadCardBasicInfo(int handle, std::string* identification,
                                     std::string* cardNumber, std::string* socialSecurityNumber,
                                     std::string* manualNumber, std::string* name, int* sex,
                                     double* birthDate, int* personType, int* jcFlag,
                                     double referenceDate, std::string* message);
TVK_EXPORT int Tvk_UpdateCardSerial(int handle, std::string cardNumber, std::string* message);
// Takes only four of the values that Tvk_ReadCardBasicInfo returns; the card number has its own
// export, Tvk_UpdateCardSerial.
TVK_EXPORT int Tvk_WriteCardBasicInfo(int handle, std::string socialSecurityNumber,
                                      std::string name, int sex, double birthDate,
                                      std::string* message);
TVK_EXPORT int Tvk_WriteCardPersonInfo(int handle, chip::CardPersonInfo person,
                                       chip::CardInHospRecord inHosp, std::string* message);

// Referral, in-hospital and card status.
TVK_EXPORT int Tvk_ReadZZ(int handle, std::string* hospitalCode, double* date,
                          std::string* message);
// The extra int stands between handle and hospital code, so the arguments do not line up with
// those of Tvk_ReadZZ.
TVK_EXPORT int Tvk_WriteZZ(int handle, int unused, std::string hospitalCode, double date,
                           std::string* message);
TVK_EXPORT int Tvk_WriteInHospInfo(int handle, std::string unused, chip::CardInHospRecord inHosp,
                                   std::string* message);
TVK_EXPORT int Tvk_WriteCardStatus(int handle, std::string* manualNo, int status,
                                   std::string* message);
// Without a message parameter, the return value is the only report of a failure.
TVK_EXPORT int Tvk_CreateFile(int handle);
// The value of `key` in `section` of the initialisation file (at most 98
// characters, "" when missing); returns the number of characters.
TVK_EXPORT int MyGetPrivateProfileString(std::string section, std::string key, std::string* value,
                                         std::string file);

// The public-information block.
TVK_EXPORT int Tvk_ReadSocialSecurityInfo(int handle, chip::SocialSecurityInfo* info,
                                          std::string* message);
// The whole block is handed over, including fields the caller did not mean to change. The
// Tvk_Update exports below take single values instead.
TVK_EXPORT int Tvk_WriteSocialSecurityInfo(int handle, int unused, chip::SocialSecurityInfo* info,
                                           std::string* message);
TVK_EXPORT int Tvk_ReadPersonTypeAndDate(int handle, unsigned* type1, double* date1,
                                         unsigned* type2, double* date2, std::string* message);
// One type and one date are passed, though Tvk_ReadPersonTypeAndDate returns two pairs; no
// argument says which pair is meant.
TVK_EXPORT int Tvk_UpdatePersonType(int handle, int unused, int personType, double date,
                                    std::string* message);
TVK_EXPORT int Tvk_ClearCardPersonType(int handle, std::string* message);
TVK_EXPORT int Tvk_UpdateMedicalInsuranceManualNo(int handle, std::string manualNo,
                                                  std::string* message);
TVK_EXPORT int Tvk_UpdateSocialInsuranceNumber(int handle, std::string number,
                                               std::string* message);
TVK_EXPORT int Tvk_UpdateFundType(int handle, int fundType, std::string* message);
TVK_EXPORT int Tvk_UpdateYtFlag(int handle, int flag, std::string* message);
TVK_EXPORT int Tvk_UpdateJCFlag(int handle, int flag, std::string* message);
TVK_EXPORT int Tvk_UpdateSARSFlag(int handle, int flag, std::string* message);
TVK_EXPORT int Tvk_UpdateRelation(int handle, int relation, std::string* message);
TVK_EXPORT int Tvk_UpdateDanBirthday(int handle, double date, std::string* message);
TVK_EXPORT int Tvk_UpdateOfficialInfo(int handle, int flag, std::string ratioCode,
                                      std::string* message);
TVK_EXPORT int Tvk_UpdateNation(int handle, int nation, std::string* message);
// Flag and serial share one string, so the callee has to split them and the caller must keep to
// the layout it expects.
TVK_EXPORT int Tvk_UpdateMzAppFlag(int handle, std::string flagAndSerial, std::string* message);
TVK_EXPORT int Tvk_GetYinzi3(std::string* factor);
// Accepts the texts and does nothing with them; always 0.
TVK_EXPORT int Tvk_UpdatePersonBaseInfo(int handle, std::string text1, std::string text2,
                                        std::string text3, std::string text4, std::string text5);

// In-hospital treatment records.
TVK_EXPORT int Tvk_ReadTreatmentInfo(int handle, std::vector<chip::InHospYearTreatment>* years,
                                     chip::TreatmentCycleInfo* cycles, std::string* message);
// Years and cycles are the same two objects that Tvk_ReadTreatmentInfo fills, so what was read can
// be altered and handed back.
TVK_EXPORT int Tvk_WriteTreatmentInfo(int handle, int unused,
                                      std::vector<chip::InHospYearTreatment>* years,
                                      chip::TreatmentCycleInfo* cycles, std::string* message);

// Approval records.
TVK_EXPORT int Tvk_ReadTransplantInfo(int handle, std::vector<chip::TransplantInfo>* entries,
                                      std::string* message);
// The number of entries is known only from the vector's size; no separate count is passed.
// Tvk_WriteSpecInfo works the same way.
TVK_EXPORT int Tvk_WriteTransplantInfo(int handle, std::string* manualNo,
                                       std::vector<chip::TransplantInfo>* entries,
                                       std::string* message);
TVK_EXPORT int Tvk_ReadSpecInfo(int handle, std::vector<chip::SpecInfo>* entries,
                                std::string* message);
TVK_EXPORT int Tvk_WriteSpecInfo(int handle, std::string* manualNo,
                                 std::vector<chip::SpecInfo>* entries, std::string* message);
TVK_EXPORT int Tvk_WriteDEStartDate(int handle, int unused, double date, std::string* message);
TVK_EXPORT int Tvk_UpdateSpecHospCode(int handle, std::string code, std::string* message);
TVK_EXPORT int Tvk_ReadExaminationInfo(int handle, chip::ExaminationInfo* record,
                                       std::string* message);
// Takes a single record where the transplant and special-approval writes take a vector.
TVK_EXPORT int Tvk_WriteExaminationInfo(int handle, std::string* manualNo,
                                        chip::ExaminationInfo* record, std::string* message);
