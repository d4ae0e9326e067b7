// Default records encode to the sizes their member lists imply. The member
// kinds below are written from the contracts' member tables, independently
// of the Slice files, so a member of the wrong type or a missing member
// shows up as a size or offset difference.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "CountryMZTrade.h"
#include "DSNationTrade.h"
#include "QELNTrade.h"
#include "Trade.h"
#include "encoded.h"

namespace {

using services::testing::Encoded;

// Kinds: s string, i int, h short, d double, b bool, q sequence, m map;
// any other word names a struct of the same table.
const std::map<std::string, std::string> kKinds = {
    // Outpatient module.
    {"LCYB::StatInfo", "h h s"},
    {"LCYB::Treatment", "i i d d d i d d d"},
    {"LCYB::FeeItem", "i s s s s s h d d d d d d i d s h s s s s s s s s i s s s"},
    {"LCYB::Recipe", "s s d s s s s s s s s i s s s s s s"},
    {"LCYB::MediCatalog", "d d d d d d d d d d d d d d d d d d d d d"},
    {"LCYB::CodeTextItem", "i s"},
    {"LCYB::TextTriple", "s s s"},
    {"LCYB::RedListInfo", "s i i b s b i d s s s s s s s s s s"},
    {"LCYB::Person", "s s s s i b s d i s d s i i s i d LCYB::RedListInfo"},
    {"LCYB::Trade",
     "s s s s s s i i d s s s s "            // 1-13
     "d d d d d d d d d d d d d d d d "      // 14-29
     "s s LCYB::Person q LCYB::Treatment LCYB::Treatment q LCYB::MediCatalog "  // 30-37
     "b i i s d m d s s q s s d s s q"},     // 38-53
    {"LCYB::ClientErrorInfo", "s s s s i s s d"},
    // QELN module.
    {"LCYBQELN::StatInfo", "h i s"},
    {"LCYBQELN::TextQuad", "s s s s"},
    {"LCYBQELN::RedListInfo", "s i i i s i i d s s s s s s s s s s s d s m"},
    {"LCYBQELN::Person",
     "s s s s s s s s s s s s s s s i i s s i s s s i i s i s s LCYBQELN::RedListInfo LCYBQELN::TextQuad m"},
    {"LCYBQELN::FeeItem", "i s s s s s h d d d d d d i d s h s s s s s s s s i s s s s m"},
    {"LCYBQELN::Recipe", "s s s s s s s s s s s i s s s s s s m"},
    {"LCYBQELN::Treatment", "i i d d d i d d d"},
    {"LCYBQELN::MediCatalog", "d d d d d d d d d d d d d d d d d d d d d"},
    {"LCYBQELN::CodeTextItem", "i s"},
    {"LCYBQELN::TextTriple", "s s s"},
    {"LCYBQELN::Trade",
     "s s s s s s i i s s s s s "
     "d d d d d d d d d d d d d d d d "
     "s s LCYBQELN::Person q LCYBQELN::Treatment LCYBQELN::Treatment q LCYBQELN::MediCatalog "
     "i i i s d m d s s q s s s s s q "
     "s s s i s s s s m"},
    {"LCYBQELN::ClientErrorInfo", "s s s s i s s d"},
    {"LCYBQELN::DigitalSign", "s s"},
    {"LCYBQELN::InHospInfo", "s i s i i s"},
    {"LCYBQELN::ReferralInfo", "s s s s"},
    {"LCYBQELN::InhTreatmentYearInfo", "i i d d d d d d i s"},
    {"LCYBQELN::InhTreatmentCycInfo", "i i s d d s d d s d d s"},
    {"LCYBQELN::ExRxDiagnosis", "s s s s s s i s s s s s s s s s s s s s m"},
    {"LCYBQELN::ExRxFeeItem", "s s s s s s s h s s s d d s s s s s i d s s h m"},
    {"LCYBQELN::EX2Trade", "s s LCYBQELN::Person q q s s m"},
    // Credential module, settlement side.
    {"LCYBCountryEC::Person", "s s s s s s s s s s s s s s s s s s s s s s s s s s s s s s m"},
    {"LCYBCountryEC::EcTokenCheck", "s s s s s s m"},
    {"LCYBCountryEC::StatInfo", "h i s"},
    // Off-site module.
    {"LCYBDSNation::StatInfo", "h h s"},
    {"LCYBDSNation::RedListInfo", "s i i i s i i d s s s s s s s s s s"},
    {"LCYBDSNation::AreaInfo", "s s s s s s s i s s s"},
    {"LCYBDSNation::Person",
     "s s s s i i s s i s s s i i s i s s s s s LCYBDSNation::RedListInfo q LCYBDSNation::AreaInfo m"},
    {"LCYBDSNation::Treatment", "i i d d d i d d d s"},
    {"LCYBDSNation::MediCatalog", "d d d d d d d d d d d d d d d d d d d d d s"},
    {"LCYBDSNation::FundPayInfo", "s s s s s s s s d d d d d d s s s s s s q"},
    {"LCYBDSNation::FeeItem",
     "i i s s s s s h d d d d d d i d s h s s s s s s s s i s s s s s s d d d d s m"},
    {"LCYBDSNation::Recipe", "s s s s s s s s s s s i s s s s s s m"},
    {"LCYBDSNation::Trade",
     "s s s s s s i i s s s s s "          // 1-13
     "d d d d d d d d d d d d d d d d "    // 14-29
     "s s i i i s d d s s i s s s s s s s s s s s s "  // 30-52
     "d d d d d d s s s "                  // 53-61
     "LCYBDSNation::Person q LCYBDSNation::Treatment LCYBDSNation::Treatment q LCYBDSNation::MediCatalog "
     "q q LCYBDSNation::FundPayInfo m m"},
    {"LCYBDSNation::ClientErrorInfo", "s s s s i s s s"},
};

// Splits a table row at white space, so each word is one member and its place in the vector, plus
// one, is the member number. Rows built from several literals need a space at each joint: "s " "d"
// gives two members, but "s" "d" would give the unknown kind "sd". A type that has no row makes
// at() throw, which fails the test that asked.
std::vector<std::string> Members(const std::string& type) {
  std::istringstream words(kKinds.at(type));
  std::vector<std::string> members;
  for (std::string word; words >> word;) members.push_back(word);
  return members;
}

// Declared ahead because SizeOf and KindSize call each other: a record's size needs its members'
// sizes, and a member may itself be a record.
size_t KindSize(const std::string& kind);

// Bytes of the members before member number (1-based), or of all members.
size_t SizeOf(const std::string& type, size_t upTo = 0) {
  auto members = Members(type);
  size_t size = 0;
  // With upTo 0 the whole row is added up; otherwise the sum stops before that member, which makes
  // it the member's offset. SizeOf("LCYB::StatInfo", 3) adds h and h and gives 4, while upTo 1
  // gives 0.
  for (size_t i = 0; i < members.size() && (upTo == 0 || i + 1 < upTo); ++i) size += KindSize(members[i]);
  return size;
}

// Gives the bytes of one member in a default record. The 1 for s, q and m holds only while they
// are empty, when just their size byte of 0 is written. A struct name after a q in a row is the
// next member, not the element type of the sequence.
size_t KindSize(const std::string& kind) {
  static const std::map<std::string, size_t> scalar = {{"s", 1}, {"q", 1}, {"m", 1}, {"b", 1},
                                                       {"h", 2}, {"i", 4}, {"d", 8}};
  auto it = scalar.find(kind);
  // A word that is no scalar kind is looked up as a record and its whole row added, however deep
  // the nesting goes. This ends because no row names itself, directly or through another record.
  return it != scalar.end() ? it->second : SizeOf(kind);
}

template <class T>
void ExpectDefaultSize(const std::string& type) {
  // Compares totals only, so members that changed places would still give the same number;
  // MembersStandAtTheirPositions looks at places. A difference does not stop the test, and the
  // type streamed here tells which record it was.
  EXPECT_EQ(Encoded(T()).size(), SizeOf(type)) << type;
}

// Each record is named twice, since C++ cannot get from the text of a row to the generated type:
// the template argument picks the record, the string picks the row, and the two must match.
// Nothing walks kKinds, so a new row is checked only once it has a line here. For LCYB::StatInfo,
// "h h s" gives 2 + 2 + 1 = 5 bytes.
TEST(EncodingSize, DefaultRecordsMatchTheirMemberTables) {
  ExpectDefaultSize<LCYB::StatInfo>("LCYB::StatInfo");
  ExpectDefaultSize<LCYB::Treatment>("LCYB::Treatment");
  ExpectDefaultSize<LCYB::FeeItem>("LCYB::FeeItem");
  ExpectDefaultSize<LCYB::Recipe>("LCYB::Recipe");
  ExpectDefaultSize<LCYB::MediCatalog>("LCYB::MediCatalog");
  ExpectDefaultSize<LCYB::CodeTextItem>("LCYB::CodeTextItem");
  ExpectDefaultSize<LCYB::TextTriple>("LCYB::TextTriple");
  ExpectDefaultSize<LCYB::RedListInfo>("LCYB::RedListInfo");
  ExpectDefaultSize<LCYB::Person>("LCYB::Person");
  ExpectDefaultSize<LCYB::Trade>("LCYB::Trade");
  ExpectDefaultSize<LCYB::ClientErrorInfo>("LCYB::ClientErrorInfo");

  ExpectDefaultSize<LCYBQELN::StatInfo>("LCYBQELN::StatInfo");
  ExpectDefaultSize<LCYBQELN::TextQuad>("LCYBQELN::TextQuad");
  ExpectDefaultSize<LCYBQELN::RedListInfo>("LCYBQELN::RedListInfo");
  ExpectDefaultSize<LCYBQELN::Person>("LCYBQELN::Person");
  ExpectDefaultSize<LCYBQELN::FeeItem>("LCYBQELN::FeeItem");
  ExpectDefaultSize<LCYBQELN::Recipe>("LCYBQELN::Recipe");
  ExpectDefaultSize<LCYBQELN::Treatment>("LCYBQELN::Treatment");
  ExpectDefaultSize<LCYBQELN::MediCatalog>("LCYBQELN::MediCatalog");
  ExpectDefaultSize<LCYBQELN::Trade>("LCYBQELN::Trade");
  ExpectDefaultSize<LCYBQELN::ClientErrorInfo>("LCYBQELN::ClientErrorInfo");
  ExpectDefaultSize<LCYBQELN::DigitalSign>("LCYBQELN::DigitalSign");
  ExpectDefaultSize<LCYBQELN::InHospInfo>("LCYBQELN::InHospInfo");
  ExpectDefaultSize<LCYBQELN::ReferralInfo>("LCYBQELN::ReferralInfo");
  ExpectDefaultSize<LCYBQELN::InhTreatmentYearInfo>("LCYBQELN::InhTreatmentYearInfo");
  ExpectDefaultSize<LCYBQELN::InhTreatmentCycInfo>("LCYBQELN::InhTreatmentCycInfo");
  ExpectDefaultSize<LCYBQELN::ExRxDiagnosis>("LCYBQELN::ExRxDiagnosis");
  ExpectDefaultSize<LCYBQELN::ExRxFeeItem>("LCYBQELN::ExRxFeeItem");
  ExpectDefaultSize<LCYBQELN::EX2Trade>("LCYBQELN::EX2Trade");

  ExpectDefaultSize<LCYBCountryEC::Person>("LCYBCountryEC::Person");
  ExpectDefaultSize<LCYBCountryEC::EcTokenCheck>("LCYBCountryEC::EcTokenCheck");
  ExpectDefaultSize<LCYBCountryEC::StatInfo>("LCYBCountryEC::StatInfo");

  ExpectDefaultSize<LCYBDSNation::StatInfo>("LCYBDSNation::StatInfo");
  ExpectDefaultSize<LCYBDSNation::RedListInfo>("LCYBDSNation::RedListInfo");
  ExpectDefaultSize<LCYBDSNation::AreaInfo>("LCYBDSNation::AreaInfo");
  ExpectDefaultSize<LCYBDSNation::Person>("LCYBDSNation::Person");
  ExpectDefaultSize<LCYBDSNation::Treatment>("LCYBDSNation::Treatment");
  ExpectDefaultSize<LCYBDSNation::MediCatalog>("LCYBDSNation::MediCatalog");
  ExpectDefaultSize<LCYBDSNation::FundPayInfo>("LCYBDSNation::FundPayInfo");
  ExpectDefaultSize<LCYBDSNation::FeeItem>("LCYBDSNation::FeeItem");
  ExpectDefaultSize<LCYBDSNation::Recipe>("LCYBDSNation::Recipe");
  ExpectDefaultSize<LCYBDSNation::Trade>("LCYBDSNation::Trade");
  ExpectDefaultSize<LCYBDSNation::ClientErrorInfo>("LCYBDSNation::ClientErrorInfo");
}

// The smallest element sizes the contracts state, which the reader of a
// sequence checks against the bytes left.
TEST(EncodingSize, TablesAgreeWithTheStatedSmallestSizes) {
  // Nothing is encoded here: the rows are held against numbers written down separately, so a row
  // edited merely to suit a changed record fails. LCYB::Recipe, for example, has 16 strings, one
  // double and one int: 16 + 8 + 4 = 28.
  const std::pair<const char*, size_t> stated[] = {
      {"LCYB::FeeItem", 89},           {"LCYB::Recipe", 28},          {"LCYB::StatInfo", 5},
      {"LCYB::CodeTextItem", 5},       {"LCYB::TextTriple", 3},       {"LCYB::Treatment", 60},
      {"LCYBQELN::FeeItem", 91},       {"LCYBQELN::Recipe", 22},      {"LCYBQELN::StatInfo", 7},
      {"LCYBQELN::Treatment", 60},     {"LCYBQELN::InhTreatmentYearInfo", 61},
      {"LCYBQELN::ExRxDiagnosis", 24}, {"LCYBQELN::ExRxFeeItem", 50}, {"LCYBCountryEC::StatInfo", 7},
      {"LCYBDSNation::Trade", 702},    {"LCYBDSNation::Person", 95},  {"LCYBDSNation::FeeItem", 130},
      {"LCYBDSNation::MediCatalog", 169},
  };
  for (const auto& [type, size] : stated) EXPECT_EQ(SizeOf(type), size) << type;
}

// A marker in one member shows up at the offset its position implies.
TEST(EncodingSize, MembersStandAtTheirPositions) {
  LCYB::Trade mz = LCYB::Trade();
  // The other members stay at their defaults, because SizeOf counts each text, sequence and map
  // before the marker as a single byte.
  mz.flag1 = true;  // member 38, a bool
  auto bytes = Encoded(mz);
  // SizeOf adds members 1 to 37, nested records included, so this is the first byte of member 38.
  // at() throws when the encoding is shorter than that, where [] would read past its end.
  EXPECT_EQ(bytes.at(SizeOf("LCYB::Trade", 38)), 1);

  LCYBQELN::Trade qeln = LCYBQELN::Trade();
  // Four different bytes, so that both a shifted offset and a wrong byte order show up.
  qeln.number2 = 0x01020304;  // member 38, an int here
  bytes = Encoded(qeln);
  size_t at = SizeOf("LCYBQELN::Trade", 38);
  // Ice writes integers with the lowest byte first, so 0x01020304 stands in the encoding as 4, 3,
  // 2, 1.
  EXPECT_EQ(std::vector<Ice::Byte>(bytes.begin() + at, bytes.begin() + at + 4), (std::vector<Ice::Byte>{4, 3, 2, 1}));

  LCYBDSNation::Trade nation = LCYBDSNation::Trade();
  nation.tradestate = 7;  // member 34
  bytes = Encoded(nation);
  // The lowest byte of the int comes first, so 7 shows in the byte at the offset itself. That
  // offset is 157: 19 for members 1-13, 128 for the 16 doubles, 2 for two texts and 8 for two
  // ints.
  EXPECT_EQ(bytes.at(SizeOf("LCYBDSNation::Trade", 34)), 7);

  LCYBCountryEC::Person person = LCYBCountryEC::Person();
  person.localInsured = L"1";  // member 22: a one-byte size, then "1"
  bytes = Encoded(person);
  // The 21 members before it are all empty texts of one byte each, so the size byte stands at 21
  // and the character at 22.
  at = SizeOf("LCYBCountryEC::Person", 22);
  EXPECT_EQ(bytes.at(at), 1);
  EXPECT_EQ(bytes.at(at + 1), '1');
}

TEST(EncodingSize, TreatmentSequenceIsOneCountByteAndSixtyBytesARecord) {
  LCYB::TreatmentSeq treatments(3, LCYB::Treatment());
  // Counts below 255 take one byte, and the records follow with no padding or size of their own: 1
  // + 180 = 181 bytes.
  EXPECT_EQ(Encoded(treatments).size(), 1u + 60 * 3);
}

TEST(EncodingSize, LongTextsUseTheFiveByteSize) {
  LCYBQELN::StatInfo info = LCYBQELN::StatInfo();
  // The size counts encoded bytes, not characters: 100 characters alone would still fit the
  // one-byte form, but at three bytes each they pass its limit of 254.
  info.text = std::wstring(100, L'中');  // 300 bytes of UTF-8
  auto bytes = Encoded(info);
  // The short, the int, the five-byte size and the text. This is an ASSERT because the lines below
  // index without a bounds check.
  ASSERT_EQ(bytes.size(), 2u + 4 + 5 + 300);
  EXPECT_EQ(bytes[6], 255);
  // Byte 6 is the marker 255, which says that a four-byte size follows, lowest byte first. 300 is
  // 44 + 1 * 256, so bytes 7 and 8 hold 44 and 1.
  EXPECT_EQ(bytes[7] | bytes[8] << 8, 300);
}

TEST(EncodingSize, MapsTravelInKeyOrder) {
  LCYB::StringMap map;
  // Put in against key order on purpose, so that an encoding in order of insertion would differ
  // from the one expected below.
  map[L"b"] = L"2";
  map[L"a"] = L"1";
  auto bytes = Encoded(map);
  // The entry count, then key and value of each entry, each text behind its own size byte. A fixed
  // order is what lets tests compare records that hold maps by their encodings.
  EXPECT_EQ(bytes, (std::vector<Ice::Byte>{2, 1, 'a', 1, '1', 1, 'b', 1, '2'}));
}

}  // namespace
