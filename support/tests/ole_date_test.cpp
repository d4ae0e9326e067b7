/*
 * Checks conversion between calendar parts, day-number dates and text. Day 0 is 1899-12-30, whole
 * numbers count days and the fraction is the time of day. PartsToDate and DateToParts are inverses
 * within years 100 to 9999, and the formatters and parsers are checked against dates built with
 * them. Failure shows differently by function: false, -1, empty text, 0, 2 or an exception.
 */
#include "support/ole_date.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/text_convert.h"

namespace {

DateParts Parts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  DateParts p;
  p.year = y;
  p.month = mo;
  p.day = d;
  p.hour = h;
  p.minute = mi;
  p.second = s;
  return p;
}

double Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  // Far outside the valid range, so a failed conversion cannot pass for a real date in the
  // caller's comparison.
  double date = -1e9;
  EXPECT_TRUE(PartsToDate(Parts(y, mo, d, h, mi, s), date)) << y << "-" << mo << "-" << d;
  return date;
}

}  // namespace

// Below day 0 the time still counts away from zero: 1899-12-29 06:00 is day -1 with a quarter day
// subtracted, -1.25. Leap years follow the Gregorian rule, so 1900 and 2100 have no 29 February
// while 2000 does.
TEST(OleDate, PartsToDateTable) {
  const struct {
    DateParts parts;
    bool valid;
    double date;
  } cases[] = {
      {Parts(1899, 12, 30), true, 0},
      {Parts(1900, 1, 1), true, 2},
      {Parts(1900, 1, 1, 12), true, 2.5},
      {Parts(1899, 12, 29, 6), true, -1.25},  // the fraction is subtracted below day 0
      {Parts(2000, 2, 29), true, 36585},
      {Parts(9999, 12, 31), true, 2958465},
      {Parts(100, 1, 1), true, -657434},
      {Parts(1900, 2, 29), false, 0},
      {Parts(2100, 2, 29), false, 0},
      {Parts(2023, 4, 31), false, 0},
      {Parts(2023, 13, 1), false, 0},
      {Parts(2023, 0, 1), false, 0},
      {Parts(2023, 1, 0), false, 0},
      {Parts(10000, 1, 1), false, 0},
      {Parts(2023, 1, 1, 24), false, 0},
      {Parts(2023, 1, 1, 0, 60), false, 0},
      {Parts(2023, 1, 1, 0, 0, 60), false, 0},
  };
  for (const auto& c : cases) {
    // The marker proves that a refused date leaves the output argument untouched.
    double date = 12345;
    EXPECT_EQ(PartsToDate(c.parts, date), c.valid) << c.parts.year << "-" << c.parts.month << "-" << c.parts.day;
    EXPECT_DOUBLE_EQ(date, c.valid ? c.date : 12345) << c.parts.year << "-" << c.parts.month;
  }
}

TEST(OleDate, DateToPartsSplitsDateTimeWeekdayAndYearday) {
  DateParts p;
  ASSERT_TRUE(DateToParts(2.5, p));
  // Weekdays count from Sunday as 1, so Monday 1900-01-01 gives 2; the day of the year also starts
  // at 1.
  EXPECT_EQ((std::vector<int>{p.year, p.month, p.day, p.hour, p.minute, p.second, p.weekday, p.yearday}),
            (std::vector<int>{1900, 1, 1, 12, 0, 0, 2, 1}));
  ASSERT_TRUE(DateToParts(Date(2024, 2, 29), p));
  // 31 days of January plus 29 of February.
  EXPECT_EQ(p.yearday, 60);
  EXPECT_EQ(p.weekday, 5);  // a Thursday
  ASSERT_TRUE(DateToParts(Date(2000, 12, 31, 23, 59, 59), p));
  EXPECT_EQ(p.yearday, 366);
  EXPECT_EQ(p.second, 59);
  // 0.4 second before midnight rounds into the next day.
  ASSERT_TRUE(DateToParts(3 - 0.4 / 86400, p));
  EXPECT_EQ((std::vector<int>{p.year, p.month, p.day, p.hour, p.minute, p.second}),
            (std::vector<int>{1900, 1, 2, 0, 0, 0}));
  // The day is cut towards zero and the fraction read by its size: -1 and 0.25, hence 06:00 on
  // 1899-12-29. Rounding down to -2 would give the wrong day and 18:00.
  ASSERT_TRUE(DateToParts(-1.25, p));
  EXPECT_EQ((std::vector<int>{p.year, p.month, p.day, p.hour}), (std::vector<int>{1899, 12, 29, 6}));
}

