/*
 * Builds the requests of the credential service. A payload function hands its fields to
 * CompactJsonObject and puts the business tag before the resulting line; CountryEnvelope then
 * widens that text and adds it to the five fixed keys as encryptData.
 */
#include "card/services/country_envelopes.h"

#include <json/json.h>

#include "card/codecs.h"
#include "platform/codepage.h"

namespace chip {

LCYBCountryEC::StringMap CountryEnvelope() {
  return {{L"BusinessType", L""}, {L"BusinessID", L""}, {L"BusinessMessage", L""},
          {L"AttachmentFlag", L"0"}, {L"Attachment", L""}};
}

LCYBCountryEC::StringMap CountryEnvelope(const std::string& payload) {
  LCYBCountryEC::StringMap envelope = CountryEnvelope();
  envelope[L"encryptData"] = StringToWString(payload);
  return envelope;
}

std::string CompactJsonObject(const std::map<std::string, std::string>& members) {
  // jsoncpp holds UTF-8: its own writers would read GBK bytes as broken
  // UTF-8 and escape them. The text crosses in UTF-8 and comes back to 936.
  Json::Value object(Json::objectValue);
  // Converting before jsoncpp sees the text keeps a GBK trail byte from being escaped: 誠 is D5 5C,
  // and its 5C would otherwise count as a backslash.
  for (const auto& [name, value] : members)
    object[platform::WideToUtf8(platform::NarrowToWide(name))] = platform::WideToUtf8(platform::NarrowToWide(value));
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return platform::Utf8ToAnsi(Json::writeString(builder, object)) + "\n";
}

std::string PowerOnAuthPayload(const std::string& hospCode, const std::string& terminalNumber,
                               const std::string& requestSerial) {
  return "<POWER_ON_AUTH>" + CompactJsonObject({{"deptId", hospCode},
                                                {"deviceAuth", "3"},
                                                {"deviceId", std::string(20, '0') + terminalNumber},
                                                {"sysId", "VERO001"},
                                                {"uniCode", requestSerial}});
}

std::string CardAuthPayload(const std::string& message, const std::string& hospCode,
                            const std::string& requestSerial) {
  // The serial's key is unicode here but uniCode in POWER_ON_AUTH; the map's keys go out exactly
  // as spelled.
  return "<CARD_AUTH>" + CompactJsonObject(
                             {{"message", message}, {"orgcod", hospCode}, {"sysId", "VERO001"}, {"unicode", requestSerial}});
}

}  // namespace chip
