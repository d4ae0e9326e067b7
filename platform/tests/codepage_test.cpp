#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

using namespace platform;

TEST(CodePage, ChineseRoundTripsThroughCp936) {
  std::string bytes = WideToNarrow(L"中文");
  EXPECT_EQ(bytes, "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(NarrowToUtf16("\xD6\xD0\xCE\xC4"), u"中文");
  EXPECT_EQ(Utf16ToNarrow(u"中文"), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(NarrowToWide("\xD6\xD0\xCE\xC4"), L"中文");
}

TEST(CodePage, UnrepresentableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(Utf16ToNarrow(u"a\u0E01b"), "a?b");      // Thai is not in 936
  EXPECT_EQ(Utf16ToNarrow(u"x\U0001F600y"), "x?y");  // one "?" for a surrogate pair
  EXPECT_EQ(WideToNarrow(L"\u0E01"), "?");
}

TEST(CodePage, Gb18030CoversWhat936Cannot) {
  std::string gb = Utf16ToNarrow(u"\u0E01", CodePage::Gb18030);
  EXPECT_EQ(gb.size(), 4u);
  EXPECT_EQ(NarrowToUtf16(gb, CodePage::Gb18030), u"\u0E01");
}

TEST(CodePage, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(NarrowToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(NarrowToUtf16("a\xD6"), u"a\uFFFD");  // lead byte cut off at the end
}

TEST(CodePage, EmbeddedNullsCrossUnchanged) {
  std::string s("a\0b", 3);
  EXPECT_EQ(NarrowToUtf16(s), std::u16string(u"a\0b", 3));
}

TEST(CodePage, UnicodeForms) {
  EXPECT_EQ(Utf16ToUtf8(u"中\U0001F600"), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16("\xE4\xB8\xAD\xF0\x9F\x98\x80"), u"中\U0001F600");
  EXPECT_EQ(Utf8ToUtf16("a\xC0\xAF" "b"), u"a\uFFFD\uFFFDb");  // overlong form refused
  EXPECT_EQ(Utf16ToWide(u"\U0001F600"), L"\U0001F600");
  EXPECT_EQ(WideToUtf16(L"\U0001F600"), u"\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
  EXPECT_EQ(Utf8ToWide(WideToUtf8(L"医保")), L"医保");
}

// A text written piece by piece into small rooms gives the bytes of the
// whole, never half a character, and a room of four bytes always moves on.
TEST(CodePage, Utf8IntoRoomsGivesTheWholeText) {
  const std::u16string texts[] = {
      u"abc",
      u"中文ab\u00e9",
      u"x\U0001F600y\U0001F600",
      std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00),
      std::u16string(1, char16_t(0xDBFF)),
  };
  for (const std::u16string& text : texts)
    for (size_t room = 1; room <= 5; ++room) {
      std::u16string_view rest = text;
      std::string pieces;
      char buffer[8];
      while (!rest.empty()) {
        const size_t before = rest.size();
        const size_t n = Utf16ToUtf8Into(rest, buffer, room);
        ASSERT_LE(n, room);
        if (room >= 4) {
          ASSERT_LT(rest.size(), before);
        }
        if (n == 0) {
          ASSERT_LT(room, 4u);
          // What a small room cannot take goes through a larger one.
          pieces.append(buffer, Utf16ToUtf8Into(rest, buffer, 4));
          continue;
        }
        pieces.append(buffer, n);
      }
      EXPECT_EQ(pieces, Utf16ToUtf8(text)) << "room " << room;
    }
}

namespace {

// Code page 936 straight from iconv, character by character, as the
// reference for the converter's own answers.
std::string IconvAnsi(char32_t c) {
  iconv_t cd = iconv_open("CP936", "UTF-32LE");
  char* src = reinterpret_cast<char*>(&c);
  size_t srcLeft = sizeof c;
  char out[8];
  char* dst = out;
  size_t dstLeft = sizeof out;
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  return ok ? std::string(out, dst) : std::string("?");
}

}  // namespace

TEST(CodePage, EveryCharacterOfThePlaneConvertsAsIconvSaysInAnyText) {
  std::wstring all;
  std::string expected;
  for (char32_t c = 1; c <= 0xFFFF; ++c) {
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    const std::string narrow = surrogate ? "?" : IconvAnsi(c);
    const std::wstring one(1, static_cast<wchar_t>(c));
    ASSERT_EQ(WideToNarrow(L"a" + one + L"b"), "a" + narrow + "b") << std::hex << c;
    ASSERT_EQ(WideThroughAnsi(L"a" + one), NarrowToWide("a" + narrow)) << std::hex << c;
    all += one;
    expected += narrow;
  }
  EXPECT_EQ(WideToNarrow(all), expected);
  EXPECT_EQ(WideThroughAnsi(all), NarrowToWide(expected));
  EXPECT_EQ(WideToNarrow(L"中\U0001F600文\U00010000"), "\xD6\xD0?\xCE\xC4?");
  EXPECT_EQ(WideThroughAnsi(L"中\U0001F600文"), L"中?文");
}
