#pragma once
// The person read: the first card operation of every sale.
#include <string>

#include "card/records.h"

namespace chip {

int ReadCardPersonInfo(CardPersonInfo* person, std::string* message);

// The fund type of the last home-region standard card read (0 before any).
int CurrentFundType();

}  // namespace chip
