#pragma once
// Settings and constants of the card security procedures.
#include <string>

namespace chip {

// The two 8-byte diversification constants of the region's legality keys.
extern const unsigned char kDiversifyConstant1[8];
extern const unsigned char kDiversifyConstant2[8];

// The PIN a card gets after an unblock: six digits from the setting
// HKLM "SoftWare\Tuvak\Chip" DefaultUnblockPin, "135792" when the setting is
// missing or not six digits. Never logged.
std::string DefaultUnblockPin();

}  // namespace chip
