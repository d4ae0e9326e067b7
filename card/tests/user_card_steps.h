#pragma once
// The person read's first steps on the user card in slot 1, for tests that
// start from a card as the read leaves it. Fatal gtest failures end the
// calling test (wrap calls in ASSERT_NO_FATAL_FAILURE).
#include <gtest/gtest.h>

#include <cstring>

#include "card/library_state.h"

namespace chip::testing {

// Reset, the card's factor (the answer to reset's last 8 bytes), its version.
inline void PowerUserCard() {
  CardTerminal& t = Terminal();
  t.currentSlot = 1;
  unsigned char atr[64];
  int n = sizeof atr;
  ASSERT_EQ(0, t.ResetCard(atr, &n));
  memcpy(t.cardFactor, atr + n - 8, 8);
  ASSERT_EQ(0, t.DetectCardVersion());
}

// Powered as above and the medical application (DF0A) selected.
inline void OpenMedicalApplication() {
  ASSERT_NO_FATAL_FAILURE(PowerUserCard());
  CardTerminal& t = Terminal();
  const unsigned char df0a[2] = {0xDF, 0x0A};
  unsigned char buf[256];
  int n = sizeof buf;
  ASSERT_EQ(0, t.SelectFile(1, df0a, 2, buf, &n));
}

}  // namespace chip::testing
