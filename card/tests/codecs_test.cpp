/*
 * Checks the conversions between program values and the byte forms kept on the card: packed
 * decimal numbers, amounts and dates, big-endian counters, hex text and code-page strings. Values
 * go through a conversion and, where there is an inverse, back again. Input that does not fit must
 * throw and leave the target bytes untouched, while unreadable dates come back as 0.0.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "card/card_exception.h"
#include "card/codecs.h"
#include "platform/testing/comma_locale.h"
#include "platform/testing/scoped_env.h"
#include "support/ole_date.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {

using Bytes = std::vector<unsigned char>;

// Converts into a buffer longer than n and checks that the byte just past the end kept its 0xAA,
// so a write beyond n is noticed.
Bytes IntBcd(int v, int n) {
  Bytes b(static_cast<size_t>(n) + 2, 0xAA);  // two guard bytes
  IntToBcd(v, b.data(), n);
  EXPECT_EQ(0xAA, b[static_cast<size_t>(n)]);
  b.resize(static_cast<size_t>(n));
  return b;
}

// A date that PartsToDate refuses marks the test as failed, but the helper still returns.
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

TEST(BcdTest, Integers) {
  // Digits are packed from the left, with a leading zero when their count is odd, and unused bytes
  // become 0xFF: 123 gives 01 23, and 5 in two bytes gives 05 FF. Reading back has to stop at the
  // filler.
  struct Case {
    int value, n;
    Bytes bytes;
  } cases[] = {
      {5, 2, {0x05, 0xFF}}, {2023, 2, {0x20, 0x23}}, {123, 2, {0x01, 0x23}},
      {0, 1, {0x00}},       {31, 2, {0x31, 0xFF}},   {1, 4, {0x01, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.bytes, IntBcd(c.value, c.n)) << c.value;
    EXPECT_EQ(c.value, BcdToInt(c.bytes.data(), c.n)) << c.value;
  }
}

TEST(BcdTest, IntegersThatDoNotFitAreRefused) {
  unsigned char b[2] = {0xAA, 0xAA};
  // Two bytes hold four digits, so 12345 is one too long; negative numbers have no form at all.
  for (int v : {12345, -5, -1}) {
    EXPECT_THROW(IntToBcd(v, b, 2), CardException) << v;
    EXPECT_EQ(0xAA, b[0]);
  }
  try {
    IntToBcd(12345, b, 2);
  } catch (const CardException& e) {
    EXPECT_EQ(Utf8ToAnsi(u8"IntToBcd传入数据超长"), e.what());
    EXPECT_EQ(-1, e.code());
  }
}

TEST(BcdTest, Amounts) {
  // Amounts are stored as cents, aligned to the right with zeros in front: 123.45 is 12345 cents,
  // or 01 23 45 after three zero bytes.
  struct Case {
    double amount;
    int n;
    Bytes bytes;
  } cases[] = {
      {123.45, 6, {0x00, 0x00, 0x00, 0x01, 0x23, 0x45}},
      {0.0, 2, {0x00, 0x00}},
      {99.99, 2, {0x99, 0x99}},
      {0.07, 6, {0x00, 0x00, 0x00, 0x00, 0x00, 0x07}},
  };
  for (const Case& c : cases) {
    Bytes b(static_cast<size_t>(c.n));
    AmountToBcd(c.amount, b.data(), c.n);
    EXPECT_EQ(c.bytes, b) << c.amount;
    EXPECT_DOUBLE_EQ(c.amount, BcdToAmount(b.data(), c.n));
  }
  unsigned char small[2] = {0xAA, 0xAA};
  // 100.00 is 10000 cents, five digits where two bytes hold four; 99.99 above is the largest
  // amount that fits.
  EXPECT_THROW(AmountToBcd(100.00, small, 2), CardException);
  EXPECT_THROW(AmountToBcd(-0.01, small, 2), CardException);
  EXPECT_EQ(0xAA, small[0]);
}

// The HIS may switch the process to a locale whose decimal point is a comma:
// a balance read from the card keeps its cents.
TEST(BcdTest, AnAmountReadsTheSameInACommaDecimalLocale) {
  platform::testing::TempWorld w;
  const unsigned char balance[6] = {0x00, 0x00, 0x00, 0x01, 0x23, 0x45};
  platform::testing::CommaDecimalLocale comma(w.dir());
  if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale could be made";
  EXPECT_DOUBLE_EQ(123.45, BcdToAmount(balance, 6));
}

TEST(BcdTest, Dates) {
  // Four bytes for year, month and day, and three more for the time.
  unsigned char b[7];
  DateToBcd(Ole(2018, 1, 5), b);
  EXPECT_EQ(Bytes({0x20, 0x18, 0x01, 0x05}), Bytes(b, b + 4));
  EXPECT_DOUBLE_EQ(Ole(2018, 1, 5), BcdToDate(b));
  const unsigned char zeros[4] = {0, 0, 0, 0};
  EXPECT_EQ(0.0, BcdToDate(zeros));
  const unsigned char invalid[4] = {0x20, 0x23, 0x02, 0x30};  // 30 February
  EXPECT_EQ(0.0, BcdToDate(invalid));
  const unsigned char filled[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0.0, BcdToDate(filled));

  DateTimeToBcd(Ole(2024, 3, 1, 9, 15, 2), b);
  EXPECT_EQ(Bytes({0x20, 0x24, 0x03, 0x01, 0x09, 0x15, 0x02}), Bytes(b, b + 7));
  // The unit is a day, so the tolerance is below a tenth of a millisecond.
  EXPECT_NEAR(Ole(2024, 3, 1, 9, 15, 2), BcdToDateTime(b), 1e-9);
}

TEST(BinaryTest, CountersAndHex) {
  unsigned char b[2];
  IntToBinary(300, b, 2);
  EXPECT_EQ(Bytes({0x01, 0x2C}), Bytes(b, b + 2));
  IntToBinary(5, b, 2);
  EXPECT_EQ(Bytes({0x00, 0x05}), Bytes(b, b + 2));
  EXPECT_EQ(300, BinaryToInt(Bytes({0x01, 0x2C}).data(), 2));
  // One more than 0xFFFF, the largest value two bytes can hold.
  EXPECT_THROW(IntToBinary(0x10000, b, 2), CardException);

  const Bytes raw = {0x00, 0xAB, 0x7F};
  EXPECT_EQ("00AB7F", BytesToHex(raw.data(), 3));
  // Hex digits are read in either case, but written in upper case.
  EXPECT_EQ(raw, HexToBytes("00ab7F"));
  unsigned char out[8];
  const unsigned char x[8] = {1, 2, 3, 4, 5, 6, 7, 8}, y[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  XorBlock(x, y, out);
  EXPECT_EQ(Bytes({0, 3, 2, 5, 4, 7, 6, 9}), Bytes(out, out + 8));
}

TEST(TextTest, CodePageAndWideDropTheByteOrderMark) {
  const std::string narrow = Utf8ToAnsi(u8"张三");
  EXPECT_EQ(L"张三", StringToWString(narrow));
  EXPECT_EQ(narrow, WStringToString(L"\xFEFF张三"));
  // A null pointer counts as empty text.
  EXPECT_EQ(L"", CharToWString(nullptr));
}

}  // namespace
}  // namespace chip
