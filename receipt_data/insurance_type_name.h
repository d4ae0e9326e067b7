#pragma once
// The insurance type of a local receipt in words.
#include <string>

#include "QELNTrade.h"

namespace receipt_data {

// The name (ANSI) of an insurance type code as the local receipt works it
// out ("3", "300", "911", ...). The resident schemes were renamed from 2018
// on, so their name depends on the year of the trade date.
std::string GetInsuranceTypeName(const LCYBQELN::Trade& trade, const std::string& code);

}  // namespace receipt_data
