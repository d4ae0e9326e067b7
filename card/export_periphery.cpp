// The exports of the issuing, hospital and approval desks: basic records,
// referral, in-hospital and card status, the public-information block, the
// in-hospital treatment and approval records, and the initialisation-file
// reader. Each hands over to its family's work.
#include "card/approvals.h"
#include "card/basic_info.h"
#include "card/in_hosp_treatment.h"
#include "card/profile_string.h"
#include "card/public_info.h"
#include "card/referral_status.h"
#include "card/tuvak_chip.h"

using chip::PublicField;

// ---- basic information ----
TVK_EXPORT int Tvk_ReadCardBasicInfo(int, std::string* identification, std::string* cardNumber,
                                     std::string* socialSecurityNumber, std::string* manualNumber,
                                     std::string* name, int* sex, double* birthDate,
                                     int* personType, int* jcFlag, double referenceDate,
                                     std::string* message) {
  // `texts` and `values` are matched by position, so a new text field must be added to both arrays
  // at the same place and the loop's count of 5 raised.
  std::string* texts[] = {identification, cardNumber, socialSecurityNumber, manualNumber, name};
  chip::BasicInfo info;
  // The card is read into a local record first, so a failed read returns its code with the
  // caller's value outputs untouched; only `message` is handed to the read itself.
  const int r = chip::ReadCardBasicInfo(&info, referenceDate, message);
  if (r != 0) return r;
  const std::string* values[] = {&info.identification, &info.cardNumber,
                                 &info.socialSecurityNumber, &info.manualNumber, &info.name};
  // Copying a string can throw when memory runs out. The result is then -1, with some texts
  // possibly already replaced but the numbers below not yet written.
  try {
    for (int i = 0; i < 5; ++i)
      if (texts[i]) *texts[i] = *values[i];
  } catch (...) {
    return -1;
  }
  // Each output pointer may be null when the caller does not need that value.
  if (sex) *sex = info.sex;
  if (birthDate) *birthDate = info.birthDate;
  if (personType) *personType = info.personType;
  if (jcFlag) *jcFlag = info.jcFlag;
  return 0;
}
// The leading int is accepted to keep the exported signature but has no effect here. Many exports
// below do the same, so check whether a parameter is named before relying on it.
TVK_EXPORT int Tvk_UpdateCardSerial(int, std::string cardNumber, std::string* message) {
  return chip::UpdateCardSerial(cardNumber, message);
}
TVK_EXPORT int Tvk_WriteCardBasicInfo(int, std::string socialSecurityNumber, std::string name,
                                      int sex, double birthDate, std::string* message) {
  return chip::WriteCardBasicInfo(socialSecurityNumber, name, sex, birthDate, message);
}
// Both records arrive by value, so the work runs on copies. Their layout is part of the exported
// interface: changing a field means that callers must be rebuilt with the same definition.
TVK_EXPORT int Tvk_WriteCardPersonInfo(int handle, chip::CardPersonInfo person,
                                       chip::CardInHospRecord inHosp, std::string* message) {
  return chip::WriteCardPersonInfo(handle, person, inHosp, message);
}

// ---- referral, in-hospital and card status ----
TVK_EXPORT int Tvk_ReadZZ(int, std::string* hospitalCode, double* date, std::string* message) {
  return chip::ReadZZ(hospitalCode, date, message);
}
// Only the first int goes on as the handle; the second is dropped. The read beside it uses no
// handle at all.
TVK_EXPORT int Tvk_WriteZZ(int handle, int, std::string hospitalCode, double date,
                           std::string* message) {
  return chip::WriteZZ(handle, hospitalCode, date, message);
}
// The unnamed string is ignored, so the text a caller passes there does not affect what is
// written.
TVK_EXPORT int Tvk_WriteInHospInfo(int handle, std::string, chip::CardInHospRecord inHosp,
                                   std::string* message) {
  return chip::WriteInHospInfo(handle, inHosp, message);
}
TVK_EXPORT int Tvk_WriteCardStatus(int handle, std::string* manualNo, int status,
                                   std::string* message) {
  return chip::WriteCardStatus(handle, manualNo, status, message);
}
// There is no message output here, so the return value is all the caller learns about a failure.
TVK_EXPORT int Tvk_CreateFile(int handle) { return chip::CreateFile(handle); }
// Works without a handle. The value is returned through `value`, which stands before the file name
// in the parameter list.
TVK_EXPORT int MyGetPrivateProfileString(std::string section, std::string key, std::string* value,
                                         std::string file) {
  return chip::GetProfileString(section, key, value, file);
}

