#pragma once
// The public-information block (binary file 0x0C) read and written whole or
// in part, its single-field updates, and the small exports on neighbouring
// data. Results and messages as the exports of the same names give them.
#include <string>

#include "card/records.h"

namespace chip {

int ReadSocialSecurityInfo(int handle, SocialSecurityInfo* info, std::string* message);
int WriteSocialSecurityInfo(const SocialSecurityInfo* info, std::string* message);
int ReadPersonTypeAndDate(unsigned* type1, double* date1, unsigned* type2, double* date2,
                          std::string* message);
int UpdatePersonType(int handle, int personType, double date, std::string* message);
int ClearCardPersonType(std::string* message);
int UpdateDanBirthday(double date, std::string* message);
int UpdateOfficialInfo(int flag, const std::string& ratioCode, std::string* message);
int UpdateNation(int nation, std::string* message);
int UpdateMzAppFlag(const std::string& flagAndSerial, std::string* message);
int GetYinzi3(std::string* factor);

// The single-field updates of the block (field_updates.cpp).
enum class PublicField {
  ManualNo,
  SocialInsuranceNumber,
  FundType,
  YtFlag,
  JcFlag,
  SarsFlag,
  Relation
};
int UpdatePublicField(PublicField field, const std::string& text, std::string* message);
int UpdatePublicField(PublicField field, int value, std::string* message);

// UPDATE BINARY of file 0x0C; on 6982 the mode keys are authenticated and the
// write sent once more. 0, the first write's status, or -1 after a refused
// authentication or retry (with `noRight` or `retryFailed` in the message).
struct RetryTexts {
  int function;
  const char* retryFailed;
  int noRightCode;  // the suffix's number for a refused authentication; 0: its own code
  bool reportOther;  // another status of the first write: its suffix on the message
};
int UpdateWithRetry(unsigned char offset, const unsigned char* data, int length,
                    const RetryTexts& texts, std::string* message);

}  // namespace chip
