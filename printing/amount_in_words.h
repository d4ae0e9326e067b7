#pragma once
// A money amount in Chinese capital numerals, as a receipt states its total
// in words (1234.5 -> 壹仟贰佰叁拾肆元伍角整).
#include <string>

namespace printing {

// The words as CP936 text. An infinite or NaN amount has no words: it fails
// with a std::runtime_error instead of producing garbage.
std::string AmountInWords(double amount);

}  // namespace printing
