#pragma once
// Card images of the referral and in-hospital file (binary file 0x0E, 34
// bytes): the referral block at offset 0 and the in-hospital block at 12.
#include <string>
#include <vector>

#include "card/records.h"

namespace chip {

constexpr int kReferralFileSize = 34;
constexpr int kReferralBlockSize = 12;
constexpr int kInHospBlockOffset = 12;
constexpr int kInHospBlockSize = 22;

// The 8 code characters (cut or zero-padded) and the date as BCD YYYYMMDD.
std::vector<unsigned char> PackReferral(const std::string& hospitalCode, double date);
// The code up to its first zero byte and the date.
void UnpackReferral(const unsigned char* bytes, std::string* hospitalCode, double* date);

// Flag, code, first code and date, second code, date and time.
std::vector<unsigned char> PackInHospBlock(const CardInHospRecord& record);
CardInHospRecord UnpackInHospBlock(const unsigned char* bytes);

}  // namespace chip
