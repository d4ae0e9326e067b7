/*
 * Converts between OLE dates (days from 1899-12-30, the time of day as the fraction) and calendar
 * parts, and formats and parses them as text. The formatters go through DateToParts; the parsers
 * cut fields at fixed positions and go through PartsToDate. The dashed parsers answer 0 for a text
 * they cannot use, while the compact ones answer 1900-01-01 or throw when the text is too short.
 */
#include "support/ole_date.h"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "support/text_convert.h"
#include "support/number_text.h"

namespace {

// The day numbers of 0100-01-01 and 9999-12-31.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958465.0;
constexpr long kDaysTo18991230 = 693959;  // days from 0000-12-31 (proleptic) to day 0
// Moves a time just short of a whole second, as division by 86400 leaves it, over that second
// before it is truncated.
constexpr double kHalfSecond = 0.5 / 86400.0;

// Days before each month of a common year; the 13th entry closes December.
constexpr int kMonthDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The integer value of at most `width` characters from `pos`, read as atoi
// reads (blanks, a sign, then digits). A field that starts exactly at the end
// is 0; one that starts beyond the end is missing.
std::optional<int> Field(std::string_view text, std::size_t pos, std::size_t width) {
  if (pos > text.size()) return std::nullopt;
  std::string_view f = text.substr(pos, width);
  std::size_t i = 0;
  while (i < f.size() && (f[i] == ' ' || (f[i] >= '\t' && f[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
  int value = 0;
  // Stops at the first character that is no digit, so a field without digits is 0. The callers'
  // widths of at most 4 keep the value from overflowing.
  for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) value = value * 10 + (f[i] - '0');
  return negative ? -value : value;
}

// Fixed-width decimal digits (zero padded), without the process locale.
void AppendNumber(std::string& out, int value, int width) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  char digits[12];
  int n = 0;
  // Digits come out lowest first and are written back in reverse; the loop runs at least once so
  // that 0 gets a digit. With width 2, 7 becomes "07".
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

enum class Form { DateTime, DateTimeCompact, DateCompact, Date };

std::string Format(double date, Form form) {
  DateParts p;
  // A date out of range formats as an empty text.
  if (!DateToParts(date, p)) return std::string();
  const bool dashes = form == Form::DateTime || form == Form::Date;
  const bool time = form == Form::DateTime || form == Form::DateTimeCompact;
  std::string out;
  out.reserve(20);
  AppendNumber(out, p.year, 0);
  if (dashes) out += '-';
  AppendNumber(out, p.month, 2);
  if (dashes) out += '-';
  AppendNumber(out, p.day, 2);
  if (time) {
    if (dashes) out += ' ';
    AppendNumber(out, p.hour, 2);
    if (dashes) out += ':';
    AppendNumber(out, p.minute, 2);
    if (dashes) out += ':';
    AppendNumber(out, p.second, 2);
  }
  return out;
}

double FromParts(int year, int month, int day, int hour, int minute, int second) {
  DateParts p;
  p.year = year;
  p.month = month;
  p.day = day;
  p.hour = hour;
  p.minute = minute;
  p.second = second;
  double date = 0;
  // Impossible parts give 0, which is also the value of 1899-12-30 00:00:00.
  return PartsToDate(p, date) ? date : 0;
}

constexpr double kNoDate = 2;  // 1900-01-01 00:00:00, the "missing date" mark

struct CompactForm {
  const char* fallback;   // used in place of a text that is not decimal
  int fields;             // how many of year, month, day, hour, minute, second
  const wchar_t* error;   // the text of a too-short input
};

double ParseCompact(std::string_view text, const CompactForm& form) {
  // A dashed text such as "2024-01-05" is replaced by the fallback and so gives 1900-01-01. An
  // empty text counts as decimal and goes on to throw below.
  if (!IsDecimalText(text)) text = form.fallback;
  static const std::size_t kPos[6] = {0, 4, 6, 8, 10, 12};
  int v[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < form.fields; ++i) {
    auto f = Field(text, kPos[i], i == 0 ? 4 : 2);
    // For a date alone, "20240" throws because the day would start past the end, while "202401"
    // reads day 0 and ends as kNoDate.
    if (!f) throw std::runtime_error(WStringToString(form.error));
    v[i] = *f;
  }
  if (v[0] < 1900) return kNoDate;
  DateParts p;
  p.year = v[0];
  p.month = v[1];
  p.day = v[2];
  p.hour = v[3];
  p.minute = v[4];
  p.second = v[5];
  double date = 0;
  return PartsToDate(p, date) ? date : kNoDate;
}

}  // namespace

bool PartsToDate(const DateParts& parts, double& date) {
  const int year = parts.year, month = parts.month, day = parts.day;
  if (year > 9999 || month < 1 || month > 12) return false;
  const bool leap = IsLeap(year);
  // The table's neighbouring entries differ by the month's length; February gains its leap day
  // here.
  const int monthLength = kMonthDays[month] - kMonthDays[month - 1] + (leap && month == 2 ? 1 : 0);
  if (day < 1 || day > monthLength) return false;
  if (parts.hour < 0 || parts.hour > 23 || parts.minute < 0 || parts.minute > 59 || parts.second < 0 ||
      parts.second > 59)
    return false;
  const long y = year;
  // y / 4 - y / 100 + y / 400 already counts this year's own leap day, so January and February
  // take it back below. For 2000-01-01: 730000 + 500 - 20 + 5 + 0 + 1 - 1 = 730485, less 693959 is
  // 36526.
  long days = y * 365 + y / 4 - y / 100 + y / 400 + kMonthDays[month - 1] + day;
  if (leap && month <= 2) --days;
  days -= kDaysTo18991230;
  const double time = (parts.hour * 3600L + parts.minute * 60L + parts.second) / 86400.0;
  // Before day 0 the time still counts away from zero: 1899-12-29 06:00 is -1.25, not -0.75.
  date = days >= 0 ? days + time : days - time;
  return true;
}

bool DateToParts(double date, DateParts& parts) {
  // Written as a negation so that NaN is refused too.
  if (!(date >= kMinDate && date <= kMaxDate)) return false;
  // The half second is added away from zero, the way the time fraction grows on negative dates.
  // Truncation then yields the day, and the fraction of the absolute value the time: -1.25 is day
  // -1, 06:00.
  const double d = date + (date > 0 ? kHalfSecond : -kHalfSecond);
  const long dayNumber = static_cast<long>(d);
  const double absolute = std::fabs(d);
  const long secondsOfDay = static_cast<long>((absolute - std::floor(absolute)) * 86400.0);

  // Day 0 of this count is 0000-01-01, matching the sum in PartsToDate.
  long n = dayNumber + kDaysTo18991230;  // days since 0000-12-31
  // 1 is Sunday and 7 Saturday; day 0, a Saturday, gives 7.
  parts.weekday = static_cast<int>((dayNumber + kDaysTo18991230 - 1) % 7 + 1);

  // 400 Gregorian years have 146097 days.
  const long n400 = n / 146097;
  n %= 146097;
  // The first century of each 400 years has one day more.
  const long century = (n - 1) / 36524;
  long n4, dayOf4;
  bool leap4 = true;  // whether this 4-year period starts with a leap year
  // Centuries 1 to 3 open with a common year, so their first four years have 1460 days. Adding 1
  // to n stands in for the absent leap day and lets the later periods divide by 1461.
  if (century != 0) {
    n = (n - 1) % 36524;
    n4 = (n + 1) / 1461;
    if (n4 != 0) {
      dayOf4 = (n + 1) % 1461;
    } else {
      leap4 = false;
      dayOf4 = n;
    }
  } else {
    n4 = n / 1461;
    dayOf4 = n % 1461;
  }
  long yearOf4, dayOfYear;
  if (leap4) {
    // The leap year comes first with 366 days; subtracting 1 keeps its last day, 365, in year 0
    // and puts day 366 at the start of year 1.
    yearOf4 = (dayOf4 - 1) / 365;
    dayOfYear = yearOf4 != 0 ? (dayOf4 - 1) % 365 : dayOf4;
  } else {
    yearOf4 = dayOf4 / 365;
    dayOfYear = dayOf4 % 365;
  }
  parts.yearday = static_cast<int>(dayOfYear + 1);
  parts.year = static_cast<int>(n400 * 400 + century * 100 + n4 * 4 + yearOf4);

  bool done = false;
  if (yearOf4 == 0 && leap4) {
    if (dayOfYear == 59) {  // 29 February
      parts.month = 2;
      parts.day = 29;
      done = true;
    } else if (dayOfYear >= 60) {
      // Past 29 February the day is moved back by one, so the common-year table fits.
      --dayOfYear;
    }
  }
  if (!done) {
    ++dayOfYear;
    // Dividing by 32 never guesses too late a month, as none is longer than 31 days; the loop then
    // steps forward. Day 60 of a common year guesses 2, moves on to 3 and gives 1 March.
    int month = static_cast<int>(dayOfYear >> 5) + 1;
    while (dayOfYear > kMonthDays[month]) ++month;
    parts.month = month;
    parts.day = static_cast<int>(dayOfYear - kMonthDays[month - 1]);
  }
  parts.second = static_cast<int>(secondsOfDay % 60);
  parts.minute = static_cast<int>(secondsOfDay / 60 % 60);
  parts.hour = static_cast<int>(secondsOfDay / 3600);
  return true;
}

int GetDateYear(double date) {
  DateParts p;
  return DateToParts(date, p) ? p.year : -1;
}

std::string FormatDateTime(double date) { return Format(date, Form::DateTime); }
std::string FormatDateTimeCompact(double date) { return Format(date, Form::DateTimeCompact); }
std::string FormatDateCompact(double date) { return Format(date, Form::DateCompact); }
std::string FormatDate(double date) { return Format(date, Form::Date); }

double ParseDateTime(std::string_view text) {
  // Positions in "YYYY-MM-DD HH:MI:SS"; the separators themselves are not checked.
  static const std::size_t kPos[6] = {0, 5, 8, 11, 14, 17};
  int v[6];
  for (int i = 0; i < 6; ++i) {
    auto f = Field(text, kPos[i], i == 0 ? 4 : 2);
    // A date without its time ends before position 11 and gives 0.
    if (!f) return 0;
    v[i] = *f;
  }
  return FromParts(v[0], v[1], v[2], v[3], v[4], v[5]);
}

double ParseDate(std::string_view text) {
  // With this check and the one on dayStart, no Field call below starts past the end, so all three
  // results hold a value.
  if (text.size() <= 6) return 0;
  const auto year = Field(text, 0, 4);
  std::optional<int> month;
  std::size_t dayStart;
  // A dash here means a one-digit month: "2024-1-5" has its day at 7, "2024-01-05" at 8.
  if (text[6] == '-') {
    month = Field(text, 5, 1);
    dayStart = 7;
  } else {
    month = Field(text, 5, 2);
    dayStart = 8;
  }
  if (dayStart >= text.size()) return 0;
  const bool twoDigits = dayStart + 1 < text.size() && text[dayStart + 1] >= '0' && text[dayStart + 1] <= '9';
  const auto day = Field(text, dayStart, twoDigits ? 2 : 1);
  return FromParts(*year, *month, *day, 0, 0, 0);
}

double ParseCompactDateTime(std::string_view text) {
  static const CompactForm form{"19000101000000", 6, L"日期型字符串格式应为YYYYMMDDHHMISS"};
  return ParseCompact(text, form);
}

// Characters after the eighth are not read, so a full YYYYMMDDHHMISS text gives its date at
// midnight.
double ParseCompactDate(std::string_view text) {
  static const CompactForm form{"19000101", 3, L"日期型字符串格式应为YYYYMMDD"};
  return ParseCompact(text, form);
}
