/*
 * Splits an OLE date into whole days and rounded seconds, then turns the day number into year,
 * month and day by integer arithmetic. The range is checked first, so out stays untouched when
 * false is returned.
 */
#include "services/ole_date.h"

#include <cmath>

namespace services {

namespace {

constexpr double kMinOleDate = -657434.0;            // 1 January 100
constexpr double kMaxOleDate = 2958465.99999999;     // 31 December 9999, 23:59:59
constexpr long long kOleEpochFromUnixDays = -25569;  // 30 December 1899

// Days since 1 January 1970 to a civil date (proleptic Gregorian).
void CivilFromDays(long long z, int& y, int& m, int& d) {
  // Counts from 1 March of year 0, so that a leap day is the last day of a counted year.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the counted year, so they belong to the next civil one.
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

}  // namespace

bool OleDateToCivil(double oleDate, CivilTime& out) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(oleDate >= kMinOleDate && oleDate <= kMaxOleDate)) return false;
  const double whole = std::trunc(oleDate);
  long long days = static_cast<long long>(whole);
  // The fraction counts forward even before the epoch: -1.25 gives day -1 and 0.25 * 86400 = 21600
  // seconds, 06:00 on 29 December 1899.
  long long seconds = std::llround(std::fabs(oleDate - whole) * 86400.0);
  if (seconds >= 86400) {  // rounded up to the next midnight
    seconds -= 86400;
    days += 1;
  }
  CivilFromDays(days + kOleEpochFromUnixDays, out.year, out.month, out.day);
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds / 60 % 60);
  out.second = static_cast<int>(seconds % 60);
  return true;
}

}  // namespace services
