/*
 * Checks the character tests, the in-place trims and the GB18030 widening against fixed texts.
 * Several cases turn on a byte that looks like a forbidden character but is only half of another
 * one. Each test builds its own input, so none depends on another having run.
 */
#include "support/text_checks.h"

#include <gtest/gtest.h>

#include "support/text_convert.h"
#include "support/gb18030_text.h"
#include "support/text_trim.h"
#include "platform/codepage.h"

TEST(TextChecks, IllegalCharacters) {
  for (const wchar_t* t : {L"a'b", L"|", L"中|"}) EXPECT_TRUE(HasIllegalChar(std::wstring(t))) << WStringToString(t);
  for (const wchar_t* t : {L"", L"abc", L"中文\"<>"}) EXPECT_FALSE(HasIllegalChar(std::wstring(t)));
  EXPECT_TRUE(HasIllegalChar(std::string("a'")));
  // 0xD6 0xD0 is stepped over as one pair, so the bar after it stands as its own character and is
  // found.
  EXPECT_TRUE(HasIllegalChar(std::string("\xD6\xD0|")));
  EXPECT_FALSE(HasIllegalChar(std::string("abc")));
  // A double-byte character whose second byte is 0x7C holds no vertical bar.
  EXPECT_FALSE(HasIllegalChar(std::string("\x81\x7C")));
}

// A UTF-16 text holds "'" or "|" only as whole units: units with 0x27 or
// 0x7C as either byte are other characters, wherever they stand.
TEST(TextChecks, IllegalCharactersInUtf16AreWholeUnits) {
  // Each unit carries 0x27 or 0x7C as its low byte, its high byte or both, so a plain byte search
  // hits every one and must then reject it.
  const std::u16string lookalikes = u"\u4E27\u2700\u7C7C\u277C\u0127\u7C00";
  std::u16string longText;
  for (int i = 0; i < 40; ++i) longText += lookalikes;
  EXPECT_FALSE(HasIllegalChar(std::u16string_view()));
  EXPECT_FALSE(HasIllegalChar(std::u16string_view(lookalikes)));
  EXPECT_FALSE(HasIllegalChar(std::u16string_view(longText)));
  for (char16_t bad : {u'\'', u'|'})
    for (size_t at : {size_t{0}, size_t{1}, size_t{7}, longText.size() / 2, longText.size()}) {
      std::u16string text = longText;
      // With 240 lookalike units, a bad one at index 120 or 240 is reached only if the search goes
      // on past the false hits.
      text.insert(at, 1, bad);
      EXPECT_TRUE(HasIllegalChar(std::u16string_view(text))) << at;
    }
}

TEST(TextChecks, DoubleByteCharacters) {
  EXPECT_FALSE(HasDoubleByteChar(nullptr));
  EXPECT_FALSE(HasDoubleByteChar("plain ascii"));
  // An ASCII letter splits the two high bytes, so no adjacent pair has both high bits set.
  EXPECT_FALSE(HasDoubleByteChar("\xD6" "a\xD0"));
  EXPECT_TRUE(HasDoubleByteChar("ab\xD6\xD0"));
  EXPECT_TRUE(NoChineseChar(L"abc"));
  EXPECT_FALSE(NoChineseChar(L"a中"));
  // Characters whose second byte in code page 936 is below 0x80.
  for (const wchar_t* text : {L"\x4E02", L"ab\x4E02", L"\x4E02z", L"x\x4E02y"})
    EXPECT_FALSE(NoChineseChar(text)) << WStringToString(text).size();
}

TEST(TextChecks, AllDistinct) {
  EXPECT_TRUE(AllDistinct({}));
  EXPECT_TRUE(AllDistinct({L"a"}));
  EXPECT_TRUE(AllDistinct({L"a", L"A", L"a "}));
  EXPECT_FALSE(AllDistinct({L"x", L"y", L"x"}));
}

TEST(TextTrim, InPlaceEdits) {
  const struct {
    std::string& (*edit)(std::string&);
    const char* in;
    const char* out;
  } cases[] = {
      {RemoveWhitespace, " a\tb\r\nc\f\v ", "abc"},
      {TrimLeft, " \t a b ", "a b "},
      {TrimRight, " a b \r\n", " a b"},
      {TrimRight, " \t ", ""},
      {TrimLeft, "", ""},
      {ToUpper, "abc-XYZ-\xD6\xD0z", "ABC-XYZ-\xD6\xD0Z"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    c.edit(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(TextChecks, Gb18030Widening) {
  const std::wstring text = L"中€\U00020000";  // a four-byte GB18030 character too
  const std::string gb = platform::WideToNarrow(text, platform::CodePage::Gb18030);
  EXPECT_EQ(Gb18030ToWString(gb), text);
  // The appended bytes are a null and an x; the result ends at the null, so neither shows.
  EXPECT_EQ(Gb18030ToWString(gb + std::string("\0x", 2)), text);
}
