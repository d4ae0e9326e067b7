/*
 * Exercises the card record codecs on byte images in memory, with no reader or card behind them.
 * PersonBlock() builds one valid image that the decoding tests use as it is or damage in one
 * place, each on its own copy. The outpatient, in-hospital year and treatment cycle records go
 * through pack and unpack, with sizes and selected bytes checked in between, since a pair of
 * codecs wrong in the same way would still agree with each other. The last test feeds the field
 * codec entry lists it has to refuse.
 */
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "card/field_codec.h"
#include "support/ole_date.h"
#include "card/record_codecs.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {

using Bytes = std::vector<unsigned char>;

// A failed conversion is recorded but does not stop the test; the caller then compares against
// whatever is in date, which starts as 0.
double Ole(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  DateParts p;
  p.year = y;
  p.month = m;
  p.day = d;
  p.hour = h;
  p.minute = mi;
  p.second = s;
  double date = 0;
  EXPECT_TRUE(PartsToDate(p, date));
  return date;
}

// Copies neither a terminator nor padding and checks no bounds: at plus the size must stay inside
// b. An empty string leaves the bytes as they were.
void Put(Bytes& b, size_t at, const std::string& s) { memcpy(b.data() + at, s.data(), s.size()); }
void Put(Bytes& b, size_t at, const Bytes& v) { memcpy(b.data() + at, v.data(), v.size()); }

// A person block as the person read assembles it.
Bytes PersonBlock() {
  // Zero filling ends each text that is shorter than its field, such as the serial at 183, which
  // is followed by zeros up to the date at 209.
  Bytes b(kPersonBlockSize, 0);
  Put(b, 0, "000000001234");
  Put(b, 12, "370102199001011234");
  // The name lies in two parts, at 30 and at 60, and the decoder joins them.
  Put(b, 30, Utf8ToAnsi(u8"张三"));
  Put(b, 60, Utf8ToAnsi(u8"丰"));
  Put(b, 80, "2");
  b[81] = 0x01;
  Put(b, 82, Bytes{0x19, 0x90, 0x01, 0x01});
  Put(b, 86, "370100000001");
  Put(b, 98, "370102199001011234");
  // Two person types and the date of the change between them: 11 at 116, 21 at 122, 2020-01-01 at
  // 124. The FF byte behind each type adds no digits to the value.
  Put(b, 116, Bytes{0x11, 0xFF});
  Put(b, 122, Bytes{0x21, 0xFF});
  Put(b, 124, Bytes{0x20, 0x20, 0x01, 0x01});
  Put(b, 128, Bytes{0x31, 0xFF});
  b[130] = 0x01;
  b[131] = 0x02;
  b[132] = 0x00;
  Put(b, 133, "003");
  Put(b, 136, "H0000002");
  Put(b, 144, Bytes{0x20, 0x23, 0x06, 0x30});
  b[148] = 0x01;
  Put(b, 149, "H0000003");
  b[157] = 0x02;
  Put(b, 158, Bytes{0x20, 0x24, 0x02, 0x29});
  b[162] = 0x01;
  // Date and time in seven BCD bytes, two digits each: 2024-03-01 09:15:02.
  Put(b, 163, Bytes{0x20, 0x24, 0x03, 0x01, 0x09, 0x15, 0x02});
  Put(b, 170, Bytes{0x20, 0x22, 0x01, 0x01});
  Put(b, 174, "H0000004");
  b[182] = 0x01;
  Put(b, 183, "SERIAL0001");
  // A second birth date, different from the one at 82, so that a test can tell which of them the
  // decoder took.
  Put(b, 209, Bytes{0x19, 0x90, 0x02, 0x02});
  b[213] = 0x01;
  Put(b, 214, "ABC");
  Put(b, 226, "3");
  Put(b, 227, "3.0");
  Put(b, 230, "IDENT");
  Put(b, 262, "370100");
  return b;
}