// ---- the public-information block ----
TVK_EXPORT int Tvk_ReadSocialSecurityInfo(int handle, chip::SocialSecurityInfo* info,
                                          std::string* message) {
  return chip::ReadSocialSecurityInfo(handle, info, message);
}
// Takes the record by pointer, as the read does, but ignores both ints, whereas the read passes
// its handle on.
TVK_EXPORT int Tvk_WriteSocialSecurityInfo(int, int, chip::SocialSecurityInfo* info,
                                           std::string* message) {
  return chip::WriteSocialSecurityInfo(info, message);
}
// The outputs form two pairs, type1 with date1 and type2 with date2; keep that order when changing
// the call, since the two pairs have the same types and a swap would still compile.
TVK_EXPORT int Tvk_ReadPersonTypeAndDate(int, unsigned* type1, double* date1, unsigned* type2,
                                         double* date2, std::string* message) {
  return chip::ReadPersonTypeAndDate(type1, date1, type2, date2, message);
}
// The second int is dropped; the person type and its date go down together in one call.
TVK_EXPORT int Tvk_UpdatePersonType(int handle, int, int personType, double date,
                                    std::string* message) {
  return chip::UpdatePersonType(handle, personType, date, message);
}
TVK_EXPORT int Tvk_ClearCardPersonType(int, std::string* message) {
  return chip::ClearCardPersonType(message);
}
// This export and the five single-value updates that follow differ only in the PublicField they
// name, which tells UpdatePublicField what to change. A wrong enumerator would still compile and
// would direct the value to another field.
TVK_EXPORT int Tvk_UpdateMedicalInsuranceManualNo(int, std::string manualNo, std::string* message) {
  return chip::UpdatePublicField(PublicField::ManualNo, manualNo, message);
}
TVK_EXPORT int Tvk_UpdateSocialInsuranceNumber(int, std::string number, std::string* message) {
  return chip::UpdatePublicField(PublicField::SocialInsuranceNumber, number, message);
}
// Passes a number where the two exports above pass text, so UpdatePublicField must accept both
// kinds of value.
TVK_EXPORT int Tvk_UpdateFundType(int, int fundType, std::string* message) {
  return chip::UpdatePublicField(PublicField::FundType, fundType, message);
}
TVK_EXPORT int Tvk_UpdateYtFlag(int, int flag, std::string* message) {
  return chip::UpdatePublicField(PublicField::YtFlag, flag, message);
}
TVK_EXPORT int Tvk_UpdateJCFlag(int, int flag, std::string* message) {
  return chip::UpdatePublicField(PublicField::JcFlag, flag, message);
}
TVK_EXPORT int Tvk_UpdateSARSFlag(int, int flag, std::string* message) {
  return chip::UpdatePublicField(PublicField::SarsFlag, flag, message);
}
TVK_EXPORT int Tvk_UpdateRelation(int, int relation, std::string* message) {
  return chip::UpdatePublicField(PublicField::Relation, relation, message);
}
// From here on the updates have functions of their own, as their values are not passed through
// UpdatePublicField.
TVK_EXPORT int Tvk_UpdateDanBirthday(int, double date, std::string* message) {
  return chip::UpdateDanBirthday(date, message);
}
// The flag and the ratio code travel in one call, so a caller who changes one must supply the
// other too.
TVK_EXPORT int Tvk_UpdateOfficialInfo(int, int flag, std::string ratioCode, std::string* message) {
  return chip::UpdateOfficialInfo(flag, ratioCode, message);
}
TVK_EXPORT int Tvk_UpdateNation(int, int nation, std::string* message) {
  return chip::UpdateNation(nation, message);
}
// The flag and the serial arrive joined in one string and are passed on unsplit; any division of
// them belongs to UpdateMzAppFlag.
TVK_EXPORT int Tvk_UpdateMzAppFlag(int, std::string flagAndSerial, std::string* message) {
  return chip::UpdateMzAppFlag(flagAndSerial, message);
}
// Takes neither handle nor message; the factor comes back through the pointer and the outcome
// through the return value alone.
TVK_EXPORT int Tvk_GetYinzi3(std::string* factor) { return chip::GetYinzi3(factor); }
TVK_EXPORT int Tvk_UpdatePersonBaseInfo(int, std::string, std::string, std::string, std::string,
                                        std::string) {
  return 0;
}

