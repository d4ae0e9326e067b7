/*
 * Checks the Call wrappers over the scripted exports: an exception becomes -100 with its text as
 * the message, while an ordinary result and its outputs pass through. The PIN suffix and the
 * defaults of a new card person are checked too.
 */
#include "engine/guarded_calls.h"

#include <gtest/gtest.h>

#include "engine/tests/fake_devices.h"
#include "pin/pin_digest.h"

namespace {

TEST(GuardedCalls, StandardExceptionBecomesMinus100) {
  Fake().Reset();
  Fake().throwOnOpen = true;
  std::string a, b, mode = "1", terminal = "old", message = "old";
  int handle = 0;
  EXPECT_EQ(CallOpen_CardDevice(&a, &b, &mode, &handle, &terminal, &message), -100);
  // The wrapper replaces the old terminal number with "0"; the fake threw before writing it.
  EXPECT_EQ(terminal, "0");
  EXPECT_EQ(message, "kit exploded");

  std::string signature, serial;
  message.clear();
  Fake().signThrows = true;
  EXPECT_EQ(CallRsaSign("data", &signature, &serial, &message), -100);
  // The fake wrote "partial" into both before throwing, so empty strings prove that the wrapper
  // cleared them.
  EXPECT_EQ(signature, "");
  EXPECT_EQ(serial, "");
  EXPECT_EQ(message, "sign exploded");
}

TEST(GuardedCalls, ResultPassesUnchanged) {
  Fake().Reset();
  Fake().openResult = 2;
  Fake().openMessage = "refused";
  std::string a, b, mode = "1", terminal, message;
  int handle = 0;
  EXPECT_EQ(CallOpen_CardDevice(&a, &b, &mode, &handle, &terminal, &message), 2);
  EXPECT_EQ(handle, 7);
  EXPECT_EQ(terminal, "123456789012");
  EXPECT_EQ(message, "refused");
}

TEST(GuardedCalls, EncryptPwdAppendsTheSuffix) {
  Fake().Reset();
  for (std::string pin : {std::string("123456"), std::string()}) {
    std::string cipher, message;
    std::string copy = pin;
    EXPECT_EQ(CallEncryptPwd(&cipher, &copy, &message), 0);
    // The suffix is added to the caller's own string, which is therefore changed after the call.
    EXPECT_EQ(copy, pin + "QK47TR02WM");
    EXPECT_EQ(cipher, *pin::Sm3Hex(pin + "QK47TR02WM"));
    EXPECT_EQ(cipher.size(), 64u);
  }
  // The empty PIN ran last, leaving just the ten-character suffix.
  EXPECT_EQ(Fake().encryptInputs.back().size(), 10u);
}

TEST(GuardedCalls, EngineCardPersonDefaults) {
  chip::CardPersonInfo p = MakeCardPersonInfo();
  EXPECT_EQ(p.cardversion, "2.0");
  EXPECT_EQ(p.cardkind, 2);
  EXPECT_EQ(p.sex, 1);
  EXPECT_EQ(p.fundtype, 0);
  EXPECT_EQ(p.card_no, "");
  EXPECT_EQ(p.birthday, 0);
}

}  // namespace
