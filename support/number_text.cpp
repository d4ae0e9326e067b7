/*
 * Writes numbers through std::to_chars, which ignores the locale, and rounds doubles by comparing
 * ceilings.
 */
#include "support/number_text.h"

#include <charconv>
#include <cmath>

bool IsDecimalText(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

std::string FixedToString(double value, int decimals) {
  // The longest fixed form of a double is 309 digits before the point.
  char buffer[400];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // More decimals than the buffer can hold give an empty text.
  if (r.ec != std::errc()) return std::string();
  return std::string(buffer, r.ptr);
}

std::string MoneyToString(double value) {
  std::string text = FixedToString(value, 2);
  if (text == "-0.00") text = "0.00";
  return text;
}

std::string IntToString(int value) {
  char buffer[16];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

double RoundTo(double x, int n) {
  static const double kPowers[10] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  const double p = n >= 1 && n <= 9 ? kPowers[n] : kPowers[2];
  const double y = x * p;
  const double up = std::ceil(y);
  // The ceilings differ when y is whole or its fraction is above about 0.499999. So 1.005 to 2
  // decimals, held as y = 100.49999999999999, has ceilings 102 and 101 and gives 1.01; y = 2.4 has
  // 3 and 3 and gives 2.
  const double rounded = std::ceil(y + 0.500001) != up ? up : std::floor(y);
  const double result = rounded / p;
  return std::fabs(result) < 1e-6 ? 0.0 : result;
}
