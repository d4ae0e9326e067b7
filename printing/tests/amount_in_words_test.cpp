/*
 * Checks the Chinese wording of money amounts against a table of amounts and expected words,
 * compared as UTF-8. Separate tests cover the limits: infinities and NaN must throw, and the
 * largest doubles must still give a text of bounded length.
 */
#include "printing/amount_in_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

#include "printing/tests/test_support.h"

namespace printing {
namespace {

struct Case {
  double amount;
  const char* words;
};

void PrintTo(const Case& c, std::ostream* os) { *os << std::setprecision(15) << c.amount; }

class AmountInWordsTest : public ::testing::TestWithParam<Case> {};

TEST_P(AmountInWordsTest, Words) {
  EXPECT_EQ(testing::Utf8(AmountInWords(GetParam().amount)), GetParam().words) << GetParam().amount;
}

// The rows pin down the zero and ending rules: 12.05 needs 零 before its 伍分 but 0.05 does not,
// 10001 closes its gap with a single 零, and 整 ends the amounts that have no 分.
INSTANTIATE_TEST_SUITE_P(
    Table, AmountInWordsTest,
    ::testing::Values(Case{0, "整"}, Case{0.5, "伍角整"}, Case{0.05, "伍分"}, Case{0.01, "壹分"}, Case{1, "壹元整"},
                      Case{10, "壹拾元整"}, Case{10.1, "壹拾元壹角整"}, Case{12.05, "壹拾贰元零伍分"},
                      Case{12.5, "壹拾贰元伍角整"}, Case{101, "壹佰零壹元整"}, Case{1010, "壹仟零壹拾元整"},
                      Case{10001, "壹万零壹元整"}, Case{100010, "壹拾万零壹拾元整"}, Case{110000, "壹拾壹万元整"},
                      Case{100010000, "壹亿零壹万元整"},
                      Case{123456789.12, "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖元壹角贰分"},
                      Case{-12.05, "退 壹拾贰元零伍分"}, Case{1234.5, "壹仟贰佰叁拾肆元伍角整"},
                      Case{1234.50, "壹仟贰佰叁拾肆元伍角整"}, Case{100000000, "壹亿元整"}),
    // Two rows hold the same amount: the row's place keeps the names apart.
    [](const auto& info) { return "Row" + std::to_string(info.index); });

TEST(AmountInWordsLimits, NonFiniteAmountsAreRefused) {
  for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(AmountInWords(v), std::runtime_error);
}

TEST(AmountInWordsLimits, HugeAmountsStayWithinTheBuffer) {
  // Digits above 10^12 carry no unit; the words still fit the 1024 bytes the
  // caller's buffer held.
  EXPECT_LT(AmountInWords(1e300).size(), 1024u);
  // The negative case also has to fit its leading 退.
  EXPECT_LT(AmountInWords(-std::numeric_limits<double>::max()).size(), 1024u);
}

}  // namespace
}  // namespace printing
