/*
 * Checks rounding and number-to-text conversion on edge values: halves, negative zero, very large
 * amounts and a process locale with a decimal comma. RoundTo works on doubles, while the text
 * functions format them, and the two treat an exact half differently.
 */
#include "support/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/process.h"
#include "platform/testing/comma_locale.h"
#include "platform/testing/scoped_env.h"

// Halves go towards positive infinity: 7.25 to one place gives 7.3, but -7.25 gives -7.2. Place
// counts of 0, 12 and -1 act like 2, so 2.345 still becomes 2.35.
TEST(NumberText, RoundToTable) {
  const struct {
    double x;
    int n;
    double expected;
  } cases[] = {
      {2.345, 2, 2.35},   {-2.345, 2, -2.34}, {1.005, 2, 1.01},   {1.004, 2, 1.0},
      {2.345, 0, 2.35},   {2.345, 12, 2.35},  {2.345, -1, 2.35},  {3.0, 2, 3.0},
      {-3.0, 2, -3.0},    {0.12345, 4, 0.1235}, {7.25, 1, 7.3},  {-7.25, 1, -7.2},
      {123456.789, 9, 123456.789}, {0.0000005, 9, 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(RoundTo(c.x, c.n), c.expected) << c.x << " " << c.n;
  EXPECT_EQ(RoundTo(-0.001, 2), 0.0);
  // Negative zero compares equal to 0.0, so the line above cannot detect it; the sign bit needs
  // its own check.
  EXPECT_FALSE(std::signbit(RoundTo(-0.001, 2)));
}

// An amount that rounds to zero loses its minus sign. The exact half 0.125 gives 0.12, not 0.13.
// The 17 nines have no double of their own; the nearest is 1e17.
TEST(NumberText, MoneyToString) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {-0.004, "0.00"}, {-0.006, "-0.01"}, {0, "0.00"}, {1234.5, "1234.50"}, {0.125, "0.12"},
      {1e15, "1000000000000000.00"}, {-99999999999999999.0, "-100000000000000000.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(MoneyToString(c.value), c.text) << c.value;
  // Any double fits, however long its text.
  const std::string huge = MoneyToString(-1.7976931348623157e308);
  // One sign, 309 digits before the point, and three characters for ".00".
  EXPECT_EQ(huge.size(), 1 + 309 + 3u);
  EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
}

TEST(NumberText, IntAndDecimalTexts) {
  EXPECT_EQ(IntToString(0), "0");
  EXPECT_EQ(IntToString(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToString(5002), "5002");
  // This tests characters, not number syntax: empty text and several points pass, a sign or a
  // space does not.
  EXPECT_TRUE(IsDecimalText(""));
  EXPECT_TRUE(IsDecimalText("12.5.9"));
  EXPECT_FALSE(IsDecimalText("-1"));
  EXPECT_FALSE(IsDecimalText("1 "));
  EXPECT_EQ(FixedToString(12.34567, 4), "12.3457");
}

// A host program may switch the process to a locale whose decimal point is a
// comma; the texts must not change.
TEST(NumberText, IndependentOfTheProcessLocale) {
  platform::testing::TempWorld w;
  std::string viaPrintf, money, fixed;
  {
    platform::testing::CommaDecimalLocale comma(w.dir());
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale could be made";
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.2f", 1.5);
    viaPrintf = printed;
    money = MoneyToString(1234.5);
    fixed = FixedToString(0.25, 4);
  }
  ASSERT_EQ(viaPrintf, "1,50");  // the locale was in force
  EXPECT_EQ(money, "1234.50");
  EXPECT_EQ(fixed, "0.2500");
}
