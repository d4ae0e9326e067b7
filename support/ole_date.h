#pragma once
// OLE dates: a double counting days from 1899-12-30 (day 0), the time of day
// as its fraction; for a negative date the fraction is subtracted. Used for
// every date and time of the documents, with four text forms and parsers.
#include <string>
#include <string_view>

struct DateParts {
  int second = 0;
  int minute = 0;
  int hour = 0;
  int day = 0;
  int month = 0;  // 1-12
  int year = 0;
  int weekday = 0;  // 1 Sunday .. 7 Saturday
  int yearday = 0;  // 1-366
};

// False for an invalid date (out untouched). Reads only the first six parts.
bool PartsToDate(const DateParts& parts, double& date);
// False outside -657434 .. 2958465 (0100-01-01 .. 9999-12-31).
bool DateToParts(double date, DateParts& parts);
// The year, or -1 outside the range.
int GetDateYear(double date);

// "YYYY-MM-DD HH:MI:SS", "YYYYMMDDHHMISS", "YYYYMMDD", "YYYY-MM-DD".
// A date outside the range of DateToParts gives an empty text.
std::string FormatDateTime(double date);
std::string FormatDateTimeCompact(double date);
std::string FormatDateCompact(double date);
std::string FormatDate(double date);

// "YYYY-MM-DD HH:MI:SS"; 0 on any error.
double ParseDateTime(std::string_view text);
// "YYYY-M-D", "YYYY-MM-D", "YYYY-M-DD", "YYYY-MM-DD"; 0 on any error.
double ParseDate(std::string_view text);
// "YYYYMMDDHHMISS". A text that is not all digits and points, a year before
// 1900 or an invalid date gives 1900-01-01 00:00:00 (2). Throws
// std::runtime_error (ANSI text) when the text is too short for its fields.
double ParseCompactDateTime(std::string_view text);
// "YYYYMMDD", the same rules.
double ParseCompactDate(std::string_view text);
