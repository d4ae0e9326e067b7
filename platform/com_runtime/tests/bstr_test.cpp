/*
 * Checks the BSTR functions and the Bstr holder: null against empty text, the length prefix,
 * reallocation, conversion to and from the ANSI code page, and ownership. Text handed to a Bstr is
 * left for the holder to free.
 */
#include "platform/com_runtime/bstr.h"

#include <gtest/gtest.h>

using platform::com::Bstr;

TEST(Bstr, NullAndEmptyAreDistinct) {
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(empty);
  SysFreeString(nullptr);  // allowed
}

TEST(Bstr, LengthPrefixKeepsEmbeddedZerosAndTerminates) {
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(text, 3);
  // The length comes from the prefix, not from a search for zero: three char16_t units make 6
  // bytes, and b[3] is the terminator outside that count.
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[3], 0);
  SysFreeString(b);
  BSTR zeros = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(zeros[0], 0);
  EXPECT_EQ(SysStringLen(zeros), 2u);
  SysFreeString(zeros);
}

TEST(Bstr, ReAllocReplacesText) {
  BSTR b = SysAllocString(u"old");
  ASSERT_TRUE(SysReAllocString(&b, u"newer"));
  EXPECT_EQ(Bstr::ToU16(b), u"newer");
  ASSERT_TRUE(SysReAllocString(&b, nullptr));
  EXPECT_EQ(b, nullptr);
}

TEST(Bstr, NarrowRoundTripThroughAnsiCodePage) {
  // Four bytes become two UTF-16 units, two bytes to a character, and come back unchanged.
  Bstr b = Bstr::Attach(platform::com::AllocFromNarrow("\xD6\xD0\xCE\xC4"));
  EXPECT_EQ(b.Text(), u"中文");
  EXPECT_EQ(platform::com::ToNarrow(b.get()), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(platform::com::ToNarrow(nullptr), "");
}

TEST(Bstr, HolderOutFreesPreviousText) {
  Bstr b(u"first");
  // Out empties the holder before it hands out the slot, so the text stored there overwrites
  // nothing that still needs freeing.
  BSTR* slot = b.Out();
  EXPECT_EQ(*slot, nullptr);
  *slot = SysAllocString(u"second");
  EXPECT_EQ(b.Text(), u"second");
  Bstr copy = Bstr::Copy(b.get());
  EXPECT_NE(copy.get(), b.get());
  EXPECT_EQ(copy.Text(), u"second");
  EXPECT_TRUE(Bstr::Copy(nullptr).IsNull());
}
