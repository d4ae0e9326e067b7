#pragma once
// OLE Automation dates: days since 1899-12-30 as a double, the time of day as
// the fraction of the day, rounded to the second.
#include <optional>

namespace chip {

struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The OLE date of the parts, or nothing when they are not a valid date and
// time (year 100..9999, month 1..12, day within the month, hour <= 23,
// minute and second <= 59).
std::optional<double> OleFromParts(const DateParts& p);

// The parts of an OLE date, or nothing when it lies outside years 100..9999.
std::optional<DateParts> PartsFromOle(double date);

}  // namespace chip
