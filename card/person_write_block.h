#pragma once
// The write block of the person writer: the items it takes from a person
// record and an in-hospital record, at the places the card records are cut
// from (EF06 values, the public-information block, the referral and
// in-hospital file).
#include <vector>

#include "card/records.h"

namespace chip {

constexpr int kPersonWriteBlockSize = 179;

// Where the card writes take their bytes from.
struct PersonWriteSlice {
  int offset;
  int length;
};
constexpr PersonWriteSlice kBlockName = {0, 30};
constexpr PersonWriteSlice kBlockSex = {30, 1};
constexpr PersonWriteSlice kBlockBirthDate = {31, 4};
constexpr PersonWriteSlice kBlockPublicInfo = {35, 50};
constexpr PersonWriteSlice kBlockSocialSecurityNo = {47, 18};
constexpr PersonWriteSlice kBlockReferral = {85, 34};
constexpr PersonWriteSlice kBlockNation = {160, 1};

// Numbers BCD of their item's length, dates BCD YYYYMMDD, texts cut or
// zero-padded; the sex its digit character, as EF06 record 0A holds it (a
// sex that is not one digit leaves the byte zero). The person record carries one person type: it is written
// with the reference date both as the earlier and as the current type.
std::vector<unsigned char> PackPersonWriteBlock(const CardPersonInfo& person,
                                                const CardInHospRecord& inHosp);

}  // namespace chip
