/*
 * Checks that a string of digits turns into 17 uppercase hex characters, with non-digits and
 * missing positions read as zero. The sender prefix is tested separately, through registry values
 * written while a TempWorld is alive, so the first lookup sees no setting and gives the default.
 */
#include "documents/version_signature.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/testing/scoped_env.h"

namespace reg = platform::registry;

TEST(VersionSignature, DigestOfTheDocumentedVector) {
  // ic_no "123456789012" (first 11) + feeno "F00000000123" (last 9).
  const std::string sig = MakeVersionSignature("12345678901" "000000123");
  EXPECT_EQ(sig, "05AF49438CBBCD78C");
  EXPECT_EQ(sig.size(), 17u);
}

TEST(VersionSignature, NonDigitsCountAsZero) {
  EXPECT_EQ(MakeVersionSignature("A2345678901X00000123"), MakeVersionSignature("02345678901000000123"));
  EXPECT_EQ(MakeVersionSignature(""), MakeVersionSignature("00000000000000000000"));
  EXPECT_EQ(MakeVersionSignature("00000000000000000000"), "0123456789ABCDEF0");
  for (char c : MakeVersionSignature("99999999999999999999"))
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
}

TEST(VersionSignature, PrefixIsASettingWithADefault) {
  platform::testing::TempWorld w;
  EXPECT_EQ(VersionSignaturePrefix(), "TUVAKRX");
  const char* key = "SOFTWARE\\Tuvak\\Pharmecy";
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, key, "SignedSenderPrefix", reg::Value::String("HisSign")));
  EXPECT_EQ(VersionSignaturePrefix(), "HisSign");
  // Each value breaks the form of seven letters: five letters, eight letters, a digit among seven
  // characters, and nothing at all.
  for (const char* bad : {"SHORT", "TOOLONGX", "ABC1EFG", ""}) {
    ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, key, "SignedSenderPrefix", reg::Value::String(bad)));
    EXPECT_EQ(VersionSignaturePrefix(), "TUVAKRX") << bad;
  }
}
