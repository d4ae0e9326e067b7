/*
 * Converts between the card's 50-byte block and the structures through one ordered field list,
 * used for both packing and unpacking. The order and widths of that list are the card layout, so a
 * change there alters both directions at once.
 */
#include "card/public_info_codec.h"

#include "card/field_codec.h"

namespace chip {
namespace {
// The entries point at the caller's variables, which must outlive the list.
std::vector<Field> TypeFields(int& type1, double& date1, int& type2, double& date2) {
  return {{&type1, kFieldInteger, 2}, {&date1, kFieldDate, 4},
          {&type2, kFieldInteger, 2}, {&date2, kFieldDate, 4}};
}

// The widths put the texts at 0 and 12, the person types at 30, the fund type at 42, three flags
// at 44-46 and the relation at 47-49.
std::vector<Field> InfoFields(SocialSecurityInfo& s) {
  std::vector<Field> f = {{&s.manualNo, kFieldText, 12}, {&s.socialSecurityNo, kFieldText, 18}};
  for (const Field& t : TypeFields(s.personType1, s.personType1Date, s.personType2,
                                   s.personType2Date))
    f.push_back(t);
  f.insert(f.end(), {{&s.fundType, kFieldInteger, 2},
                     {&s.ytFlag, kFieldInteger, 1},
                     {&s.jcFlag, kFieldInteger, 1},
                     {&s.sarsFlag, kFieldInteger, 1},
                     {&s.relation, kFieldInteger, 3}});
  return f;
}
}  // namespace

std::vector<unsigned char> PackSocialSecurityInfo(const SocialSecurityInfo& info) {
  // Copied because the field list needs non-const pointers.
  SocialSecurityInfo s = info;
  return PackFields(InfoFields(s));
}

SocialSecurityInfo UnpackSocialSecurityInfo(const unsigned char* bytes) {
  SocialSecurityInfo s;
  UnpackFields(bytes, kPublicInfoSize, InfoFields(s));
  return s;
}

std::vector<unsigned char> PackPersonTypes(const PersonTypes& types) {
  PersonTypes t = types;
  return PackFields(TypeFields(t.type1, t.date1, t.type2, t.date2));
}

PersonTypes UnpackPersonTypes(const unsigned char* bytes) {
  PersonTypes t;
  UnpackFields(bytes, kPersonTypesSize, TypeFields(t.type1, t.date1, t.type2, t.date2));
  return t;
}

}  // namespace chip
