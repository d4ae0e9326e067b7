#pragma once
// Numbers as the documents write them. None of these depends on the process
// locale: a host program or another component may change it, and a comma
// must never appear as the decimal point of a document.
#include <string>
#include <string_view>

// Every character is a digit or "." (true for an empty text).
bool IsDecimalText(std::string_view text);
// The value with two decimals ("%0.2f"), "-0.00" written as "0.00"; any
// double fits.
std::string MoneyToString(double value);
// "%d".
std::string IntToString(int value);
// x rounded to n decimals (n 1 to 9, any other n means 2): a fraction above
// 0.499999 rounds up (towards plus infinity), and a result below 1e-6 in
// absolute value is 0, never a negative zero.
double RoundTo(double x, int n);
// The value with a fixed number of decimals, as "%.<decimals>f" prints it
// in the "C" locale.
std::string FixedToString(double value, int decimals);