TEST(PersonBlockTest, DecodesEveryMember) {
  const Bytes block = PersonBlock();
  CardPersonInfo p;
  // The last argument selects the birth date: 0 takes the one at 82, 1 the one at 209.
  DecodePersonBlock(block.data(), p, Ole(2021, 1, 1), 0);
  EXPECT_EQ("000000001234", p.card_no);
  EXPECT_EQ("370102199001011234", p.id_no);
  EXPECT_EQ(Utf8ToAnsi(u8"张三丰"), p.personname);
  EXPECT_EQ(2, p.sex);
  EXPECT_EQ(1, p.nation);
  EXPECT_EQ(Ole(1990, 1, 1), p.birthday);
  EXPECT_EQ("370100000001", p.ic_no);
  EXPECT_EQ("370102199001011234", p.medical_id_no);
  EXPECT_EQ(21, p.persontype);  // changed 2020-01-01, on or before the reference date
  EXPECT_EQ(31, p.fundtype);
  EXPECT_EQ(1, p.isyt);
  EXPECT_EQ(2, p.jclevel);
  EXPECT_EQ(3, p.cardcategory);
  EXPECT_EQ("H0000002", p.fromhosp);
  EXPECT_EQ(Ole(2023, 6, 30), p.fromhospdate);
  EXPECT_EQ(1, p.hospflag);
  EXPECT_EQ("H0000003", p.personzyhoscode);
  EXPECT_EQ(2, p.zykind);
  EXPECT_EQ(Ole(2024, 2, 29), p.personzystartdate);
  EXPECT_EQ(1, p.zyflag2);
  // The time of day is a fraction of a day, so rounding may differ; 1e-9 of a day is under a tenth
  // of a millisecond.
  EXPECT_NEAR(Ole(2024, 3, 1, 9, 15, 2), p.zydatetime, 1e-9);
  EXPECT_EQ(Ole(2022, 1, 1), p.quotastartdate);
  EXPECT_EQ("H0000004", p.spechospcode);
  EXPECT_EQ(1, p.treatmentflag);
  EXPECT_EQ("SERIAL0001", p.card_id);
  EXPECT_EQ(1, p.servantflag);
  EXPECT_EQ("ABC", p.servanttext);
  EXPECT_EQ(3, p.cardkind);
  EXPECT_EQ("3.0", p.cardversion);
  EXPECT_EQ("IDENT", p.identtext);
  EXPECT_EQ("370100", p.regiontext);

  CardPersonInfo q;
  DecodePersonBlock(block.data(), q, Ole(2019, 1, 1), 1);
  EXPECT_EQ(11, q.persontype);                // changed after the reference date
  EXPECT_EQ(Ole(1990, 2, 2), q.birthday);     // the archive birth date
}

// The relation text -99 at 133 changes how the bytes from 183 on are read: a 32 byte card id, then
// a birth date at 215 and a text at 220.
TEST(PersonBlockTest, LongLayoutForRelationMinus99) {
  Bytes b = PersonBlock();
  Put(b, 133, "-99");
  // Clears 183 to 225, so nothing of the usual layout shows through. The "3" at 226 stays and
  // directly follows REGION, so the comparison also proves that the text ends there.
  memset(b.data() + 183, 0, 43);
  Put(b, 183, std::string(32, 'S'));
  Put(b, 215, Bytes{0x19, 0x85, 0x05, 0x05});
  b[219] = 0x01;
  Put(b, 220, "REGION");
  CardPersonInfo p;
  DecodePersonBlock(b.data(), p, 0, 1);
  EXPECT_EQ(-99, p.cardcategory);
  EXPECT_EQ(std::string(32, 'S'), p.card_id);
  EXPECT_EQ(Ole(1985, 5, 5), p.birthday);
  EXPECT_EQ("REGION", p.servanttext);
}

// Each case spoils one field of a valid block, so the message identifies the check that fired.
// Clearing 30 bytes of the name leaves its second part at 60 in place, and the name still counts
// as empty.
TEST(PersonBlockTest, ChecksThrowInBlockOrder) {
  struct Case {
    size_t at;
    std::string value;
    size_t clear;
    const char* message;
  } cases[] = {
      {0, "", 12, u8"卡号不能为空！"},
      {12, "", 18, u8"社会保障号码不能为空！"},
      {30, "", 30, u8"姓名不能为空！"},
      {86, "12345", 12, u8"医保手册号长度错误"},
      {136, "H01", 8, u8"转入医院编码长度错误！"},
      {149, "H01", 8, u8"在院医院编码长度错误！"},
      {174, "H01", 8, u8"审批的特殊病定点医疗机构长度错误"},
  };
  for (const Case& c : cases) {
    Bytes b = PersonBlock();
    // The old value has to go first: writing "12345" over "370100000001" would give
    // "123450000001", which has the right length and would pass.
    memset(b.data() + c.at, 0, c.clear);
    Put(b, c.at, c.value);
    CardPersonInfo p;
    try {
      DecodePersonBlock(b.data(), p, 0, 0);
      ADD_FAILURE() << c.message;
    } catch (const CardException& e) {
      EXPECT_EQ(Utf8ToAnsi(c.message), e.what());
      EXPECT_EQ(-1, e.code());
    }
  }
}

