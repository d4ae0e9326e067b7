#include "support/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/text_convert.h"
#include "support/base64_text.h"

namespace {
std::string Decoded(std::string_view text) {
  auto bytes = Base64Decode(text);
  return std::string(bytes.begin(), bytes.end());
}
}  // namespace

TEST(Base64, EncodesWithPadding) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE", "//4="}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(std::string_view(c.bytes)), c.text);
    EXPECT_EQ(Decoded(c.text), c.bytes);
  }
}

TEST(Base64, DecodesWholeGroupsAndStopsAfterPadding) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"Zm9vYm", "foo"},        // trailing characters of an incomplete group are ignored
      {"Zg==Zm9v", "f"},        // stops after the group holding "="
      {"Zm8=Zm9v", "fo"},
      {"Z===", ""},             // three pads: no byte
      {"====Zm9v", ""},
      {"Zm\n9", "fo"},           // a stray character leaves a group with three characters
      {"Zm9", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Decoded(c.text), c.bytes) << c.text;
}

TEST(Base64, RoundTripsAnyBytes) {
  std::mt19937 rng(7);
  for (std::size_t len = 0; len < 200; ++len) {
    std::string bytes(len, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    const std::string text = Base64Encode(bytes);
    EXPECT_EQ(text.size() + 1, Base64EncodeBufferSize(len));
    EXPECT_EQ(Decoded(text), bytes);
    EXPECT_LE(Base64Decode(text).size(), Base64DecodeBufferSize(text.size()));
  }
}

TEST(Base64, CFormsHonourTheBufferCapacity) {
  char text[9];
  std::size_t len = sizeof text;
  ASSERT_EQ(base64_encode(reinterpret_cast<const unsigned char*>("foobar"), 6, text, &len), 0);
  EXPECT_STREQ(text, "Zm9vYmFy");
  EXPECT_EQ(len, 9u);
  char small[8];
  std::memset(small, 'x', sizeof small);
  len = sizeof small;
  EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>("foobar"), 6, small, &len), -1);
  EXPECT_EQ(small[0], 'x');

  // Outside input larger than any fixed buffer decodes into one sized from it.
  const std::string big = Base64Encode(std::string(10000, 'a'));
  std::vector<unsigned char> out(Base64DecodeBufferSize(big.size()));
  len = out.size();
  ASSERT_EQ(base64_decode(big.c_str(), out.data(), &len), 0);
  EXPECT_EQ(len, 10000u);
  unsigned char tiny[4];
  len = sizeof tiny;
  EXPECT_EQ(base64_decode(big.c_str(), tiny, &len), -1);
  EXPECT_EQ(base64_decode(nullptr, tiny, &len), -1);
}

TEST(Base64Text, EncodesTheFirst2000NarrowBytes) {
  const std::wstring text = std::wstring(1000, L'中') + L"a";  // 2001 bytes in code page 936
  const std::string narrow = WStringToString(text);
  ASSERT_EQ(narrow.size(), 2001u);
  const std::string b64 = WStringToBase64(text);
  EXPECT_EQ(b64.size(), 2668u);
  EXPECT_EQ(Decoded(b64), narrow.substr(0, 2000));
  // The text form keeps at most 1999 of them, never half a character.
  EXPECT_EQ(Base64ToWString(b64), std::wstring(999, L'中'));
}

TEST(Base64Text, NeverSplitsADoubleByteCharacter) {
  // The 2000-byte cut would fall inside the last character: it is left out whole.
  const std::wstring text = L"a" + std::wstring(1000, L'中');
  EXPECT_EQ(Decoded(WStringToBase64(text)), WStringToString(L"a" + std::wstring(999, L'中')));
  EXPECT_EQ(Base64ToWString(WStringToBase64(text)), L"a" + std::wstring(999, L'中'));
}

TEST(Base64Text, DecodesToWideTextWithoutOverrun) {
  EXPECT_EQ(Base64ToWString(WStringToBase64(L"中文abc")), L"中文abc");
  EXPECT_EQ(Base64ToWString(Base64Encode(std::string_view("ab\0cd", 5))), L"ab");
  EXPECT_EQ(Base64ToWString(""), L"");
  // Longer than the 2000-byte buffer of the text form: the first 1999 bytes.
  EXPECT_EQ(Base64ToWString(Base64Encode(std::string(5000, 'q'))), std::wstring(1999, L'q'));
}
