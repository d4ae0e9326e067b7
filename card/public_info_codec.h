#pragma once
// Card images of the public-information block (binary file 0x0C): the
// insurance identity of bytes 0-49 and the person types of bytes 30-41.
#include <vector>

#include "card/records.h"

namespace chip {

constexpr int kPublicInfoSize = 50;
constexpr int kPersonTypesOffset = 30;
constexpr int kPersonTypesSize = 12;
constexpr int kManualNoSize = 12;

// Texts cut or zero-padded; numbers BCD; the relation a 3-byte BCD number.
std::vector<unsigned char> PackSocialSecurityInfo(const SocialSecurityInfo& info);
SocialSecurityInfo UnpackSocialSecurityInfo(const unsigned char* bytes);

// Bytes 30-41: type 1, its date, type 2, its date.
struct PersonTypes {
  int type1 = 0;
  double date1 = 0;
  int type2 = 0;
  double date2 = 0;
};
std::vector<unsigned char> PackPersonTypes(const PersonTypes& types);
PersonTypes UnpackPersonTypes(const unsigned char* bytes);

}  // namespace chip