// Each year takes 41 bytes, so the second starts at 41 and both take 82. The year is two BCD bytes
// and the count one, followed by FF.
TEST(MzInfoTest, NewLayoutRoundTrip) {
  CardMzInfo a{2023, 3, 456.0, 45.6, 228.0, 1, 1.5, 2.5, 3.5};
  CardMzInfo b{2024, 2, 123.45, 0, 0, 0, 0, 0, 0};
  const auto image = PackMzInfoNew(a, b);
  ASSERT_EQ(82u, image.size());
  EXPECT_EQ(Bytes({0x20, 0x23, 0x03, 0xFF}), Bytes(image.begin(), image.begin() + 4));
  EXPECT_EQ(Bytes({0x20, 0x24}), Bytes(image.begin() + 41, image.begin() + 43));
  const auto [x, y] = UnpackMzInfoNew(image.data());
  EXPECT_EQ(2023, x.year);
  EXPECT_EQ(3, x.settleCount);
  EXPECT_DOUBLE_EQ(456.0, x.insuranceCost);
  EXPECT_EQ(1, x.chronicCount);
  EXPECT_DOUBLE_EQ(3.5, x.amount9);
  EXPECT_DOUBLE_EQ(123.45, y.insuranceCost);
}

// Each year takes 23 bytes here. Packing accepts any pair of these years; unpacking refuses 1999
// as a year and a second 2016 beside the first as an overlap.
TEST(MzInfoTest, OldLayoutYearChecks) {
  CardMzInfo a{2016, 1, 10, 0, 0, 0};
  CardMzInfo b{2017, 2, 20, 0, 0, 0};
  auto image = PackMzInfoOld(a, b);
  ASSERT_EQ(46u, image.size());
  EXPECT_EQ(2017, UnpackMzInfoOld(image.data()).second.year);

  struct Case {
    int second;
    int code;
  } cases[] = {{1999, kErrMzYear}, {2016, kErrMzYearOverlap}};
  for (const Case& c : cases) {
    image = PackMzInfoOld(a, CardMzInfo{c.second, 0, 0, 0, 0, 0});
    try {
      UnpackMzInfoOld(image.data());
      ADD_FAILURE() << c.second;
    } catch (const CardException& e) {
      EXPECT_EQ(c.code, e.code());
    }
  }
}

TEST(YearAndCycleTest, Layouts) {
  InHospYearTreatment y;
  y.year = 2024;
  y.settleCount = 12;
  y.amounts[5] = 9.99;
  y.text = "NOTE";
  const auto image = PackInHospYear(y);
  ASSERT_EQ(63u, image.size());
  // The text begins at 41 and has 22 bytes, which gives the 63 in total.
  EXPECT_EQ(0, image[40]);
  EXPECT_EQ('N', image[41]);
  const auto back = UnpackInHospYear(image.data());
  EXPECT_EQ(2024, back.year);
  EXPECT_DOUBLE_EQ(9.99, back.amounts[5]);
  EXPECT_EQ("NOTE", back.text);

  TreatmentCycleInfo c;
  c.flag = 1;
  c.date = Ole(2024, 1, 2);
  c.amount6 = 7.5;
  c.date3 = Ole(2024, 12, 31);
  const auto cycle = PackTreatmentCycle(c);
  ASSERT_EQ(54u, cycle.size());
  EXPECT_EQ(Bytes({0x20, 0x24, 0x12, 0x31}), Bytes(cycle.begin() + 50, cycle.end()));
  const auto cb = UnpackTreatmentCycle(cycle.data());
  EXPECT_EQ(Ole(2024, 1, 2), cb.date);
  EXPECT_DOUBLE_EQ(7.5, cb.amount6);
}

// Limits are exclusive: a text of 256 and a packed total of 255 + 245 = 500 are already refused,
// as are a null target and integers of 0 or 5 bytes.
TEST(FieldCodecTest, RefusesBadEntries) {
  int i = 1;
  double d = 0;
  std::string s;
  const std::vector<std::vector<Field>> bad = {
      {{nullptr, kFieldInteger, 2}},
      {{&i, kFieldInteger, 0}},
      {{&s, kFieldText, 256}},
      {{&i, kFieldInteger, 5}},
      {{&s, kFieldText, 255}, {&s, kFieldText, 245}},  // reaches 500
  };
  for (const auto& fields : bad) EXPECT_THROW(PackFields(fields), std::runtime_error);
  // The image is longer than the 200 + 56 = 256 bytes asked for, so the refusal comes from the
  // total and not from running out of input.
  unsigned char image[300] = {};
  EXPECT_THROW(UnpackFields(image, 300, {{&s, kFieldText, 200}, {&d, kFieldAmount, 56}}),
               std::runtime_error);  // reaches 256
  // Unknown kinds are skipped without moving.
  const auto packed = PackFields({{&i, 9, 3}, {&i, kFieldInteger, 1}});
  EXPECT_EQ(Bytes({0x01}), packed);
}

}  // namespace
}  // namespace chip
