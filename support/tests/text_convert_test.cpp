/*
 * Pins the conversions between code page 936 bytes and wide text: round trips, empty results,
 * replacement by a question mark, the cut at the first null and the byte-order mark. The widening
 * cases for the mark call the inner function with GB18030; the other tests go through the public
 * functions.
 */
#include "support/text_convert.h"

#include <gtest/gtest.h>

using platform::CodePage;

TEST(TextConvert, ChineseRoundTripsThroughCodePage936) {
  const std::string bytes = "\xD6\xD0\xCE\xC4";
  EXPECT_EQ(WStringToString(L"中文"), bytes);
  EXPECT_EQ(WCharToString(L"中文"), bytes);
  EXPECT_EQ(StringToWString(bytes), L"中文");
  EXPECT_EQ(CharToWString(bytes.data(), bytes.size()), L"中文");
}

TEST(TextConvert, NullAndEmptyGiveEmpty) {
  EXPECT_EQ(WCharToString(nullptr), "");
  EXPECT_EQ(WCharToString(L""), "");
  EXPECT_EQ(CharToWString(nullptr, 5), L"");
  EXPECT_EQ(CharToWString("abc", 0), L"");
  EXPECT_EQ(StringToWString(""), L"");
}

TEST(TextConvert, UnrepresentableCharacterBecomesDefaultCharacter) {
  EXPECT_EQ(WStringToString(L"A\U0001F600B"), "A?B");
  // The narrowing pair keeps a leading byte-order mark (936 has no form for it).
  EXPECT_EQ(WStringToString(L"\xFEFFx"), "?x");
}

TEST(TextConvert, ResultsEndAtTheFirstNull) {
  // The explicit length 5 keeps the null inside the string; built from the bare literal it would
  // already end at "ab" and the cut would go untested.
  EXPECT_EQ(StringToWString(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(WStringToString(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(CharToWString("abcdef", 3), L"abc");
}

TEST(TextConvert, WideningDropsOnlyALeadingByteOrderMark) {
  // 936 cannot encode U+FEFF; GB18030 can, and the rule is the same.
  const std::string bom = platform::WideToNarrow(L"\xFEFF", CodePage::Gb18030);
  ASSERT_EQ(bom.size(), 4u);
  EXPECT_EQ(text_convert_detail::Widen(bom + "ab", CodePage::Gb18030), L"ab");
  EXPECT_EQ(text_convert_detail::Widen("a" + bom + "b", CodePage::Gb18030), L"a\xFEFF" L"b");
  // Of two marks the first is dropped and the second stays as text: the rule removes one
  // character, not a run.
  EXPECT_EQ(text_convert_detail::Widen(bom + bom, CodePage::Gb18030), L"\xFEFF");
  EXPECT_EQ(text_convert_detail::Widen(bom, CodePage::Gb18030), L"");
}

TEST(TextConvert, AnsiRoundTripIsTheTwoConversions) {
  for (const std::wstring& text : {std::wstring(), std::wstring(L"a"), std::wstring(L"中\u0E01\U0001F600x"),
                                  std::wstring(L"\uFEFFa"), std::wstring(L"ab\0cd", 5), std::wstring(L"\0a", 2),
                                  std::wstring(1, static_cast<wchar_t>(0xD800))})
    EXPECT_EQ(AnsiRoundTrip(text), StringToWString(WStringToString(text)));
}