// ---- in-hospital treatment records ----
TVK_EXPORT int Tvk_ReadTreatmentInfo(int, std::vector<chip::InHospYearTreatment>* years,
                                     chip::TreatmentCycleInfo* cycles, std::string* message) {
  return chip::ReadTreatmentInfo(years, cycles, message);
}
// The years and the cycles are handed over together, in the same order as in the read, so one call
// covers both parts. The two leading ints are ignored.
TVK_EXPORT int Tvk_WriteTreatmentInfo(int, int, std::vector<chip::InHospYearTreatment>* years,
                                      chip::TreatmentCycleInfo* cycles, std::string* message) {
  return chip::WriteTreatmentInfo(years, cycles, message);
}

// ---- approval records ----
TVK_EXPORT int Tvk_ReadTransplantInfo(int, std::vector<chip::TransplantInfo>* entries,
                                      std::string* message) {
  return chip::ReadTransplantInfo(entries, message);
}
// Passes the handle on, unlike the special-approval write below, which drops it. `manualNo` is a
// pointer in both, so the called function receives the caller's own string rather than a copy.
TVK_EXPORT int Tvk_WriteTransplantInfo(int handle, std::string* manualNo,
                                       std::vector<chip::TransplantInfo>* entries,
                                       std::string* message) {
  return chip::WriteTransplantInfo(handle, manualNo, entries, message);
}
TVK_EXPORT int Tvk_ReadSpecInfo(int, std::vector<chip::SpecInfo>* entries, std::string* message) {
  return chip::ReadSpecInfo(entries, message);
}
TVK_EXPORT int Tvk_WriteSpecInfo(int, std::string* manualNo, std::vector<chip::SpecInfo>* entries,
                                 std::string* message) {
  return chip::WriteSpecInfo(manualNo, entries, message);
}
// The second int is dropped, so only the handle, the date and the message reach the work function.
TVK_EXPORT int Tvk_WriteDEStartDate(int handle, int, double date, std::string* message) {
  return chip::WriteDEStartDate(handle, date, message);
}
TVK_EXPORT int Tvk_UpdateSpecHospCode(int handle, std::string code, std::string* message) {
  return chip::UpdateSpecHospCode(handle, code, message);
}
TVK_EXPORT int Tvk_ReadExaminationInfo(int, chip::ExaminationInfo* record, std::string* message) {
  return chip::ReadExaminationInfo(record, message);
}
// The handle and the manual number go along with the record here, while the matching read needs
// only the record and the message.
TVK_EXPORT int Tvk_WriteExaminationInfo(int handle, std::string* manualNo,
                                        chip::ExaminationInfo* record, std::string* message) {
  return chip::WriteExaminationInfo(handle, manualNo, record, message);
}
