#pragma once
// The business envelopes of the credential service and the JSON payloads of
// "POWER_ON_AUTH" and "CARD_AUTH". Payloads are narrow text in code page 936;
// the envelope turns them into wide text.
#include <map>
#include <string>

#include "CountryMZTrade.h"

namespace chip {

// The five envelope keys, and encryptData with the payload when one is given
// ("GET_HOSPCODE" has none).
LCYBCountryEC::StringMap CountryEnvelope();
LCYBCountryEC::StringMap CountryEnvelope(const std::string& payload);

// A JSON object of string members, written compactly (members in ascending
// byte order of their names, no white space, a line feed after the closing
// brace). Only the quotation mark, the backslash and control characters are
// escaped: the bytes of Chinese text, a trailing 0x5C of a GBK character
// included, pass unchanged.
std::string CompactJsonObject(const std::map<std::string, std::string>& members);

// "<POWER_ON_AUTH>" and the object {deptId, deviceAuth "3", deviceId (twenty
// "0" and the PSAM's terminal number), sysId "VERO001", uniCode}.
std::string PowerOnAuthPayload(const std::string& hospCode, const std::string& terminalNumber,
                               const std::string& requestSerial);
// "<CARD_AUTH>" and the object {message, orgcod, sysId "VERO001", unicode}.
std::string CardAuthPayload(const std::string& message, const std::string& hospCode,
                            const std::string& requestSerial);

}  // namespace chip
