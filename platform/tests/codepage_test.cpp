#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>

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

namespace {

// Code page 936 decoded by iconv over the whole text, as the reference: an
// invalid byte gives U+FFFD and is skipped alone, a sequence cut off at the
// end gives one U+FFFD.
std::u32string IconvFromAnsi(const std::string& in) {
  iconv_t cd = iconv_open("UTF-32LE", "CP936");
  std::u32string out(in.size() + 1, U'\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = reinterpret_cast<char*>(out.data());
  size_t dstLeft = out.size() * sizeof(char32_t);
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
    const int error = errno;
    *reinterpret_cast<char32_t*>(dst) = 0xFFFD;
    dst += sizeof(char32_t);
    dstLeft -= sizeof(char32_t);
    if (error != EILSEQ) break;
    ++src;
    --srcLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  out.resize((dst - reinterpret_cast<char*>(out.data())) / sizeof(char32_t));
  return out;
}

std::wstring AsWide(const std::u32string& s) { return std::wstring(s.begin(), s.end()); }
std::u16string AsUtf16(const std::u32string& s) {
  std::u16string out;
  for (char32_t c : s) {
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace

TEST(CodePage, EveryPairOfBytesDecodesAsIconvSaysInAnyText) {
  std::string all;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0; trail <= 0xFF; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string text = "a" + pair + "b";
      const std::u32string expected = IconvFromAnsi(text);
      ASSERT_EQ(NarrowToWide(text), AsWide(expected)) << std::hex << lead << " " << trail;
      ASSERT_EQ(NarrowToUtf16(text), AsUtf16(expected)) << std::hex << lead << " " << trail;
      ASSERT_EQ(AnsiToUtf8(text), WideToUtf8(AsWide(expected))) << std::hex << lead << " " << trail;
      all += pair;
    }
    // A lead byte cut off at the end, after a whole character.
    const std::string cut = "\xD6\xD0" + std::string(1, static_cast<char>(lead));
    ASSERT_EQ(NarrowToWide(cut), AsWide(IconvFromAnsi(cut))) << std::hex << lead;
  }
  EXPECT_EQ(NarrowToWide(all), AsWide(IconvFromAnsi(all)));
  EXPECT_EQ(NarrowToUtf16(all), AsUtf16(IconvFromAnsi(all)));
  EXPECT_EQ(AnsiToUtf8(all), WideToUtf8(AsWide(IconvFromAnsi(all))));
  EXPECT_EQ(AnsiToUtf8("a\xD6\xD0"), "a\xE4\xB8\xAD");
  EXPECT_EQ(AnsiToUtf8("plain"), "plain");
}

// A text cut before it is converted is the converted text cut: the whole
// text when it fits, else its beginning of whole characters with the mark,
// within the bound together; whatever lies where the cut falls (a pair cut
// in two, a byte that begins no character, a lead cut off at the end). The
// cut counts on every character taking at least as many bytes in UTF-8 as
// in the code page, which every byte and pair is held to here.
TEST(CodePage, AnsiTextCutBeforeConvertingIsTheConvertedTextCut) {
  for (int byte = 0; byte <= 0xFF; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    ASSERT_GE(AnsiToUtf8(one).size(), 1u) << std::hex << byte;
    for (int trail = 0; byte >= 0x80 && trail <= 0xFF; ++trail) {
      const std::string pair{static_cast<char>(byte), static_cast<char>(trail)};
      ASSERT_GE(AnsiToUtf8(pair).size(), 2u) << std::hex << byte << " " << trail;
    }
  }
  // The converted text cut at `most` bytes, as a window's text is cut.
  const auto cut = [](const std::string& utf8, size_t most, const std::string& mark) {
    if (utf8.size() <= most) return utf8;
    size_t keep = most - mark.size();
    while (keep > 0 && (static_cast<unsigned char>(utf8[keep]) & 0xC0) == 0x80) --keep;
    return utf8.substr(0, keep) + mark;
  };
  const std::string cjk = "\xD6\xD0\xCE\xC4";  // 中文
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"letters", "plain text of letters"},
      {"CJK", cjk + cjk + cjk + cjk},
      {"CJK and letters", "a" + cjk + "bc" + cjk + "d" + cjk},
      {"bytes that begin no character", "a\xFF" + cjk + "\xFF\xFF" + cjk + "b"},
      {"the euro sign", "\x80" "a\x80\x80" + cjk},
      {"a lead before a letter", "\x81" "A" "\xA1" "\x40" "\xFE" "z" + cjk},
      {"a lead cut off at the end", cjk + "ab" + cjk + "\xD6"},
      {"leads in a row", "\xD6\xD6\xD6\xD0\xD6\xD0\xD6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = AnsiToUtf8(c.text);
    for (const std::string mark : {"\xE2\x80\xA6", ""}) {  // …, or nothing
      for (size_t most = mark.size(); most <= whole.size() + 4; ++most)
        ASSERT_EQ(AnsiToUtf8Cut(c.text, most, mark), cut(whole, most, mark)) << "within " << most << " " << mark;
    }
  }
}

TEST(CodePage, WideTextThatIsNoCharacterBecomesTheReplacementInUtf8) {
  std::wstring text = L"a";
  text += static_cast<wchar_t>(0xD800);
  text += static_cast<wchar_t>(0x110000);
  text += static_cast<wchar_t>(-1);
  text += L"\u00B7\U0001F600";
  EXPECT_EQ(WideToUtf8(text), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xC2\xB7\xF0\x9F\x98\x80");
}

// A text that must not be stored changed: the first character the ANSI code
// page does not keep as itself is named, for every character of the plane.
TEST(CodePage, TheFirstCharacterOutsideAnsiIsNamed) {
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::wstring one(1, static_cast<wchar_t>(c));
    const bool kept = WideThroughAnsi(one) == one;
    const auto outside = FirstCharOutsideAnsi("a" + WideToUtf8(one) + "b");
    ASSERT_EQ(outside.has_value(), !kept) << std::hex << c;
    if (outside) {
      ASSERT_EQ(*outside, c) << std::hex << c;
    }
  }
  EXPECT_EQ(FirstCharOutsideAnsi("中文·€ plain"), std::nullopt);
  EXPECT_EQ(FirstCharOutsideAnsi(""), std::nullopt);
  EXPECT_EQ(FirstCharOutsideAnsi("中\xF0\x9F\x98\x80䶮"), U'\U0001F600');  // the first of two
  EXPECT_EQ(FirstCharOutsideAnsi("中䶮"), U'\u4DAE');
  EXPECT_EQ(FirstCharOutsideAnsi("ab\xFF"), U'\uFFFD');  // not UTF-8
}
