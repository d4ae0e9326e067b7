/*
 * Turns the referral and in-hospital blocks into card bytes and back. One field list for each
 * block serves both directions, so packing and unpacking cannot drift apart; its order and widths
 * are the card layout.
 */
#include "card/referral_codec.h"

#include "card/field_codec.h"

namespace chip {
namespace {
// The list points into the caller's variables, which must outlive it.
std::vector<Field> ReferralFields(std::string& code, double& date) {
  return {{&code, kFieldText, 8}, {&date, kFieldDate, 4}};
}

// 1 + 8 + 1 + 4 + 1 + 7 makes the 22 bytes of kInHospBlockSize.
std::vector<Field> InHospFields(CardInHospRecord& r) {
  return {{&r.inHospFlag, kFieldInteger, 1}, {&r.hospitalCode, kFieldText, 8},
          {&r.firstCode, kFieldInteger, 1},  {&r.firstDate, kFieldDate, 4},
          {&r.secondCode, kFieldInteger, 1}, {&r.dateTime, kFieldDateTime, 7}};
}
}  // namespace

std::vector<unsigned char> PackReferral(const std::string& hospitalCode, double date) {
  std::string code = hospitalCode;
  return PackFields(ReferralFields(code, date));
}

void UnpackReferral(const unsigned char* bytes, std::string* hospitalCode, double* date) {
  std::string code;
  double d = 0;
  UnpackFields(bytes, kReferralBlockSize, ReferralFields(code, d));
  if (hospitalCode) *hospitalCode = code;
  if (date) *date = d;
}

std::vector<unsigned char> PackInHospBlock(const CardInHospRecord& record) {
  CardInHospRecord r = record;
  return PackFields(InHospFields(r));
}

CardInHospRecord UnpackInHospBlock(const unsigned char* bytes) {
  CardInHospRecord r;
  UnpackFields(bytes, kInHospBlockSize, InHospFields(r));
  return r;
}

}  // namespace chip
