/*
 * Converts calendar parts to OLE dates and back by way of a day count from 1970-01-01.
 * OleFromParts checks the parts, counts the days and shifts them by kEpoch; PartsFromOle splits
 * the double into a day and seconds, then reverses the shift. Input outside the valid range gives
 * nullopt in both directions.
 */
#include "card/ole_date.h"

#include <cmath>

namespace chip {
namespace {
// Days from 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day comes last: 1970-01-01 becomes year 1969, era 4,
  // yoe 369, doy 306, and the result is 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long yy = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

// -25569, the day count of OLE day 0.
const long kEpoch = DaysFromCivil(1899, 12, 30);
}  // namespace

std::optional<double> OleFromParts(const DateParts& p) {
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12) return std::nullopt;
  if (p.day < 1 || p.day > DaysInMonth(p.year, p.month)) return std::nullopt;
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 ||
      p.second > 59)
    return std::nullopt;
  const double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day) - kEpoch);
  // The fraction is a distance from the whole day, also below zero: 1899-12-29 06:00 has days -1
  // and time 0.25, which makes -1.25.
  const double time = (p.hour * 3600 + p.minute * 60 + p.second) / 86400.0;
  // Before the epoch the fraction still counts forward within the day.
  return days >= 0 ? days + time : days - time;
}

std::optional<DateParts> PartsFromOle(double date) {
  if (!std::isfinite(date)) return std::nullopt;
  double dayPart = date < 0 ? std::ceil(date) : std::floor(date);
  long long seconds = std::llround(std::fabs(date - dayPart) * 86400.0);
  if (seconds >= 86400) {
    seconds -= 86400;
    dayPart += date < 0 ? -1 : 1;
  }
  // A coarse bound that keeps the cast to long in range; the exact year limit is tested once the
  // year is known.
  if (dayPart < -700000 || dayPart > 3000000) return std::nullopt;
  DateParts p;
  CivilFromDays(static_cast<long>(dayPart) + kEpoch, p.year, p.month, p.day);
  if (p.year < 100 || p.year > 9999) return std::nullopt;
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  return p;
}

}  // namespace chip
