#pragma once
// OLE Automation dates (days since 30 December 1899, the time of day as the
// fraction; before that day the fraction still counts forward from midnight).

namespace services {

struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The date's parts, rounded to the nearest second as Windows does. False for
// a value outside years 100 to 9999 (or not a number).
bool OleDateToCivil(double oleDate, CivilTime& out);

}  // namespace services