TEST(OleDate, RangeLimits) {
  DateParts p;
  EXPECT_TRUE(DateToParts(2958465, p));
  // The limit applies to the number itself, so even noon on the last day, 9999-12-31, is refused.
  // The lower limit is just as strict.
  EXPECT_FALSE(DateToParts(2958465.5, p));
  EXPECT_TRUE(DateToParts(-657434, p));
  EXPECT_EQ(p.year, 100);
  EXPECT_FALSE(DateToParts(-657434.5, p));
  EXPECT_EQ(GetDateYear(2), 1900);
  EXPECT_EQ(GetDateYear(3e6), -1);
  EXPECT_EQ(FormatDateTime(3e6), "");
}

// Covers all 3,615,900 days of the range. ASSERT stops at the first mismatch, which keeps one
// error from being reported for millions of days.
TEST(OleDate, EveryDayRoundTrips) {
  for (long day = -657434; day <= 2958465; day += 1) {
    DateParts p;
    ASSERT_TRUE(DateToParts(static_cast<double>(day), p)) << day;
    double back = 0;
    ASSERT_TRUE(PartsToDate(p, back)) << day;
    ASSERT_EQ(back, static_cast<double>(day));
  }
}

TEST(OleDate, FourTextForms) {
  const double d = Date(2024, 3, 5, 6, 7, 8);
  EXPECT_EQ(FormatDateTime(d), "2024-03-05 06:07:08");
  EXPECT_EQ(FormatDateTimeCompact(d), "20240305060708");
  EXPECT_EQ(FormatDateCompact(d), "20240305");
  EXPECT_EQ(FormatDate(d), "2024-03-05");
  // The year is not padded to four digits, so this text is one character shorter than usual.
  EXPECT_EQ(FormatDate(-657434), "100-01-01");
}

// Fields are taken by position. Missing seconds count as 0, but a text without a time, or with an
// impossible date, gives 0, which is also the value of 1899-12-30.
TEST(OleDate, ParseDateTime) {
  const double d = Date(2024, 3, 5, 6, 7, 8);
  EXPECT_DOUBLE_EQ(ParseDateTime("2024-03-05 06:07:08"), d);
  EXPECT_DOUBLE_EQ(ParseDateTime("2024/03/05T06.07.08"), d);  // separators are not read
  EXPECT_DOUBLE_EQ(ParseDateTime("2024-03-05 06:07:"), Date(2024, 3, 5, 6, 7, 0));
  EXPECT_EQ(ParseDateTime("2024-03-05"), 0);
  EXPECT_EQ(ParseDateTime("2024-02-30 00:00:00"), 0);
  EXPECT_EQ(ParseDateTime(""), 0);
}

TEST(OleDate, ParseDateShortForms) {
  const double d = Date(2020, 1, 2);
  for (const char* text : {"2020-1-2", "2020-01-02", "2020-01-2", "2020-1-02"}) EXPECT_DOUBLE_EQ(ParseDate(text), d) << text;
  EXPECT_DOUBLE_EQ(ParseDate("2020-12-31"), Date(2020, 12, 31));
  // A month without a day fails, with or without the trailing hyphen.
  for (const char* text : {"2020-1", "2020-01-", "2020-13-01", "", "2020"}) EXPECT_EQ(ParseDate(text), 0) << text;
}

// Bad text of full length gives 2, the value of 1900-01-01, instead of the 0 of the other parsers.
// 1899-12-31 is a real date but gets 2 as well.
TEST(OleDate, ParseCompactForms) {
  EXPECT_DOUBLE_EQ(ParseCompactDateTime("20240305060708"), Date(2024, 3, 5, 6, 7, 8));
  EXPECT_DOUBLE_EQ(ParseCompactDate("20240305"), Date(2024, 3, 5));
  for (const char* text : {"2024030506070A", "18991231000000", "20241301000000", "20240230000000"})
    EXPECT_EQ(ParseCompactDateTime(text), 2) << text;
  EXPECT_EQ(ParseCompactDate("2024A305"), 2);
  EXPECT_EQ(ParseCompactDate("18991231"), 2);
}

// Too short a text throws instead of returning 2, so callers of the compact parsers have two kinds
// of failure to handle.
TEST(OleDate, CompactParsersThrowOnShortText) {
  const struct {
    double (*parse)(std::string_view);
    const char* text;
    const wchar_t* message;
  } cases[] = {
      {ParseCompactDateTime, "2024", L"日期型字符串格式应为YYYYMMDDHHMISS"},
      {ParseCompactDateTime, "", L"日期型字符串格式应为YYYYMMDDHHMISS"},
      {ParseCompactDate, "2024", L"日期型字符串格式应为YYYYMMDD"},
  };
  for (const auto& c : cases) {
    try {
      c.parse(c.text);
      // Without this, a parser that returned normally would let the test pass.
      ADD_FAILURE() << "no exception for \"" << c.text << "\"";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), WStringToString(c.message));
    }
  }
}
