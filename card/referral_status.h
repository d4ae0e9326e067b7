#pragma once
// The referral block, the in-hospital block and the card status, and the
// check whether a card belongs to this system. Results and messages as the
// exports of the same names give them.
#include <string>

#include "card/records.h"

namespace chip {

int ReadZZ(std::string* hospitalCode, double* date, std::string* message);
int WriteZZ(int handle, const std::string& hospitalCode, double date, std::string* message);
int WriteInHospInfo(int handle, const CardInHospRecord& record, std::string* message);
// Asks for the card again when the card refuses the first write, and writes
// again only to the card with the caller's manual number.
int WriteCardStatus(int handle, const std::string* manualNo, int status, std::string* message);
int CreateFile(int handle);

}  // namespace chip
