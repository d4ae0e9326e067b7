// The credential service's envelopes and JSON payloads.

#include <gtest/gtest.h>

#include "card/services/country_envelopes.h"
#include "platform/codepage.h"

namespace {

// The bare envelope is compared as a whole map, so an extra, missing or renamed key fails here.
// The payload goes in as narrow code-page text and must come out as the same wide text, which the
// Chinese character puts to the test.
TEST(CountryEnvelope, HasTheFiveKeysAndEncryptDataOnlyWithAPayload) {
  const LCYBCountryEC::StringMap bare = chip::CountryEnvelope();
  EXPECT_EQ(bare, (LCYBCountryEC::StringMap{{L"Attachment", L""},
                                            {L"AttachmentFlag", L"0"},
                                            {L"BusinessID", L""},
                                            {L"BusinessMessage", L""},
                                            {L"BusinessType", L""}}));
  const LCYBCountryEC::StringMap full = chip::CountryEnvelope(platform::WideToNarrow(L"<CARD_AUTH>张"));
  EXPECT_EQ(full.size(), 6u);
  EXPECT_EQ(full.at(L"encryptData"), L"<CARD_AUTH>张");
}

TEST(CountryPayload, PowerOnAuthIsCompactOrderedAndEndsWithALineFeed) {
  // The device number of 12 digits comes back with 20 zeros in front, filling 32 places.
  const std::string payload = chip::PowerOnAuthPayload("H0000001", "123456789012", std::string(32, 'F'));
  EXPECT_EQ(payload,
            "<POWER_ON_AUTH>{\"deptId\":\"H0000001\",\"deviceAuth\":\"3\",\"deviceId\":\"00000000000000000000123456789012\","
            "\"sysId\":\"VERO001\",\"uniCode\":\"" +
                std::string(32, 'F') + "\"}\n");
}

TEST(CountryPayload, EscapesOnlyQuotesBackslashesAndControlsAndKeepsChineseBytes) {
  const struct {
    std::string value;
    std::string written;
  } cases[] = {
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"a\nb\x01", "a\\nb\\u0001"},
      {"a/b", "a/b"},
      // 誠 (D5 5C) keeps its trail byte; it is not a backslash to escape.
      {platform::WideToNarrow(L"张誠"), platform::WideToNarrow(L"张誠")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chip::CompactJsonObject({{"message", c.value}}), "{\"message\":\"" + c.written + "\"}\n") << c.written;
}

// The key is all lower case here but uniCode in the power-on payload, so the two builders cannot
// share one key name.
TEST(CountryPayload, CardAuthNamesItsSerialUnicode) {
  const std::string payload = chip::CardAuthPayload("m", "H1", "S");
  EXPECT_EQ(payload, "<CARD_AUTH>{\"message\":\"m\",\"orgcod\":\"H1\",\"sysId\":\"VERO001\",\"unicode\":\"S\"}\n");
}

}  // namespace
