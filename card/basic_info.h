#pragma once
// The card holder's basic records without the full person read: the basic
// read, the card number, the basic writer and the person writer. Results and
// messages as the exports of the same names give them.
#include <string>

#include "card/records.h"

namespace chip {

struct BasicInfo {
  std::string identification;  // 32 upper-case hexadecimal characters
  std::string cardNumber;
  std::string socialSecurityNumber;
  std::string manualNumber;
  std::string name;
  int sex = 0;
  double birthDate = 0;
  int personType = 0;
  int jcFlag = 0;
};

int ReadCardBasicInfo(BasicInfo* info, double referenceDate, std::string* message);
int UpdateCardSerial(const std::string& cardNumber, std::string* message);
int WriteCardBasicInfo(const std::string& socialSecurityNumber, const std::string& name, int sex,
                       double birthDate, std::string* message);
int WriteCardPersonInfo(int handle, const CardPersonInfo& person, const CardInHospRecord& inHosp,
                        std::string* message);

}  // namespace chip
