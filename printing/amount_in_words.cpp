/*
 * Spells an amount by walking its decimal digits from the left, giving nonzero digits the unit of
 * their place, then adds the two decimals. A run of zeros is written once and taken back before a
 * section unit, so the state carried between digits is how the words end so far.
 */
#include "printing/amount_in_words.h"

#include <charconv>
#include <cmath>

#include "platform/codepage.h"
#include "printing/stage.h"

namespace printing {
namespace {

constexpr wchar_t kDigits[] = L"零壹贰叁肆伍陆柒捌玖";
constexpr wchar_t kZero = L'零';

bool EndsWith(const std::wstring& s, wchar_t c) { return !s.empty() && s.back() == c; }

void DropFinalZero(std::wstring& s) {
  if (EndsWith(s, kZero)) s.pop_back();
}

}  // namespace

std::string AmountInWords(double amount) {
  if (!std::isfinite(amount)) Fail("金额不是有效的数值。");
  bool negative = amount < 0;
  double value = std::fabs(amount);

  // "%.2f" without the process locale.
  char buffer[400];
  // The largest double has 309 integer digits, so with the point and two decimals it fits the
  // buffer.
  auto res = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  std::string fixed(buffer, res.ptr);
  auto point = fixed.find('.');
  std::string integer = fixed.substr(0, point);
  std::string decimals = fixed.substr(point + 1);
  bool exact = decimals.back() == '0';

  std::wstring words;
  bool noYuan = false;
  const int length = static_cast<int>(integer.size());
  for (int i = 0; i < length; ++i) {
    int digit = integer[i] - '0';
    int p = length - 1 - i;
    if (digit == 0) {
      if (!(length > 1 && EndsWith(words, kZero))) words += kZero;
    } else {
      words += kDigits[digit];
    }
    switch (p) {
      case 0:
        DropFinalZero(words);
        // A lone zero is left unsaid: 0.50 gives 伍角整, with no 元 before it.
        if (length == 1 && digit == 0)
          noYuan = true;
        else
          words += L'元';
        break;
      case 1: case 5: case 9:
        if (digit) words += L'拾';
        break;
      case 2: case 6: case 10:
        if (digit) words += L'佰';
        break;
      case 3: case 7: case 11:
        if (digit) words += L'仟';
        break;
      case 4:
        if (digit) {
          words += L'万';
        } else {
          // The words end in a zero here, written for this digit or an earlier one. 100000 turns
          // 壹拾零 into 壹拾万; 100000000 has nothing between 亿 and this place, so the zero goes back
          // instead of 万.
          if (!words.empty()) words.pop_back();
          words += EndsWith(words, L'亿') ? kZero : L'万';
        }
        break;
      case 8:
        if (!digit) DropFinalZero(words);
        words += L'亿';
        break;
      case 12:
        if (digit) words += L'万';
        break;
      default:
        break;
    }
  }

  if (decimals != "00") {
    int tenths = decimals[0] - '0';
    int hundredths = decimals[1] - '0';
    if (tenths == 0) {
      // Marks the skipped 角: 1.05 gives 壹元零伍分.
      if (!noYuan && !EndsWith(words, kZero)) words += kZero;
    } else {
      words += kDigits[tenths];
      words += L'角';
    }
    if (hundredths) {
      words += kDigits[hundredths];
      words += L'分';
    }
  }
  if (exact) words += L'整';
  if (negative) words = L"退 " + words;
  return platform::WideToNarrow(words);
}

}  // namespace printing
